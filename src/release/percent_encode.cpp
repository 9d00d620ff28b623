#include "release/percent_encode.hpp"

#include "platform/local_image_address.hpp"

namespace kv::release {

std::string percent_encode(std::string_view text) {
    // "." and ".." alone would be removed from the path by the client's
    // dot-segment rules, so the request would reach another resource.
    if (text == ".") return "%2E";
    if (text == "..") return "%2E%2E";
    return platform::percent_encode_path(text);
}

}  // namespace kv::release
