/*
 * Tests for turning one source image into a finished 1290x2796 store screenshot and for writing
 * that screenshot to the export folders. Each test runs in a fresh temporary working folder and
 * uses the fixture's `job()` as its starting job. `compose_manual_canvas` only builds the canvas
 * in memory; the tests check where the shot lands, how the captions are placed and how
 * transparency shows through. `compose_manual_screenshot` also reads, decodes and exports the
 * image; the tests check its exact error messages, which files it writes, the preview address it
 * returns, and that its files match an export of the finished canvas byte for byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>

#include "codec_fixtures.hpp"
#include "generate/export.hpp"
#include "generate/manual_compose.hpp"
#include "generate/png_encode.hpp"
#include "image_fixtures.hpp"

namespace kv::generate {
namespace {

namespace fs = std::filesystem;
using testing::filled;

constexpr Rgba BLUE{59, 130, 246, 255};
constexpr Rgba SHOT_COLOUR{10, 200, 90, 255};

// True inside the rectangle where the canvas holds the shot: from x 194 to 1095 and from y 698 to
// 2645. A source of any shape fills this whole rectangle.
bool in_box(std::uint32_t x, std::uint32_t y) { return x >= 194 && x < 194 + 902 && y >= 698 && y < 698 + 1948; }

// Each test gets a fresh temporary working folder, and the screenshots folder sits inside it, so a
// test can check that a failed job created nothing there.
class ManualCompose : public ::testing::Test {
protected:
    testing::InTempWorkingDir cwd_;
    fs::path shots_ = cwd_.path() / "fastlane" / "screenshots" / "ios";

    // Writes the image as an RGBA PNG into the working folder and returns its path. `.value()`
    // throws if encoding fails, which ends the test.
    fs::path write_source(const RgbaImage& img, const std::string& name = "src.png") {
        const fs::path p = cwd_.path() / name;
        EXPECT_TRUE(write_whole_file(p, encode_png(img.pixels, img.width, img.height, PngColour::Rgba).value()));
        return p;
    }
    // The base job is image 3 of 4 for en-US on a blue background, with every iOS and Android flag
    // off and no captions. Tests change only the fields they need.
    ManualComposeJob job(const fs::path& source) {
        ManualComposeJob j;
        j.source_path = source;
        j.locale = "en-US";
        j.screenshots_dir = shots_;
        j.ios_flags = std::vector<bool>(4, false);
        j.android_flags = std::vector<bool>(2, false);
        j.index = 3;
        j.count = 4;
        j.background = BLUE;
        return j;
    }
};

// Columns holding pixels other than the background within rows [y0, y1).
std::pair<int, int> ink_columns(const RgbaImage& c, std::uint32_t y0, std::uint32_t y1) {
    // If no column differs from the background, the result is left 1 << 30 and right -1. A bound
    // check against such a result then fails.
    int left = 1 << 30, right = -1;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x)
            if (c.pixel(x, y) != BLUE) left = std::min(left, int(x)), right = std::max(right, int(x));
    return {left, right};
}

// A 2:1 landscape source still covers every sampled pixel of the tall box, so the shot is
// stretched to fit and not letterboxed. Only the caption band from y 200 to 460 may differ from
// the background outside the box.
TEST_F(ManualCompose, LandscapeSourceIsSqueezedIntoTheBoxBelowCentredCaptions) {
    auto j = job(write_source(filled(400, 200, SHOT_COLOUR)));
    j.title = "Hello";
    j.subtitle = "Build better habits every day";
    auto canvas = compose_manual_canvas(j);
    ASSERT_TRUE(canvas) << canvas.error();
    ASSERT_EQ(canvas->width, 1290u);
    ASSERT_EQ(canvas->height, 2796u);
    // Every seventh pixel in each direction is enough to catch a misplaced box edge or stray ink,
    // while keeping the loop small.
    for (std::uint32_t y = 0; y < 2796; y += 7) {
        for (std::uint32_t x = 0; x < 1290; x += 7) {
            const Rgba p = canvas->pixel(x, y);
            if (in_box(x, y)) {
                ASSERT_EQ(p, SHOT_COLOUR) << x << "," << y;
            } else if (y < 200 || y > 460) {
                ASSERT_EQ(p, BLUE) << x << "," << y;
            }
        }
    }
    // Hello is 213 wide at x = 538; the subtitle 582 wide at x = 354.
    const auto [tl, tr] = ink_columns(*canvas, 200, 340);
    // The measured ink may start a little inside the text's box because of the glyphs' side
    // bearings, so the check allows up to 15 columns on each side for the title.
    EXPECT_GE(tl, 538);
    EXPECT_LT(tl, 538 + 15);
    EXPECT_LE(tr, 538 + 213);
    EXPECT_GT(tr, 538 + 213 - 15);
    const auto [sl, sr] = ink_columns(*canvas, 350, 420);
    // The subtitle uses a tighter slack of 8 columns on the left, and its right edge is only
    // bounded above.
    EXPECT_GE(sl, 354);
    EXPECT_LT(sl, 354 + 8);
    EXPECT_LE(sr, 354 + 582);
    // Five columns in from the title's left ink edge, at row 260, is taken to be inside a stroke
    // of the "H".
    EXPECT_EQ(canvas->pixel(tl + 5, 260), (Rgba{255, 255, 255, 255}));  // white on #3B82F6
}

// The source's left half, x below 45 of 90, is fully transparent. The box is about 10 times the
// source in each direction, so canvas x 250 (box offset 56) maps near source x 5 and shows the
// background. Canvas x 1000 (box offset 806) maps near x 80 and shows the opaque shot.
TEST_F(ManualCompose, EmptyCaptionsDrawNothingAndTransparentSourceShowsTheBackground) {
    RgbaImage src = filled(90, 195, SHOT_COLOUR);
    for (std::uint32_t y = 0; y < 195; ++y)
        for (std::uint32_t x = 0; x < 45; ++x) src.set_pixel(x, y, {0, 0, 0, 0});
    auto canvas = compose_manual_canvas(job(write_source(src)));
    ASSERT_TRUE(canvas) << canvas.error();
    // With both captions empty, the caption band is checked as well: every sampled pixel outside
    // the box must be the background.
    for (std::uint32_t y = 0; y < 2796; y += 3)
        for (std::uint32_t x = 0; x < 1290; x += 3)
            if (!in_box(x, y)) {
                ASSERT_EQ(canvas->pixel(x, y), BLUE) << x << "," << y;
            }
    EXPECT_EQ(canvas->pixel(250, 1500), BLUE);
    EXPECT_EQ(canvas->pixel(1000, 1500), SHOT_COLOUR);
}

// On a white background, any non-white pixel in the title rows counts as ink. A title wider than
// the canvas has ink within 5 columns of both edges, so it is centred and clipped on both sides,
// not pushed to the left.
TEST_F(ManualCompose, TitleWiderThanTheCanvasIsCutOnBothSides) {
    auto j = job(write_source(filled(10, 20, SHOT_COLOUR)));
    j.background = {255, 255, 255, 255};
    j.title = "An extremely long title that cannot possibly fit in one line";
    auto canvas = compose_manual_canvas(j);
    ASSERT_TRUE(canvas) << canvas.error();
    int left = 1 << 30, right = -1;
    for (std::uint32_t y = 200; y < 340; ++y)
        for (std::uint32_t x = 0; x < 1290; ++x)
            if (canvas->pixel(x, y) != j.background) left = std::min(left, int(x)), right = std::max(right, int(x));
    EXPECT_LT(left, 5);
    EXPECT_GT(right, 1284);
}

TEST_F(ManualCompose, FailureMessages) {
    fs::create_directory(cwd_.path() / "folder");
    const fs::path junk = cwd_.path() / "junk.png";
    ASSERT_TRUE(write_whole_file(junk, std::vector<std::uint8_t>{'x', 'y', 'z'}));
    const fs::path good = write_source(filled(10, 20, SHOT_COLOUR));
    const std::vector<std::uint8_t> jpeg = testing::jpeg_of(filled(64, 64, SHOT_COLOUR), true);
    const fs::path cut_jpeg = cwd_.path() / "cut.jpg";
    // A progressive JPEG cut to its first half, so the decoder fails partway through.
    ASSERT_TRUE(write_whole_file(cut_jpeg, std::span(jpeg).first(jpeg.size() / 2)));
    // Cut mid-way through its image data: the shot's strips have started on the first rows.
    const RgbaImage tall = testing::row_coded(300, 3000);
    const std::vector<std::uint8_t> tall_png =
        encode_png(tall.pixels, tall.width, tall.height, PngColour::Rgba).value();
    const fs::path cut_png = cwd_.path() / "cut.png";
    // Keeping 3/5 of a 300x3000 PNG leaves the zlib stream ending early, after many rows have
    // already been handed on.
    ASSERT_TRUE(write_whole_file(cut_png, std::span(tall_png).first(tall_png.size() * 3 / 5)));
    const fs::path fifo = cwd_.path() / "fifo.png";
    // A FIFO would block on read. It must be refused as not a regular file before anything opens
    // it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = cwd_.path() / "zero.png";
    fs::create_symlink("/dev/zero", zero);
    const fs::path huge = cwd_.path() / "huge.png";
    std::ofstream(huge).put('x');
    // A sparse 4 GiB file is refused on its size before any byte is read.
    fs::resize_file(huge, std::uintmax_t{1} << 32);  // 4 GiB of holes
    struct Case {
        fs::path source;
        std::string locale;
        std::string message;
    };
    const std::vector<Case> cases{
        {cwd_.path() / "missing.png", "en-US", "Failed to read image 3: No such file or directory"},
        {cwd_.path() / "folder", "en-US", "Failed to read image 3: Is a directory"},
        {fifo, "en-US", "Failed to read image 3: Not a regular image file"},
        {zero, "en-US", "Failed to read image 3: Not a regular image file"},
        {huge, "en-US", "Failed to read image 3: File too large"},
        // Cut at the NUL, the path would name the readable "src.png".
        {fs::path(good.native() + std::string("\0.txt", 5)), "en-US", "Failed to read image 3: Invalid argument"},
        {junk, "en-US", "Failed to decode image 3: The image format could not be determined"},
        {cut_jpeg, "en-US", "Failed to decode image 3: Premature end of JPEG file"},
        {cut_png, "en-US", "Failed to decode image 3: end of stream"},
        {good, "..",
         "Resize failed for [..] screen 3: Failed to create locale dir: the language "
         "code \"..\" is not a plain folder name"},
    };
    for (const Case& c : cases) {
        auto j = job(c.source);
        j.locale = c.locale;
        // Empty flag lists still let the job run to its export step, so the ".." locale reaches
        // the folder check.
        j.ios_flags = {};
        auto r = compose_manual_screenshot(j);
        ASSERT_FALSE(r) << c.source;
        EXPECT_EQ(r.error(), c.message);
    }
    // No failure, not even the late locale one, may leave the screenshots folder behind.
    EXPECT_FALSE(fs::exists(shots_));
}

TEST_F(ManualCompose, JobWritesTheSizesAndPreviewsTheSixPointSevenInchFile) {
    auto j = job(write_source(filled(117, 253, SHOT_COLOUR)));
    j.title = "Hi";
    // Two iOS files and one Android file give three entries. Entry 1 is the 6.7-inch file, and
    // only that file yields a preview.
    j.ios_flags = {true, true, false, false};
    j.android_flags = {false, true};
    auto r = compose_manual_screenshot(j);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->entries.size(), 3u);
    const fs::path preview_file = shots_ / "en-US" / "iPhone 6.7\" Display-03.png";
    EXPECT_EQ(r->entries[1].path, preview_file);
    ASSERT_TRUE(r->preview.has_value());
    // The path is percent-encoded byte by byte.
    std::string expected;
    for (unsigned char c : preview_file.string()) {
        // Unreserved characters stay as they are; every other byte becomes %XX in upper-case hex.
        // For example, '"' (0x22) becomes %22 and a space (0x20) becomes %20, which the check on
        // 6.7%22%20Display relies on.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            expected += static_cast<char>(c);
        } else {
            static constexpr char HEX[] = "0123456789ABCDEF";
            expected += '%';
            expected += HEX[c >> 4];
            expected += HEX[c & 15];
        }
    }
    const std::string preview = r->preview.value_or("");
    EXPECT_EQ(preview, expected);
    EXPECT_NE(preview.find("Display-03.png"), std::string::npos);
    EXPECT_NE(preview.find("6.7%22%20Display"), std::string::npos);

    const RgbaImage written = testing::decode_file(preview_file);
    EXPECT_EQ(written.pixel(1000, 1500), SHOT_COLOUR);

    // With the second iOS flag off, three iOS files and one Android file give four entries and no
    // preview.
    j.ios_flags = {true, false, true, true};
    r = compose_manual_screenshot(j);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->entries.size(), 4u);
    EXPECT_FALSE(r->preview);
}

TEST_F(ManualCompose, JobFilesAreTheFinishedCanvasExported) {
    // The export starts while the source is still being decoded and the shot
    // composited: every file must still be, byte for byte, the export of the
    // finished canvas, whichever order the work ran in. A PNG gives its rows
    // as they come; a large progressive JPEG gives none until it is whole, so
    // the rest of the export is long ready to run before the shot can start.
    std::mt19937 rng(11);
    const auto noise = [&](std::uint32_t w, std::uint32_t h) {
        RgbaImage img(w, h);
        for (auto& b : img.pixels) b = static_cast<std::uint8_t>(rng());
        return img;
    };
    const fs::path jpeg = cwd_.path() / "src.jpg";
    ASSERT_TRUE(write_whole_file(jpeg, testing::jpeg_of(noise(1000, 2200), true)));
    for (const fs::path& source : {write_source(noise(611, 1297)), jpeg}) {
        SCOPED_TRACE(source.filename());
        auto j = job(source);
        j.title = "Track every habit";
        j.subtitle = "Build better habits every day";
        j.ios_flags = {};
        j.android_flags = {};
        auto canvas = compose_manual_canvas(j);
        ASSERT_TRUE(canvas) << canvas.error();
        const fs::path ref = cwd_.path() / "ref";
        // The reference is the canvas exported directly into a separate ref folder. With empty
        // flag lists it yields six files.
        auto expected =
            export_image_to_targets(*canvas, j.index, j.count, j.locale, ref / "ios", {}, {}, ref / "android");
        ASSERT_TRUE(expected) << expected.error();
        ASSERT_EQ(expected->size(), 6u);
        // Two rounds, so a second run over files that already exist must still give the same
        // bytes.
        for (int round = 0; round < 2; ++round) {
            auto r = compose_manual_screenshot(j);
            ASSERT_TRUE(r) << r.error();
            ASSERT_EQ(r->entries.size(), expected->size());
            for (std::size_t k = 0; k < expected->size(); ++k) {
                EXPECT_EQ(r->entries[k].label, (*expected)[k].label);
                EXPECT_TRUE(read_whole_file(r->entries[k].path).value() == read_whole_file((*expected)[k].path).value())
                    << r->entries[k].path << " round " << round;
            }
        }
    }
}

}  // namespace
}  // namespace kv::generate
