#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "generate/rgba_image.hpp"

namespace kv::generate {

// A baseline or progressive JPEG to 8-bit RGBA through libjpeg, within the
// decoding limits and the scan limits; any warning about the data fails.
std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes);

// Everything decode_jpeg checks before it takes pixel memory, without
// decoding: scans, header, size and colour space.
std::expected<void, std::string> check_jpeg_header(std::span<const std::uint8_t> bytes);

}  // namespace kv::generate
