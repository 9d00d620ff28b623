#pragma once

#include <string>
#include <string_view>

#include "platform/page_response.hpp"

// The addresses themselves: platform/local_image_address.hpp.

namespace kv {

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

platform::PageResponse local_image_found(std::string_view path, std::string body);
platform::PageResponse local_image_not_found();

// Blocking. Only regular files of at most the source-image size are served,
// so a folder, a pipe, a device or a huge file answers not-found instead of
// hanging or growing without bound; so does a file that is not an image the
// program itself would decode (its header and scans are checked, the pixels
// are not decoded). An empty file is found, with an empty body. The body is
// the one buffer the file was read into.
platform::PageResponse read_local_image_file(const std::string& path);

}  // namespace kv
