#include "generate/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <fmt/format.h>

namespace kv::generate {

struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

Point mid(Point a, Point b) { return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f}; }

// Turns one contour's points and tags into curves. Implied on-curve points
// between two conic controls are computed in floating point.
void add_contour(const FT_Outline& outline, int first, int last, std::vector<OutlineCurve>& out) {
  const int n = last - first + 1;
  if (n <= 0) return;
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
  if (FT_Error e = FT_New_Memory_Face(impl->library, bytes.data(),
                                      static_cast<FT_Long>(bytes.size()), 0, &impl->face)) {
    return std::unexpected(fmt::format("Font parse error {}", e));
  }
  if (!FT_IS_SFNT(impl->face)) return std::unexpected(std::string("Not a TrueType font"));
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

std::uint32_t Font::glyph_index(char32_t c) const {
  return FT_Get_Char_Index(impl_->face, static_cast<FT_ULong>(c));
}

float Font::advance(std::uint32_t glyph) const {
  FT_Fixed advance = 0;
  if (FT_Get_Advance(impl_->face, glyph, kLoadFlags, &advance) != 0) return 0.0f;
  return static_cast<float>(advance);
}

float Font::kerning(std::uint32_t first, std::uint32_t second) const {
  if (!FT_HAS_KERNING(impl_->face)) return 0.0f;
  FT_Vector k{};
  if (FT_Get_Kerning(impl_->face, first, second, FT_KERNING_UNSCALED, &k) != 0) return 0.0f;
  return static_cast<float>(k.x);
}

std::optional<GlyphOutline> Font::outline(std::uint32_t glyph) const {
  if (FT_Load_Glyph(impl_->face, glyph, kLoadFlags) != 0) return std::nullopt;
  const FT_GlyphSlot slot = impl_->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
  const FT_Outline& o = slot->outline;
  if (o.n_contours <= 0 || o.n_points <= 0) return std::nullopt;
  GlyphOutline result;
  FT_BBox box{};
  FT_Outline_Get_CBox(&o, &box);
  result.x_min = static_cast<float>(box.xMin);
  result.y_min = static_cast<float>(box.yMin);
  result.x_max = static_cast<float>(box.xMax);
  result.y_max = static_cast<float>(box.yMax);
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int last = o.contours[c];
    add_contour(o, first, last, result.curves);
    first = last + 1;
  }
  return result;
}

}  // namespace kv::generate
