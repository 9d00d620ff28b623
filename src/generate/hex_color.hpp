#pragma once

#include <optional>
#include <string_view>

#include "generate/rgba_image.hpp"

namespace kv::generate {

// "#RRGGBB" (any number of leading '#', either case) as an opaque colour;
// bytes after the third are read but ignored.
std::optional<Rgba> parse_hex_color(std::string_view text);

}  // namespace kv::generate
