#include "generate/flatten.hpp"

#include <array>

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
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
        const std::uint8_t* row = table.data() + std::size_t{rgba[3]} * 256;
        rgb[0] = row[rgba[0]];
        rgb[1] = row[rgba[1]];
        rgb[2] = row[rgba[2]];
    }
}

std::vector<std::uint8_t> flatten_onto_white(const RgbaImage& image) {
    const std::size_t n = std::size_t{image.width} * image.height;
    std::vector<std::uint8_t> rgb(n * 3);
    flatten_rgba_to_rgb(image.pixels.data(), n, rgb.data());
    return rgb;
}

}  // namespace kv::generate
