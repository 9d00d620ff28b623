#pragma once

#include <cstdint>
#include <string_view>

#include "generate/font.hpp"
#include "generate/rgba_image.hpp"

namespace kv::generate {

// Pixel distance from descender to ascender, horizontally and vertically.
struct TextScale {
    float x = 0.0f;
    float y = 0.0f;
};

struct TextSize {
    std::uint32_t width = 0;   // pen end position, not the ink extent
    std::uint32_t height = 0;  // tallest glyph's pixel bounds
};

TextSize measure_text(TextScale scale, const Font& font, std::string_view text);

// The rows [first, end) that draw_text at row y would touch, before the cut
// to the canvas; empty (first == end) when nothing would be drawn.
struct TextRows {
    std::int64_t first = 0;
    std::int64_t end = 0;
};
TextRows text_rows(TextScale scale, const Font& font, std::string_view text, std::int32_t y);

// Draws one line whose box has its top-left corner at (x, y); the parts
// outside the canvas are cut off.
void draw_text(RgbaImage& canvas, Rgba colour, std::int32_t x, std::int32_t y, TextScale scale, const Font& font,
               std::string_view text);

}  // namespace kv::generate
