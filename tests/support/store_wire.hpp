#pragma once

// What the store fakes read off the wire, shared by both of them.

#include <string>
#include <string_view>
#include <vector>

namespace kv::testing {

// How every PNG file starts; the stores refuse images that do not.
inline constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

// RFC 3986 percent-decoding; "+" stays "+" unless form is true.
std::string percent_decode(std::string_view text, bool form = false);

// The path's segments as sent (not decoded), empty ones skipped.
std::vector<std::string> raw_path_segments(std::string_view path);

}  // namespace kv::testing
