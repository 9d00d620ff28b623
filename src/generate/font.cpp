/*
 * Reads a TrueType font from memory through FreeType and gives its metrics, glyph indices,
 * advances, legacy kerning and outlines, all in unscaled font units. parse builds the Impl, which
 * owns the FreeType library and face. It also records the 'hhea' long-metric count and the 'loca'
 * format, and keeps raw copies of 'hmtx' and 'loca'. outline loads a glyph into the face's single
 * glyph slot and moves it by x_shift so it sits in its own 'glyf' coordinates. It then walks each
 * contour through add_contour to build lines, quadratics and cubics, copying them out before the
 * next load overwrites the slot.
 */
#include "generate/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TAGS_H

#include <fmt/format.h>

namespace kv::generate {

struct Font::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Raw 'hmtx' and 'loca' tables, for undoing FreeType's side-bearing shift.
    std::vector<std::uint8_t> hmtx;
    std::vector<std::uint8_t> loca;
    // The number of full advance-plus-bearing records at the start of 'hmtx'; glyphs past it have
    // only a 2-byte bearing. Stays 0 when the 'hhea' table is absent.
    unsigned long_metrics = 0;
    // True when 'loca' holds 32-bit byte offsets; false means 16-bit entries that store half the
    // offset.
    bool long_loca = false;
    FT_Pos x_shift(std::uint32_t glyph) const;
    // The face is released before the library that created it.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// Font units, no hinting and no embedded bitmaps, so loading yields the scalable outline in the
// glyph's own units.
constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

std::vector<std::uint8_t> load_table(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    // The first call passes no buffer only to learn the table length. A missing or empty table
    // gives an empty vector, which the readers below treat as out of range.
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0) return {};
    std::vector<std::uint8_t> table(length);
    if (FT_Load_Sfnt_Table(face, tag, 0, table.data(), &length) != 0) return {};
    return table;
}

// Big-endian unsigned read. It returns -1 for an index past the end, so callers can tell a missing
// value from a real one.
std::int64_t read_u16(const std::vector<std::uint8_t>& t, std::size_t at) {
    return at + 2 <= t.size() ? (std::int64_t{t[at]} << 8) | t[at + 1] : -1;
}

std::int64_t read_u32(const std::vector<std::uint8_t>& t, std::size_t at) {
    if (at + 4 > t.size()) return -1;
    return (std::int64_t{t[at]} << 24) | (std::int64_t{t[at + 1]} << 16) | (std::int64_t{t[at + 2]} << 8) | t[at + 3];
}

// Reinterprets the stored 16 bits as signed, as 'hmtx' bearings and 'glyf' xMin are stored; e.g.
// 0xFFFF becomes -1.
std::int16_t as_i16(std::int64_t u16) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(u16)); }

Point mid(Point a, Point b) { return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f}; }

// Turns one contour's points and tags into curves. Implied on-curve points
// between two conic controls are computed in floating point.
void add_contour(const FT_Outline& outline, int first, int last, std::vector<OutlineCurve>& out) {
    const int n = last - first + 1;
    if (n <= 0) return;
    // Indices wrap modulo n, so begin + s may run past the last point and continue from the first.
    auto point = [&](int i) {
        const FT_Vector& v = outline.points[first + (i % n)];
        return Point{static_cast<float>(v.x), static_cast<float>(v.y)};
    };
    auto tag = [&](int i) { return FT_CURVE_TAG(outline.tags[first + (i % n)]); };

    // Start on an on-curve point; a contour of controls only starts between its
    // last and first point.
    int start = -1;
    for (int i = 0; i < n; ++i) {
        if (tag(i) == FT_CURVE_TAG_ON) {
            start = i;
            break;
        }
    }
    // With no on-curve point, the contour starts at the implied midpoint of the last and first
    // controls, and every point is visited plus one closing step. Example: n = 4 and start = 1
    // give begin 2 and steps 4, visiting points 2, 3 and 0, then closing at point 1.
    Point origin = start >= 0 ? point(start) : mid(point(n - 1), point(0));
    const int begin = start >= 0 ? start + 1 : 0;
    const int steps = start >= 0 ? n : n + 1;  // the last step returns to origin

    Point current = origin;
    std::optional<Point> conic;
    std::vector<Point> cubic;
    for (int s = 0; s < steps; ++s) {
        const bool closing = s == steps - 1;
        const Point q = closing ? origin : point(begin + s);
        const char t = closing ? FT_CURVE_TAG_ON : tag(begin + s);
        // An on-curve point ends whatever is pending. It becomes a quadratic with the one conic
        // control, a cubic with the two cubic controls, or else a straight line.
        if (t == FT_CURVE_TAG_ON) {
            if (conic) {
                out.push_back({OutlineCurve::Kind::Quad, {current, *conic, q, {}}});
                conic.reset();
            } else if (cubic.size() >= 2) {
                out.push_back({OutlineCurve::Kind::Cubic, {current, cubic[0], cubic[1], q}});
            } else {
                out.push_back({OutlineCurve::Kind::Line, {current, q, {}, {}}});
            }
            cubic.clear();
            current = q;
        } else if (t == FT_CURVE_TAG_CONIC) {
            // Two conic controls in a row imply an on-curve point halfway between them, which ends
            // the pending quadratic and starts the next one.
            if (conic) {
                const Point m = mid(*conic, q);
                out.push_back({OutlineCurve::Kind::Quad, {current, *conic, m, {}}});
                current = m;
            }
            conic = q;
        } else {
            cubic.push_back(q);
        }
    }
}

}  // namespace

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

std::expected<Font, std::string> Font::parse(std::span<const std::uint8_t> bytes) {
    auto impl = std::make_unique<Impl>();
    if (FT_Error e = FT_Init_FreeType(&impl->library)) {
        return std::unexpected(fmt::format("FreeType error {}", e));
    }
    if (FT_Error e =
            FT_New_Memory_Face(impl->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &impl->face)) {
        return std::unexpected(fmt::format("Font parse error {}", e));
    }
    if (!FT_IS_SFNT(impl->face)) return std::unexpected(std::string("Not a TrueType font"));
    if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(impl->face, FT_SFNT_HHEA))) {
        impl->long_metrics = hhea->number_Of_HMetrics;
    }
    if (const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(impl->face, FT_SFNT_HEAD))) {
        impl->long_loca = head->Index_To_Loc_Format != 0;
    }
    impl->hmtx = load_table(impl->face, TTAG_hmtx);
    impl->loca = load_table(impl->face, TTAG_loca);
    Font font(std::move(impl));
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(font.impl_->face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF) {
        font.ascender_ = static_cast<float>(os2->sTypoAscender);
        font.descender_ = static_cast<float>(os2->sTypoDescender);
    } else {
        font.ascender_ = static_cast<float>(font.impl_->face->ascender);
        font.descender_ = static_cast<float>(font.impl_->face->descender);
    }
    return font;
}

// FreeType moves every TrueType outline by lsb − xMin so that the left side
// bearing of 'hmtx' starts at the origin. The layout works in the glyph's own
// 'glyf' coordinates, so the move is undone ('&', '8' and '@' of the title
// font would otherwise sit one unit to the left).
FT_Pos Font::Impl::x_shift(std::uint32_t glyph) const {
    // Short 'loca' entries hold offset / 2, hence the doubling. A read past the table gives -1 (or
    // -2 once doubled), which the check below turns into no shift.
    const auto offset = [&](std::size_t g) { return long_loca ? read_u32(loca, g * 4) : read_u16(loca, g * 2) * 2; };
    const std::int64_t start = offset(glyph), end = offset(std::size_t{glyph} + 1);
    // Equal consecutive offsets mean an empty glyph with no header to read, so nothing is shifted.
    if (start < 0 || end <= start) return 0;
    // Each long 'hmtx' record is 4 bytes with the bearing at byte 2; after them come bare 2-byte
    // bearings. Example: with 3 long records, glyph 1 reads at 6 and glyph 5 at 3 * 4 + 2 * 2 =
    // 16.
    const std::size_t lsb_at = glyph < long_metrics
                                   ? std::size_t{glyph} * 4 + 2
                                   : std::size_t{long_metrics} * 4 + std::size_t{glyph - long_metrics} * 2;
    const std::int64_t lsb = read_u16(hmtx, lsb_at);
    if (lsb < 0) return 0;
    // Only the first 4 bytes of the glyph header are read: the contour count, then xMin at byte 2.
    std::vector<std::uint8_t> header(4);
    FT_ULong length = header.size();
    if (FT_Load_Sfnt_Table(face, TTAG_glyf, static_cast<FT_Long>(start), header.data(), &length) != 0) {
        return 0;
    }
    // xMin − lsb reverses FreeType's move of lsb − xMin; e.g. xMin 40 and lsb 41 give −1.
    return FT_Pos{as_i16(read_u16(header, 2))} - FT_Pos{as_i16(lsb)};
}

std::uint32_t Font::glyph_index(char32_t c) const { return FT_Get_Char_Index(impl_->face, static_cast<FT_ULong>(c)); }

float Font::advance(std::uint32_t glyph) const {
    FT_Fixed advance = 0;
    // With unscaled loading the advance comes back in font units; a failed lookup counts as zero
    // width.
    if (FT_Get_Advance(impl_->face, glyph, LOAD_FLAGS, &advance) != 0) return 0.0f;
    return static_cast<float>(advance);
}

float Font::kerning(std::uint32_t first, std::uint32_t second) const {
    if (!FT_HAS_KERNING(impl_->face)) return 0.0f;
    FT_Vector k{};
    // Unscaled kerning is in font units; only the horizontal part is used.
    if (FT_Get_Kerning(impl_->face, first, second, FT_KERNING_UNSCALED, &k) != 0) return 0.0f;
    return static_cast<float>(k.x);
}

std::optional<GlyphOutline> Font::outline(std::uint32_t glyph) const {
    if (FT_Load_Glyph(impl_->face, glyph, LOAD_FLAGS) != 0) return std::nullopt;
    FT_GlyphSlotRec* const slot = impl_->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    FT_Outline& o = slot->outline;
    if (o.n_contours <= 0 || o.n_points <= 0) return std::nullopt;
    // The slot's outline is reloaded on the next load, so translating it in place affects only
    // this result.
    if (const FT_Pos shift = impl_->x_shift(glyph); shift != 0) {
        FT_Outline_Translate(&o, shift, 0);
    }
    GlyphOutline result;
    FT_BBox box{};
    // The control box includes off-curve control points, so it can be wider than the drawn shape.
    FT_Outline_Get_CBox(&o, &box);
    result.x_min = static_cast<float>(box.xMin);
    result.y_min = static_cast<float>(box.yMin);
    result.x_max = static_cast<float>(box.xMax);
    result.y_max = static_cast<float>(box.yMax);
    int first = 0;
    for (int c = 0; c < o.n_contours; ++c) {
        // Each contours entry is the index of that contour's last point; the next contour starts
        // right after it.
        const int last = o.contours[c];
        add_contour(o, first, last, result.curves);
        first = last + 1;
    }
    return result;
}

}  // namespace kv::generate
