/*
 * Answers "localimg" requests without blocking the caller: the address becomes a file path, and
 * the read runs as a host blocking job that hands its response to the responder.
 */
#include "shell/serve_local_image.hpp"

#include "shell/local_image.hpp"

namespace kv::shell {

void serve_local_image(AssetHost& host, const std::string& uri, AssetResponder responder) {
    read_local_image(host, local_image_path_of(uri), std::move(responder));
}

void read_local_image(AssetHost& host, std::string path, AssetResponder responder) {
    host.run_blocking([path = std::move(path), responder = std::move(responder)]() mutable {
        platform::PageResponse response;
        // Any exception while reading becomes the not-found response, so the responder is still
        // called exactly once.
        try {
            response = read_local_image_file(path);
        } catch (...) {
            response = local_image_not_found();
        }
        responder(std::move(response));
    });
}

}  // namespace kv::shell
