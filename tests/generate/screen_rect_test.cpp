/*
 * Checks how a grey screen region is found in a device frame, the fallback rectangle used when
 * none is found, and how a screenshot is pasted into it. It also covers composite_ai_frame, which
 * decodes a frame, pastes a source and writes output files. Frames are built in memory as a dark
 * fill with sharp or rounded grey rectangles. The rectangle found by the search feeds the paste,
 * and the composite job is checked end to end by reading back the files it writes. A ScreenRect is
 * {x, y, width, height} with an exclusive end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "generate/ai_composite.hpp"
#include "generate/png_encode.hpp"
#include "generate/screen_rect.hpp"
#include "image_fixtures.hpp"

namespace kv::generate {
namespace {

namespace fs = std::filesystem;
using testing::filled;

// DARK is never screen grey and GREY always is. SHOT_COLOUR differs from both, so every check can
// tell which of the three a pixel holds.
constexpr Rgba DARK{20, 20, 24, 255};
constexpr Rgba GREY{128, 128, 128, 255};
constexpr Rgba SHOT_COLOUR{200, 30, 60, 255};

// Both bounds are inclusive, so fill_rect(…, 300, 400, 989, 2399, …) paints 690 × 2000 pixels. It
// needs x0 ≤ x1 and y0 ≤ y1.
void fill_rect(RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
               Rgba c) {  // inclusive bounds
    for (std::uint32_t y = y0; y <= y1; ++y)
        for (std::uint32_t x = x0; x <= x1; ++x) img.set_pixel(x, y, c);
}

// Grey inside [x0, x1] × [y0, y1] with corners rounded to radius r.
RgbaImage rounded_screen(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, double r) {
    RgbaImage f = filled(1290, 2796, DARK);
    for (std::uint32_t y = y0; y <= y1; ++y) {
        for (std::uint32_t x = x0; x <= x1; ++x) {
            // Each pixel is clamped to the inner box shrunk by r, and it turns grey when it lies
            // within r of that box. The straight parts have distance 0, so only the corners become
            // quarter circles. With r 60 and x0 301, the corner pixel (301, 401) clamps to (361,
            // 461), about 84.9 away, so it stays dark.
            const double cx = std::clamp<double>(x, x0 + r, x1 - r);
            const double cy = std::clamp<double>(y, y0 + r, y1 - r);
            if (std::hypot(x - cx, y - cy) <= r) f.set_pixel(x, y, GREY);
        }
    }
    return f;
}

// The cases sit one level apart on each side of a bound. The dark edge lies between 90,91,91 and
// 91,91,91, the light edge between 170,170,169 and 170,170,170, and the spread edge between
// channels 29 and 30 apart. The transparent grey shows that alpha is not checked.
TEST(ScreenGrey, PixelTest) {
    struct Case {
        Rgba p;
        bool grey;
    };
    const std::vector<Case> cases{
        {{128, 128, 128, 0}, true},    {{140, 120, 120, 255}, true},  {{150, 120, 118, 255}, false},
        {{90, 90, 90, 255}, false},    {{91, 91, 91, 255}, true},     {{90, 91, 91, 255}, false},
        {{170, 170, 169, 255}, true},  {{170, 170, 170, 255}, false}, {{100, 129, 100, 255}, true},
        {{100, 130, 100, 255}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_screen_grey(c.p), c.grey) << int(c.p.r) << "," << int(c.p.g) << "," << int(c.p.b);
    }
}

// The 41-column strip is too narrow to count. The 300 × 300 square covers 90000 pixels, under the
// 180342 that make 5 % of a 1290 × 2796 frame. Both are rejected, as are an empty frame and a
// single grey pixel.
TEST(ScreenRectSearch, FindsTheScreenOrNothing) {
    struct Case {
        const char* what;
        RgbaImage frame;
        std::optional<ScreenRect> rect;
    };
    RgbaImage plain = filled(1290, 2796, DARK);
    RgbaImage sharp = plain;
    fill_rect(sharp, 300, 400, 989, 2399, GREY);
    RgbaImage strip = plain;
    fill_rect(strip, 100, 100, 140, 900, GREY);
    RgbaImage square = plain;
    fill_rect(square, 100, 100, 399, 399, GREY);
    std::vector<Case> cases;
    cases.push_back({"sharp corners", sharp, ScreenRect{300, 400, 688, 1998}});
    // The grey here spans 301..988 × 401..2398. The expected rectangle covers columns 302..987 and
    // rows 402..2397.
    cases.push_back({"rounded corners", rounded_screen(301, 401, 988, 2398, 60), ScreenRect{302, 402, 686, 1996}});
    cases.push_back({"narrow strip", strip, std::nullopt});
    cases.push_back({"under 5 %", square, std::nullopt});
    cases.push_back({"no grey", plain, std::nullopt});
    cases.push_back({"empty frame", RgbaImage(), std::nullopt});
    cases.push_back({"one grey pixel", filled(1, 1, GREY), std::nullopt});
    for (const Case& c : cases) EXPECT_EQ(find_grey_screen_rect(c.frame), c.rect) << c.what;
}

TEST(ScreenRectSearch, FallbackRectangle) {
    // In the first case 290 + 709 = 999 and 391 + 2013 = 2404, the exclusive ends the composite
    // test probes at 998 and 2403. A 1 × 1 frame gives a zero-sized rectangle.
    EXPECT_EQ(fallback_screen_rect(1290, 2796), (ScreenRect{290, 391, 709, 2013}));
    EXPECT_EQ(fallback_screen_rect(1024, 1024), (ScreenRect{230, 143, 563, 737}));
    EXPECT_EQ(fallback_screen_rect(1, 1), (ScreenRect{0, 0, 0, 0}));
}

TEST(ScreenPaste, ReplacesOnlyTheGreyPixelsOfTheRectangle) {
    RgbaImage frame = rounded_screen(301, 401, 988, 2398, 60);
    const std::optional<ScreenRect> rect = find_grey_screen_rect(frame);
    ASSERT_TRUE(rect.has_value());
    paste_into_screen_rect(frame, filled(90, 195, SHOT_COLOUR), rect.value_or(ScreenRect{}));
    // (302, 402) lies inside the rectangle, but it is dark corner, not grey. The paste replaces
    // only grey pixels.
    EXPECT_EQ(frame.pixel(302, 402), DARK);          // rounded corner inside the rectangle
    EXPECT_EQ(frame.pixel(640, 1400), SHOT_COLOUR);  // screen
    EXPECT_EQ(frame.pixel(988, 1400), GREY);         // right edge lies outside the rectangle
    EXPECT_EQ(frame.pixel(640, 2398), GREY);         // so does the bottom edge
    EXPECT_EQ(frame.pixel(100, 100), DARK);
}

TEST(ScreenPaste, EmptyRectangleChangesNothing) {
    RgbaImage frame = filled(1, 1, GREY);
    // The zero-sized fallback of a 1 × 1 frame must leave its only grey pixel untouched.
    paste_into_screen_rect(frame, filled(4, 4, SHOT_COLOUR), fallback_screen_rect(1, 1));
    EXPECT_EQ(frame.pixel(0, 0), GREY);
}

class AiComposite : public ::testing::Test {
protected:
    // cwd_ is declared before shots_, so it is built first. shots_ reads cwd_.path() when it is
    // initialised.
    testing::InTempWorkingDir cwd_;
    fs::path shots_ = cwd_.path() / "fastlane" / "screenshots" / "ios";

    AiCompositeJob job(const RgbaImage& frame) {
        AiCompositeJob j;
        j.frame_bytes = encode_png(frame.pixels, frame.width, frame.height, PngColour::Rgba).value();
        j.locale = "de-DE";
        j.source = filled(90, 195, SHOT_COLOUR);
        j.screenshots_dir = shots_;
        // One flag is set in each list, and the tests expect exactly two entries.
        j.ios_flags = {false, true, false, false};
        j.android_flags = {true, false};
        j.index = 2;
        j.count = 3;
        return j;
    }
};

TEST_F(AiComposite, PastesIntoTheScreenAndExportsTheFrameSize) {
    auto r = composite_ai_frame(job(rounded_screen(301, 401, 988, 2398, 60)));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->entries.size(), 2u);
    EXPECT_EQ(r->entries[0].label, "iOS iPhone 6.7\" Display [de-DE] #2");
    EXPECT_EQ(r->entries[1].label, "Screen 2 \xE2\x86\x92 Android Phone");
    EXPECT_EQ(r->entries[1].path, fs::path("output/de-DE/screen_2_android_phone.png"));
    const std::string preview = r->preview.value_or("");
    // The preview ends in the percent-encoded form of the locale folder and file name, with %2F
    // for '/', %20 for a space and %22 for '"'.
    EXPECT_TRUE(preview.ends_with("de-DE%2FiPhone%206.7%22%20Display-02.png")) << preview;
    const RgbaImage out = testing::decode_file(r->entries[0].path);
    ASSERT_EQ(out.width, 1290u);
    EXPECT_EQ(out.pixel(640, 1400), SHOT_COLOUR);
    EXPECT_EQ(out.pixel(302, 402), DARK);
    EXPECT_EQ(out.pixel(988, 1400), GREY);
}

// Grey at 80 in every channel sits below the dark edge pinned above, and the small square fails
// the size bound. Either way the whole fallback rectangle shows the source.
TEST_F(AiComposite, WithoutAScreenTheSourceFillsTheWholeFallbackRectangle) {
    // A screen of another grey (#505050) is no screen grey: a success must
    // still show the screenshot, in every pixel of (290, 391, 709, 2013).
    struct Case {
        const char* what;
        RgbaImage frame;
    };
    RgbaImage other_grey = filled(1290, 2796, DARK);
    fill_rect(other_grey, 250, 300, 1039, 2499, {80, 80, 80, 255});
    RgbaImage small_grey = filled(1290, 2796, DARK);
    fill_rect(small_grey, 100, 100, 399, 399, GREY);  // too small to be the screen
    std::vector<Case> cases;
    cases.push_back({"screen of another grey", other_grey});
    cases.push_back({"grey too small", small_grey});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = composite_ai_frame(job(c.frame));
        ASSERT_TRUE(r) << r.error();
        const RgbaImage out = testing::decode_file(r->entries[0].path);
        for (const auto& [x, y] : {std::pair{290u, 391u}, {998u, 391u}, {640u, 1400u}, {290u, 2403u}, {998u, 2403u}}) {
            EXPECT_EQ(out.pixel(x, y), SHOT_COLOUR) << x << "," << y;
        }
        // One pixel beyond each side of the fallback rectangle must still be the frame's own.
        EXPECT_EQ(out.pixel(289, 1400), c.frame.pixel(289, 1400));
        EXPECT_EQ(out.pixel(999, 1400), c.frame.pixel(999, 1400));
        EXPECT_EQ(out.pixel(640, 390), c.frame.pixel(640, 390));
        EXPECT_EQ(out.pixel(640, 2404), c.frame.pixel(640, 2404));
    }
}

TEST_F(AiComposite, FailureMessagesNameLanguageAndImage) {
    auto bad_frame = job(filled(10, 10, DARK));
    bad_frame.frame_bytes = {'<', 'h', 't', 'm', 'l', '>'};
    auto r = composite_ai_frame(bad_frame);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "[de-DE] Failed to decode frame 2: The image format could not be determined");
    // A decode failure must stop before any output folder is created.
    EXPECT_FALSE(fs::exists("output"));

    auto bad_locale = job(filled(64, 64, GREY));
    // A locale with a path separator and ".." is refused as a folder name. The error carries both
    // the resize context and the cause.
    bad_locale.locale = "../up";
    r = composite_ai_frame(bad_locale);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Resize failed for [../up] screen 2: Failed to create locale dir: the language code "
              "\"../up\" is not a plain folder name");
}

}  // namespace
}  // namespace kv::generate
