#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "generate/rgba_image.hpp"

namespace kv::generate {

// Decodes PNG or JPEG bytes, recognised by content, to 8-bit RGBA. Images
// larger than the decoding limits are refused before any pixel memory is
// taken; damaged data (a file cut short, a wrong checksum, JPEG data the
// decoder warns about) is refused rather than shown with made-up pixels, and
// so is a JPEG whose scans would cost more than a few passes over its image.
// The error is the decoder's own text.
std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes);

// The decoding limits on the image size, for every format.
std::expected<void, std::string> check_image_dimensions(std::uint64_t width, std::uint64_t height);

}  // namespace kv::generate
