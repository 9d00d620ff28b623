#include "shell/local_image.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <span>

#include "generate/constants.hpp"
#include "generate/image_decode.hpp"
#include "platform/files.hpp"
#include "platform/local_image_address.hpp"
#include "platform/utf8.hpp"

namespace kv {

std::string_view request_path(std::string_view uri) {
    auto scheme_end = uri.find("://");
    if (scheme_end != std::string_view::npos) {
        auto rest = uri.substr(scheme_end + 3);
        auto slash = rest.find('/');
        uri = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    auto end = uri.find_first_of("?#");
    return uri.substr(0, end);
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

std::string percent_decode_lenient(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        // Not a full escape: keep the '%' and rescan from the next character.
        out.push_back(c);
        ++i;
    }
    return out;
}

std::string local_image_path_of(std::string_view uri) {
    std::string_view path = request_path(uri);
    std::string_view rest;
    if (path.starts_with(platform::LOCAL_IMAGE_PREFIX)) rest = path.substr(platform::LOCAL_IMAGE_PREFIX.size());
    std::string decoded = percent_decode_lenient(rest);
    if (!platform::is_valid_utf8(decoded)) return {};
    return decoded;
}

std::string_view local_image_content_type(std::string_view path) {
    // Last non-empty component: "a/b.jpg/" still names "b.jpg".
    while (path.ends_with('/')) path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return "image/png";
    std::string_view ext = name.substr(dot + 1);
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "webp") return "image/webp";
    return "image/png";
}

platform::PageResponse local_image_found(std::string_view path, std::string body) {
    platform::PageResponse r;
    r.status = 200;
    r.headers = {{"Content-Type", std::string(local_image_content_type(path))}, {"Access-Control-Allow-Origin", "*"}};
    r.body = std::move(body);
    return r;
}

platform::PageResponse local_image_not_found() { return platform::PageResponse{}; }

platform::PageResponse read_local_image_file(const std::string& path) {
    // A NUL would cut the text short and open another file.
    if (path.empty() || path.find('\0') != std::string::npos) return local_image_not_found();
    // Checked before opening too: opening a device can have effects of its
    // own. The read checks the kind again, and the size, before reading.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return local_image_not_found();
    auto body = platform::read_regular_file(path, generate::MAX_SOURCE_IMAGE_BYTES);
    if (!body) return local_image_not_found();
    // The page decodes what it gets, and its decoder does not stop where ours
    // does (a progressive JPEG of endless scans freezes it for minutes).
    if (!body->empty()) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body->data()), body->size());
        if (!generate::check_image_header(bytes)) return local_image_not_found();
    }
    return local_image_found(path, std::move(*body));
}

}  // namespace kv
