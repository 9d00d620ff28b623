#pragma once

// Page addresses of local image files: the shell serves them, the image jobs
// hand them to the page.

#include <filesystem>
#include <string>
#include <string_view>

namespace kv::platform {

inline constexpr std::string_view LOCAL_IMAGE_PREFIX = "/localimg/";

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~, so the whole path
// becomes one segment.
std::string percent_encode_path(std::string_view text);

// "/localimg/" + the percent-encoded path text. Bytes of the path that are not
// valid UTF-8 become U+FFFD, so such a file is never served.
std::string local_image_address(const std::filesystem::path& path);

}  // namespace kv::platform
