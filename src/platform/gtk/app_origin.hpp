#pragma once

#include <string>
#include <string_view>

namespace kv::gtk {

// The page and everything it loads come from this scheme and host only.
inline constexpr std::string_view APP_SCHEME = "korvalinth";
inline constexpr std::string_view APP_ORIGIN = "korvalinth://app";
inline constexpr std::string_view PAGE_ADDRESS = "korvalinth://app/";
// The name the page's bridge posts its messages under.
inline constexpr std::string_view BRIDGE_NAME = "kv";

// True only for addresses of our own origin; every other navigation is refused.
bool navigation_allowed(std::string_view uri);

// The path of an address of our origin ("/" when empty), without query or
// fragment; escapes stay as they are.
std::string_view app_path_of(std::string_view uri);

// The first segment of a path: "localimg" for "/localimg/x".
std::string_view first_segment(std::string_view path);

// GTK file filter patterns are case-sensitive: "png" -> "*.[pP][nN][gG]".
std::string case_insensitive_pattern(std::string_view extension);

}  // namespace kv::gtk
