/*
 * Pins the embedded title font and checks the text code built on it. The font bytes must match the
 * asset, a size and a checksum, and FreeType must read the expected names and counts from them.
 * The parsed Font must report the expected metrics, advances, kerning and glyph outlines.
 * measure_text, draw_text and text_rows are checked on canvases filled with a known background:
 * widths at given scales, ink inside the line box, clipping at every edge, rows that hold all the
 * ink, and a pinned checksum of long captions. Table tests of caption_colour and parse_hex_color
 * close the file.
 */
#include <ft2build.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <climits>
#include <fstream>
#include <iterator>

#include "generate/font.hpp"
#include "generate/hex_color.hpp"
#include "generate/manual_compose.hpp"
#include "generate/text.hpp"
#include "generate/title_font.hpp"
#include "image_fixtures.hpp"

namespace kv::generate {
namespace {

using testing::filled;

class TitleFont : public ::testing::Test {
protected:
    // value() throws if parsing fails, which fails every test of this fixture.
    Font font_ = Font::parse(TITLE_FONT).value();
};

// The font is part of the output: a different file would move every caption.
// Any change to it must be made on purpose, here.
TEST(TitleFontFile, IsPinned) {
    std::ifstream in(KV_SOURCE_DIR "/assets/Roboto-Bold.ttf", std::ios::binary);
    // If the asset cannot be read, the vector is empty, and std::equal with four iterators then
    // returns false because the lengths differ.
    const std::vector<std::uint8_t> asset{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(std::equal(asset.begin(), asset.end(), TITLE_FONT.begin(), TITLE_FONT.end()))
        << "the embedded font is not the asset";
    EXPECT_EQ(TITLE_FONT.size(), 306940u);
    // The size alone would let a changed byte pass, so the checksum pins the contents as well.
    EXPECT_EQ(libdeflate_crc32(0, TITLE_FONT.data(), TITLE_FONT.size()), 0x420E534Au);

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, TITLE_FONT.data(), static_cast<FT_Long>(TITLE_FONT.size()), 0, &face), 0);
    EXPECT_EQ(face->num_glyphs, 3359);
    EXPECT_EQ(face->units_per_EM, 2048);
    EXPECT_STREQ(face->family_name, "Roboto");
    EXPECT_STREQ(face->style_name, "Bold");
    std::string version;
    // Of the version strings, only those on the Microsoft platform are decoded, and the last one
    // read wins.
    for (FT_UInt i = 0, n = FT_Get_Sfnt_Name_Count(face); i < n; ++i) {
        FT_SfntName name{};
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != TT_NAME_ID_VERSION_STRING) continue;
        if (name.platform_id != TT_PLATFORM_MICROSOFT) continue;
        version.clear();  // UTF-16BE; the text is ASCII
        // Each UTF-16BE unit with a zero high byte yields its low byte as a character. Any other
        // unit becomes '?', which makes the comparison fail.
        for (FT_UInt b = 0; b + 1 < name.string_len; b += 2) {
            version += name.string[b] == 0 ? static_cast<char>(name.string[b + 1]) : '?';
        }
    }
    EXPECT_EQ(version, "Version 2.138; 2017");
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(TitleFont, UsesTheTypographicMetrics) {
    // 2146 + 555 = 2701 font units span a line. At scale 120 one unit is 120 / 2701 px, so the
    // baseline falls 2146 × 120 / 2701 ≈ 95.34 px below the box top.
    EXPECT_EQ(font_.ascender(), 2146.0f);
    EXPECT_EQ(font_.descender(), -555.0f);
    EXPECT_EQ(font_.kerning(font_.glyph_index('A'), font_.glyph_index('V')), 0.0f);
    // An unmapped code point maps to glyph 0, whose advance below is what measuring uses for it.
    EXPECT_EQ(font_.glyph_index(U'\u6F22'), 0u);
    EXPECT_EQ(font_.advance(0), 908.0f);
}

TEST_F(TitleFont, OutlinesKeepTheGlyphsOwnCoordinates) {
    // Control boxes as stored in 'glyf'; the first three have a left side
    // bearing one unit smaller than their xMin.
    struct Case {
        char32_t c;
        float x_min, y_min, x_max, y_max;
    };
    const std::vector<Case> cases{
        {U'&', 72, -21, 1321, 1477},
        {U'8', 95, -20, 1079, 1477},
        {U'@', 68, -453, 1764, 1416},
        {U'H', 130, 0, 1316, 1456},
    };
    for (const Case& c : cases) {
        const auto o = font_.outline(font_.glyph_index(c.c));
        ASSERT_TRUE(o) << static_cast<char>(c.c);
        EXPECT_EQ(o->x_min, c.x_min) << static_cast<char>(c.c);
        EXPECT_EQ(o->y_min, c.y_min) << static_cast<char>(c.c);
        EXPECT_EQ(o->x_max, c.x_max) << static_cast<char>(c.c);
        EXPECT_EQ(o->y_max, c.y_max) << static_cast<char>(c.c);
        // The curves are moved with the box.
        float left = o->curves.front().p[0].x, right = left;
        for (const OutlineCurve& curve : o->curves) {
            // Line, Quad and the remaining kind use 2, 3 and 4 points. Only those points are
            // scanned, so unused slots in p cannot widen the bounds.
            const int points = curve.kind == OutlineCurve::Kind::Line   ? 2
                               : curve.kind == OutlineCurve::Kind::Quad ? 3
                                                                        : 4;
            for (int i = 0; i < points; ++i) {
                left = std::min(left, curve.p[i].x);
                right = std::max(right, curve.p[i].x);
            }
        }
        EXPECT_EQ(left, c.x_min) << static_cast<char>(c.c);
        EXPECT_EQ(right, c.x_max) << static_cast<char>(c.c);
    }
}

TEST_F(TitleFont, MeasuredWidths) {
    struct Case {
        float scale;
        std::string text;
        std::uint32_t width;
    };
    const std::vector<Case> cases{
        {120, "A", 61},
        {120, "Hello", 213},
        {60, "Build better habits every day", 582},
        {120, "", 0},
        // An unmapped character advances by glyph 0: 908 × 120 / 2701.
        {120, "\xE6\xBC\xA2", 40},
    };
    // At scale 120, "A" measures 61 px. The unmapped character measures 908 × 120 / 2701 ≈ 40.3,
    // truncated to 40.
    for (const Case& c : cases) {
        EXPECT_EQ(measure_text({c.scale, c.scale}, font_, c.text).width, c.width) << c.text;
    }
    EXPECT_EQ(measure_text({120, 120}, font_, "").height, 0u);
}

TEST_F(TitleFont, BlanksAdvanceButHaveNoHeight) {
    const TextSize blanks = measure_text({120, 120}, font_, "   ");
    EXPECT_GT(blanks.width, 0u);
    EXPECT_EQ(blanks.height, 0u);
    // The ink height of H is 60 px or more, which rules out a zero height from a skipped outline.
    EXPECT_GT(measure_text({120, 120}, font_, "H").height, 60u);
    // Glyph 0 stands in for a missing character and has an outline of its own.
    EXPECT_GT(measure_text({120, 120}, font_, "\xE6\xBC\xA2").height, 60u);
}

// First and last columns and rows that differ from the background.
struct Ink {
    // The sentinels make any real pixel replace them. On a canvas with no ink, right and bottom
    // stay −1.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Ink ink_of(const RgbaImage& img, Rgba background) {
    Ink ink;
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x)
            if (img.pixel(x, y) != background) {
                ink.left = std::min(ink.left, int(x));
                ink.right = std::max(ink.right, int(x));
                ink.top = std::min(ink.top, int(y));
                ink.bottom = std::max(ink.bottom, int(y));
            }
    return ink;
}

TEST_F(TitleFont, DrawsOpaqueInkInsideTheLineBox) {
    const Rgba bg{59, 130, 246, 255};
    RgbaImage canvas = filled(400, 200, bg);
    // The box top is at y 10, so the baseline lands near 105.34. That is why the bottom of the ink
    // must fall in rows 104 to 106.
    draw_text(canvas, {255, 255, 255, 255}, 20, 10, {120, 120}, font_, "Hello");
    const Ink ink = ink_of(canvas, bg);
    // The cap height of H sits on the baseline 95.34 px below the box top.
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.left, 30);
    EXPECT_LE(ink.right, 20 + 213);
    EXPECT_GE(ink.top, 10 + 20);
    EXPECT_LE(ink.bottom, 10 + 96);
    EXPECT_GE(ink.bottom, 10 + 94);
    // The stem of H is solid: full coverage gives the text colour itself.
    EXPECT_EQ(canvas.pixel(ink.left + 4, 70), (Rgba{255, 255, 255, 255}));
}

TEST_F(TitleFont, ClipsAtEveryEdge) {
    const Rgba bg{0, 0, 0, 255};
    RgbaImage canvas = filled(60, 40, bg);
    // The first string starts above and left of the canvas and the second runs off its right and
    // bottom. The third lies far outside, so it must draw nothing and must not fault.
    draw_text(canvas, {255, 255, 255, 255}, -30, -50, {120, 120}, font_, "Wide text");
    draw_text(canvas, {255, 255, 255, 255}, 40, 20, {120, 120}, font_, "Wide text");
    draw_text(canvas, {255, 255, 255, 255}, -100000, 100000, {120, 120}, font_, "x");
    const Ink ink = ink_of(canvas, bg);
    // Ink reaching columns 0 and 59 shows that clipped glyphs still draw their visible part at
    // both edges.
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.right, 59);
}

TEST_F(TitleFont, TextRowsHoldAllTheInk) {
    // Work on rows below the captions starts before they are drawn, from
    // these rows: ink outside them would be overdrawn or lost.
    struct Case {
        const char* text;
        float scale;
        std::int32_t y;
    };
    const std::vector<Case> cases{
        {"Hello", 120, 200},
        {"Ågjpqy ÉÇ", 120, 40},  // accents above, descenders below
        {"Build better habits every day", 60, 350},
        {"   ", 120, 200},  // blanks: no ink, no rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Rgba bg{0, 0, 0, 0};
        RgbaImage canvas = filled(1290, 600, bg);
        draw_text(canvas, {255, 255, 255, 255}, 10, c.y, {c.scale, c.scale}, font_, c.text);
        const TextRows rows = text_rows({c.scale, c.scale}, font_, c.text, c.y);
        // end is exclusive (y + 1), like rows.end. It stays INT64_MIN only when no pixel differs
        // from the background.
        std::int64_t first = INT64_MAX, end = INT64_MIN;
        for (std::uint32_t y = 0; y < canvas.height; ++y)
            for (std::uint32_t x = 0; x < canvas.width; ++x)
                if (canvas.pixel(x, y) != bg) first = std::min<std::int64_t>(first, y), end = y + 1;
        if (end == INT64_MIN) {
            EXPECT_EQ(rows.first, rows.end);
            continue;
        }
        EXPECT_LE(rows.first, first);
        EXPECT_GE(rows.end, end);
        // Two rows of slack at each end allow for glyph boxes that round outward.
        EXPECT_LT(rows.end - rows.first, (end - first) + 4);  // tight: a glyph box rounds by a row at most
    }
}

TEST_F(TitleFont, PartialCoverageBlendsAllFourChannels) {
    RgbaImage canvas = filled(200, 150, {0, 0, 0, 0});
    draw_text(canvas, {255, 255, 255, 255}, 0, 0, {120, 120}, font_, "O");
    bool partial = false;
    for (std::uint32_t y = 0; y < canvas.height; ++y)
        for (std::uint32_t x = 0; x < canvas.width; ++x) {
            const Rgba p = canvas.pixel(x, y);
            // White over transparent black blends every channel by the same coverage, so r, g and
            // b each equal alpha.
            EXPECT_TRUE(p.r == p.a && p.g == p.a && p.b == p.a);
            partial = partial || (p.a > 0 && p.a < 255);
        }
    EXPECT_TRUE(partial);
}

// A caption far wider than the canvas, centred as composition centres it, and
// lines cut at each edge: the pixels are pinned, so skipping the work on
// glyphs off the canvas cannot change a single one.
TEST_F(TitleFont, LongCaptionsDrawTheSamePixels) {
    // Repeating the sentence until the caption reaches 8000 bytes makes centred lines start far
    // left of the canvas.
    std::string caption;
    while (caption.size() < 8000) caption += "Track every habit, daily — Ågjpqy ÉÇ 漢字 & 8@ ";
    RgbaImage canvas = filled(1290, 700, {59, 130, 246, 255});
    struct Line {
        float scale;
        std::int32_t y;
        bool centred;
        std::int32_t x;
    };
    for (const Line& line :
         {Line{120, 200, true, 0}, Line{60, 350, true, 0}, Line{120, -60, false, 700}, Line{60, 640, false, -40}}) {
        const TextScale scale{line.scale, line.scale};
        // The measured width far exceeds 1290, so the centred x is a large negative number.
        const std::int32_t x =
            line.centred ? (1290 - static_cast<std::int32_t>(measure_text(scale, font_, caption).width)) / 2 : line.x;
        draw_text(canvas, {255, 255, 255, 255}, x, line.y, scale, font_, caption);
    }
    // The checksum covers every pixel of all four lines. Any change in what is drawn changes it.
    EXPECT_EQ(libdeflate_crc32(0, canvas.pixels.data(), canvas.pixels.size()), 0xBBB4746Eu);
}

TEST(CaptionColour, LuminanceThreshold) {
    struct Case {
        const char* hex;
        bool black;
    };
    // #808080 gives white and #818080, one red level higher, gives black, so the threshold sits
    // between them.
    const std::vector<Case> cases{
        {"#3B82F6", false}, {"#75A7F8", true}, {"#808080", false},
        {"#818080", true},  {"#FFFFFF", true}, {"#000000", false},
    };
    for (const Case& c : cases) {
        const std::optional<Rgba> parsed = parse_hex_color(c.hex);
        ASSERT_TRUE(parsed.has_value()) << c.hex;
        const Rgba colour = caption_colour(parsed.value_or(Rgba{}));
        EXPECT_EQ(colour, c.black ? (Rgba{0, 0, 0, 255}) : (Rgba{255, 255, 255, 255})) << c.hex;
    }
}

TEST(HexColour, Parsing) {
    struct Case {
        const char* text;
        std::optional<Rgba> colour;
    };
    const Rgba blue{59, 130, 246, 255};
    // A leading '#' is optional, and a repeated one is accepted too. Eight digits parse, with the
    // last pair ignored, so "80" still yields alpha 255. Three- and four-digit forms, bad digits
    // and a trailing space are refused.
    const std::vector<Case> cases{
        {"#3B82F6", blue},      {"3b82f6", blue},          {"##3B82F6", blue},         {"#3B82F680", blue},
        {"#3B82F6FF", blue},    {"#FFF", std::nullopt},    {"#ABCD", std::nullopt},    {"", std::nullopt},
        {"blue", std::nullopt}, {"#GG0000", std::nullopt}, {"#3B82F6 ", std::nullopt}, {"#", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_hex_color(c.text), c.colour) << c.text;
}

}  // namespace
}  // namespace kv::generate
