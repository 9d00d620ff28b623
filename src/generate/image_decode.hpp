#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "generate/rgba_image.hpp"

namespace kv::generate {

// Decodes PNG or JPEG bytes, recognised by content, to 8-bit RGBA. Images
// larger than the decoding limits are refused before any pixel memory is
// taken. The error is the decoder's own text.
std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace kv::generate
