#pragma once

// The direct PNG decoder for what phones and simulators write: 8-bit RGB or
// RGBA, not interlaced, no transparency chunk. The image data is inflated in
// one call into the image's own buffer and unfiltered row by row in place,
// far faster than a streaming decoder; everything else goes to libspng.

#include <cstddef>
#include <cstdint>
#include <span>

#include "generate/image_decode.hpp"

namespace kv::generate {

// Ancillary chunks are skipped, but a hostile file could still ask libspng to
// cache huge ones; these caps bound that.
inline constexpr std::size_t PNG_MAX_ANCILLARY_CHUNK = 16u * 1024 * 1024;
inline constexpr std::size_t PNG_MAX_ANCILLARY_TOTAL = 64u * 1024 * 1024;

// Rows between two reports to the waiting side; a report may wake threads.
inline constexpr std::uint32_t PNG_REPORT_ROWS = 16;

// Decodes into `image`, reporting rows as decode_image_into does. Returns
// false, having reported nothing, for a file it does not take and for any
// damage it finds: the general decoder then decides, with its own error text.
bool decode_plain_png(std::span<const std::uint8_t> bytes, RgbaImage& image, const DecodedRows* rows);

}  // namespace kv::generate
