/*
 * Lays out one line of UTF-8 text in a font and measures, bounds or draws it. lay_out decodes code
 * points, maps each to a glyph, moves a pen by scaled advances and kerning, and hands every glyph
 * that has an outline to a visitor with its position and pixel bounds. measure_text, text_rows and
 * draw_text are all visitors of that one walk, so their sizes, rows and drawn pixels agree;
 * draw_text also rasterises each visible glyph's outline into coverage and blends the colour into
 * the canvas by it.
 */
#include "generate/text.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>

#include "generate/internal/coverage_raster.hpp"
#include "platform/utf8.hpp"

namespace kv::generate {
namespace {

// Decodes UTF-8; each maximal malformed sequence yields one U+FFFD.
class Utf8Reader {
public:
    explicit Utf8Reader(std::string_view s) : s_(s) {}
    // Returns false at the end; a malformed sequence is skipped whole, so decoding resumes after
    // it.
    bool next(char32_t& out) {
        if (i_ >= s_.size()) return false;
        if (const auto decoded = platform::decode_utf8_at(s_, i_)) {
            out = decoded->code_point;
            i_ += decoded->length;
        } else {
            out = 0xFFFD;
            i_ += platform::utf8_sequence_at(s_, i_).length;
        }
        return true;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

struct PixelBounds {
    float left, top, right, bottom;
};

// Whole and fractional parts as the layout uses them: trunc and x − trunc(x).
PixelBounds pixel_bounds(const GlyphOutline& o, Point pos, float hf, float vf) {
    // Font units are scaled by hf and vf, and y is flipped since font y points up: the top comes
    // from y_max. With pos.x 10.25 and x_min·hf −0.5, the left edge is floor(−0.25) + 10 = 9.
    const float ix = std::trunc(pos.x), fx = pos.x - ix;
    const float iy = std::trunc(pos.y), fy = pos.y - iy;
    return {std::floor(o.x_min * hf + fx) + ix, std::floor(fy - o.y_max * vf) + iy, std::ceil(o.x_max * hf + fx) + ix,
            std::ceil(fy - o.y_min * vf) + iy};
}

using GlyphVisitor = std::function<void(const GlyphOutline&, Point position, const PixelBounds&)>;

// The shared layout walk; returns the pen's end position. Each glyph is
// outlined once per walk: a long caption repeats a few dozen glyphs.
float lay_out(TextScale scale, const Font& font, std::string_view text, const GlyphVisitor& visit) {
    // hf and vf turn font units into pixels: scale.y 48 over an ascender 1900 and descender −500
    // gives 0.02.
    const float a = font.ascender(), d = font.descender();
    const float hf = scale.x / (a - d);
    const float vf = scale.y / (a - d);
    float pen = 0.0f;
    std::optional<std::uint32_t> previous;
    std::unordered_map<std::uint32_t, std::optional<GlyphOutline>> outlines;
    Utf8Reader reader(text);
    for (char32_t c; reader.next(c);) {
        const std::uint32_t g = font.glyph_index(c);
        // The baseline lies an ascender's height below y = 0, so 0 is the top of the line box.
        const Point position{pen, a * vf};
        pen = pen + font.advance(g) * hf;
        auto known = outlines.find(g);
        if (known == outlines.end()) known = outlines.emplace(g, font.outline(g)).first;
        const std::optional<GlyphOutline>& outline = known->second;
        // A glyph without an outline still advances the pen but neither kerns nor becomes the
        // previous glyph.
        if (!outline) continue;
        // Current glyph first: the pair order this layout has always used.
        if (previous) pen = pen + font.kerning(g, *previous) * hf;
        previous = g;
        // The position was taken before the advance and the kerning, so the kerning added for a
        // pair shifts the glyphs after this one, not this one.
        visit(*outline, position, pixel_bounds(*outline, position, hf, vf));
    }
    // The end position includes the last glyph's advance and kerning.
    return pen;
}

// Where draw_text puts a glyph's coverage: its size in pixels and its
// top-left corner from the drawing point; nothing for an empty box.
struct GlyphBox {
    std::size_t width;
    std::size_t height;
    std::int64_t left;
    std::int64_t top;
};
// The bounds come from floor and ceil, so their differences are whole numbers and the casts lose
// nothing; an empty or NaN box gives nothing.
std::optional<GlyphBox> glyph_box(const PixelBounds& b) {
    const float w = b.right - b.left, h = b.bottom - b.top;
    if (!(w > 0.0f) || !(h > 0.0f)) return std::nullopt;
    return GlyphBox{static_cast<std::size_t>(w), static_cast<std::size_t>(h),
                    static_cast<std::int64_t>(std::round(b.left)), static_cast<std::int64_t>(std::round(b.top))};
}

// Saturates like the frame clamp: NaN and negatives give 0.
std::uint32_t to_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

// Linear mix toward the colour, truncated: p 200, c 0 and g 0.5 give 100.
std::uint8_t blend_channel(std::uint8_t p, std::uint8_t c, float g) {
    const float v = static_cast<float>(p) * (1.0f - g) + static_cast<float>(c) * g;
    if (v >= 255.0f) return 255;
    if (v <= 0.0f) return 0;
    return static_cast<std::uint8_t>(v);
}

}  // namespace

// The height is the tallest single glyph's bounds, not the span from the highest top to the lowest
// bottom.
TextSize measure_text(TextScale scale, const Font& font, std::string_view text) {
    float height = 0.0f;
    const float width = lay_out(scale, font, text, [&](const GlyphOutline&, Point, const PixelBounds& b) {
        height = std::max(height, b.bottom - b.top);
    });
    return {to_u32(width), to_u32(height)};
}

TextRows text_rows(TextScale scale, const Font& font, std::string_view text, std::int32_t y) {
    // Starting with first at the maximum and end at the minimum lets the first box set both; with
    // no box they stay crossed and the empty {0, 0} is returned.
    TextRows rows{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
    lay_out(scale, font, text, [&](const GlyphOutline&, Point, const PixelBounds& b) {
        const auto box = glyph_box(b);
        if (!box) return;
        const std::int64_t top = std::int64_t{y} + box->top;
        rows.first = std::min(rows.first, top);
        rows.end = std::max(rows.end, top + static_cast<std::int64_t>(box->height));
    });
    if (rows.first >= rows.end) return {};
    return rows;
}

void draw_text(RgbaImage& canvas, Rgba colour, std::int32_t x, std::int32_t y, TextScale scale, const Font& font,
               std::string_view text) {
    // The same factors as lay_out, so outline points map into the bounds lay_out computed.
    const float a = font.ascender(), d = font.descender();
    const float hf = scale.x / (a - d);
    const float vf = scale.y / (a - d);
    const std::uint8_t rgba[4] = {colour.r, colour.g, colour.b, colour.a};
    lay_out(scale, font, text, [&](const GlyphOutline& o, Point pos, const PixelBounds& b) {
        const auto box = glyph_box(b);
        if (!box) return;
        const std::int64_t base_x = std::int64_t{x} + box->left;
        const std::int64_t base_y = std::int64_t{y} + box->top;
        // Wholly off the canvas: every cell would be cut, so none is made.
        if (base_x >= std::int64_t{canvas.width} || base_x + static_cast<std::int64_t>(box->width) <= 0 ||
            base_y >= std::int64_t{canvas.height} || base_y + static_cast<std::int64_t>(box->height) <= 0) {
            return;
        }
        CoverageRaster raster(box->width, box->height);
        // Moves the pen-relative outline into the raster, whose cell 0 is the bounds' top-left
        // corner.
        const Point offset{pos.x - b.left, pos.y - b.top};
        // Font y points up, pixel y down, hence the negated vertical factor.
        const auto place = [&](Point p) { return Point{p.x * hf + offset.x, p.y * -vf + offset.y}; };
        for (const OutlineCurve& c : o.curves) {
            switch (c.kind) {
                case OutlineCurve::Kind::Line:
                    raster.line(place(c.p[0]), place(c.p[1]));
                    break;
                case OutlineCurve::Kind::Quad:
                    raster.quad(place(c.p[0]), place(c.p[1]), place(c.p[2]));
                    break;
                case OutlineCurve::Kind::Cubic:
                    raster.cubic(place(c.p[0]), place(c.p[1]), place(c.p[2]), place(c.p[3]));
                    break;
            }
        }
        const std::vector<float> cover = raster.coverage();
        for (std::size_t cy = 0; cy < raster.height(); ++cy) {
            const std::int64_t py = base_y + static_cast<std::int64_t>(cy);
            // Cells are cut to the canvas one at a time, since the box may overlap an edge.
            if (py < 0 || py >= std::int64_t{canvas.height}) continue;
            for (std::size_t cx = 0; cx < raster.width(); ++cx) {
                const std::int64_t px = base_x + static_cast<std::int64_t>(cx);
                if (px < 0 || px >= std::int64_t{canvas.width}) continue;
                const float g = cover[cy * raster.width() + cx];
                std::uint8_t* p = canvas.at(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
                // Alpha is blended like the colour channels, toward the colour's alpha by the
                // coverage.
                for (int ch = 0; ch < 4; ++ch) p[ch] = blend_channel(p[ch], rgba[ch], g);
            }
        }
    });
}

}  // namespace kv::generate
