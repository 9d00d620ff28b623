#include "generate/flatten.hpp"

#include <emmintrin.h>

#include <array>
#include <cstring>

namespace kv::generate {
namespace {

std::uint8_t flatten_formula(std::uint8_t c, std::uint8_t alpha) {
    const float a = static_cast<float>(alpha) / 255.0f;
    const float t = (1.0f - a) * 255.0f;
    float v = static_cast<float>(c) * a + t;
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    return static_cast<std::uint8_t>(v);
}

// The result depends only on (alpha, c): a table of the formula's values.
const std::array<std::uint8_t, 256 * 256>& flatten_table() {
    static const auto table = [] {
        std::array<std::uint8_t, 256 * 256> t{};
        for (int a = 0; a < 256; ++a) {
            for (int c = 0; c < 256; ++c) {
                t[a * 256 + c] = flatten_formula(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a));
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

std::uint8_t flatten_channel(std::uint8_t c, std::uint8_t alpha) { return flatten_formula(c, alpha); }

void flatten_rgba_to_rgb(const std::uint8_t* rgba, std::size_t pixels, std::uint8_t* rgb) {
    const auto& table = flatten_table();
    const auto flatten_pixel = [&table](const std::uint8_t* in, std::uint8_t* out) {
        const std::uint8_t* row = table.data() + std::size_t{in[3]} * 256;
        out[0] = row[in[0]];
        out[1] = row[in[1]];
        out[2] = row[in[2]];
    };
    // Opaque pixels keep their colour: four at a time, each written as its
    // four bytes, of which the next pixel overwrites the fourth. The last
    // pixel is never written so, so nothing lands past the row.
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 5 <= pixels; i += 4, rgba += 16, rgb += 12) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(four, opaque), opaque)) == 0xFFFF) {
            std::memcpy(rgb, rgba, 4);
            std::memcpy(rgb + 3, rgba + 4, 4);
            std::memcpy(rgb + 6, rgba + 8, 4);
            std::memcpy(rgb + 9, rgba + 12, 4);
        } else {
            for (int k = 0; k < 4; ++k) flatten_pixel(rgba + 4 * k, rgb + 3 * k);
        }
    }
    for (; i < pixels; ++i, rgba += 4, rgb += 3) flatten_pixel(rgba, rgb);
}

std::vector<std::uint8_t> flatten_onto_white(const RgbaImage& image) {
    const std::size_t n = std::size_t{image.width} * image.height;
    std::vector<std::uint8_t> rgb(n * 3);
    flatten_rgba_to_rgb(image.pixels.data(), n, rgb.data());
    return rgb;
}

}  // namespace kv::generate
