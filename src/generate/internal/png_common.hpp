#pragma once

// What the PNG encoders and the decoder share: the row filters, the Paeth
// predictor, and the bytes of the file around its image data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "generate/png_encode.hpp"

namespace kv::generate {

// A PNG chunk holds at most 2^31 − 1 bytes.
inline constexpr std::size_t PNG_MAX_CHUNK_DATA = 0x7FFFFFFFu;
// Signature, IHDR, and the framing of IDAT and IEND: every byte but the image data.
inline constexpr std::size_t PNG_FRAME_SIZE = 8 + 3 * 12 + 13;

// The Paeth predictor of a byte from its left (a), upper (b) and upper-left (c) neighbours.
inline std::uint8_t png_paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// Writes the filtered row without its type byte; `prev` is null for the first
// row of the image (Adaptive is not a filter here: it copies the row).
void filter_png_row(PngFilter f, const std::uint8_t* row, const std::uint8_t* prev, std::size_t len, std::size_t bpp,
                    std::uint8_t* out);

// Big-endian; returns the end.
std::uint8_t* put_png_u32(std::uint8_t* out, std::uint32_t v);
// Writes length, type, data and CRC; the data may already be in place at out + 8.
std::uint8_t* put_png_chunk(std::uint8_t* out, const char type[4], const std::uint8_t* data, std::size_t size);
// The signature and the IHDR chunk of an 8-bit, non-interlaced image.
std::uint8_t* put_png_head(std::uint8_t* out, std::uint32_t width, std::uint32_t height, PngColour colour);

}  // namespace kv::generate
