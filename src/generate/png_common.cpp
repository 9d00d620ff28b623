/*
 * Writes the parts of a PNG file that the encoders share: big-endian integers, whole chunks with
 * their CRC, the signature followed by an IHDR for 8-bit images, and single rows under a chosen
 * filter. Each writer returns the position just past what it wrote, so calls chain through one
 * buffer.
 */
#include "generate/internal/png_common.hpp"

#include <emmintrin.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kv::generate {

std::uint8_t* put_png_u32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
    return out + 4;
}

std::uint8_t* put_png_chunk(std::uint8_t* out, const char type[4], const std::uint8_t* data, std::size_t size) {
    std::uint8_t* p = put_png_u32(out, static_cast<std::uint32_t>(size));
    std::memcpy(p, type, 4);
    // The data may already sit at p + 4, as in encode_png where the stream is compressed in place,
    // and then the copy is skipped; memmove also allows any other overlap.
    if (size > 0 && data != p + 4) std::memmove(p + 4, data, size);
    // The CRC covers the type and the data but not the length, so it starts at p, where the type
    // is.
    const std::uint32_t crc = libdeflate_crc32(0, p, size + 4);
    return put_png_u32(p + 4 + size, crc);
}

std::uint8_t* put_png_head(std::uint8_t* out, std::uint32_t width, std::uint32_t height, PngColour colour) {
    static constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t* p = std::copy(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), out);
    std::array<std::uint8_t, 13> ihdr{};  // compression, filter and interlace methods 0
    put_png_u32(put_png_u32(ihdr.data(), width), height);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = static_cast<std::uint8_t>(colour);
    return put_png_chunk(p, "IHDR", ihdr.data(), ihdr.size());
}

// One loop per filter, so the simple ones vectorise.
void filter_png_row(PngFilter f, const std::uint8_t* row, const std::uint8_t* prev, std::size_t len, std::size_t bpp,
                    std::uint8_t* out) {
    switch (f) {
        case PngFilter::None:
        // Adaptive is written as None here, because the choice between filters is made by the
        // caller.
        case PngFilter::Adaptive:
            std::memcpy(out, row, len);
            return;
        case PngFilter::Sub:
            // The first bpp bytes have no left neighbour, so they are copied as they are.
            std::memcpy(out, row, bpp);
            for (std::size_t i = bpp; i < len; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
            return;
        case PngFilter::Up:
            // With no row above, that row counts as zeros, so Up gives the same bytes as None.
            if (!prev) {
                std::memcpy(out, row, len);
                return;
            }
            {
                std::size_t i = 0;
                // Subtraction wraps per byte 16 bytes at a time, then the tail goes byte by byte:
                // a 50-byte row takes three blocks and two leftover bytes.
                for (; i + 16 <= len; i += 16) {
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(a, b));
                }
                for (; i < len; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
            }
            return;
        case PngFilter::Paeth:
            for (std::size_t i = 0; i < len; ++i) {
                // A missing neighbour (left of the first pixel, or above the first row) counts as
                // 0, as PNG requires.
                const int a = i >= bpp ? row[i - bpp] : 0;
                const int b = prev ? prev[i] : 0;
                const int c = (prev && i >= bpp) ? prev[i - bpp] : 0;
                out[i] = static_cast<std::uint8_t>(row[i] - png_paeth(a, b, c));
            }
            return;
    }
}

}  // namespace kv::generate
