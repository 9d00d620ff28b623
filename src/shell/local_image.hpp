#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/utf8.hpp"

namespace kv {

inline constexpr std::string_view LOCAL_IMAGE_PREFIX = "/localimg/";

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~, so the whole path
// becomes one segment. Inline because the generation library builds preview
// addresses without linking the shell.
inline std::string percent_encode_path(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

// "/localimg/" + the percent-encoded path text. Bytes of the path that are not
// valid UTF-8 become U+FFFD, so such a file is never served.
inline std::string local_image_address(const std::filesystem::path& path) {
    std::string out(LOCAL_IMAGE_PREFIX);
    out += percent_encode_path(platform::utf8_lossy(path.native()));
    return out;
}

// The path of a request address: without scheme and authority, and without
// the query or fragment. Escapes stay as they are.
std::string_view request_path(std::string_view uri);

// Lenient percent-decoding: a '%' not followed by two hexadecimal digits
// stays literally; '+' stays '+'.
std::string percent_decode_lenient(std::string_view text);

// The file path named by a request address; empty when the path is not under
// "/localimg/" or decodes to bytes that are not valid UTF-8.
std::string local_image_path_of(std::string_view uri);

// By the extension of the last path component, case-sensitive.
std::string_view local_image_content_type(std::string_view path);

struct LocalImageResponse {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

LocalImageResponse local_image_found(std::string_view path, std::string body);
LocalImageResponse local_image_not_found();

// Blocking. Only regular files are served, so a folder, a pipe or a device
// answers not-found instead of hanging or growing without bound.
LocalImageResponse read_local_image_file(const std::string& path);

}  // namespace kv
