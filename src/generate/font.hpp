#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kv::generate {

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

// One piece of a glyph outline in font units, y upward.
struct OutlineCurve {
    enum class Kind : std::uint8_t { Line, Quad, Cubic } kind = Kind::Line;
    Point p[4];
};

struct GlyphOutline {
    float x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // bounding box, font units
    std::vector<OutlineCurve> curves;
};

// A TrueType font read through FreeType, unscaled. Ascender and descender are
// the OS/2 typographic values: those are the metrics the caption layout is
// measured with.
class Font {
public:
    // The bytes are not copied and must outlive the font.
    static std::expected<Font, std::string> parse(std::span<const std::uint8_t> bytes);

    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    float ascender() const { return ascender_; }
    float descender() const { return descender_; }
    // Glyph 0 for a character the font lacks.
    std::uint32_t glyph_index(char32_t c) const;
    float advance(std::uint32_t glyph) const;
    // Legacy 'kern' table only; 0 when the pair is not listed.
    float kerning(std::uint32_t first, std::uint32_t second) const;
    // Nothing for a glyph without contours (a blank, for instance).
    std::optional<GlyphOutline> outline(std::uint32_t glyph) const;

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    float ascender_ = 0;
    float descender_ = 0;
};

}  // namespace kv::generate
