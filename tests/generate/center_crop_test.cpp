/*
 * Checks center-crop planning and the Lanczos3 resizer. center_crop_plan is checked against a
 * table of expected scales, scaled sizes and windows. A windowed resize_lanczos3 is compared with
 * the same window cut from a full resize. Lanczos3Resize::source_rows must name every source row
 * that a range of output rows reads. Fixed inputs check filter values, flat colour, the same-size
 * copy and clamping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "generate/center_crop.hpp"
#include "generate/export_targets.hpp"
#include "generate/lanczos.hpp"
#include "image_fixtures.hpp"

namespace kv::generate {
namespace {

using testing::filled;

// Fills every byte, alpha included, from a seeded mt19937, so the same seed always gives the same
// image and different seeds differ almost everywhere.
RgbaImage noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    RgbaImage img(w, h);
    for (auto& b : img.pixels) b = static_cast<std::uint8_t>(rng());
    return img;
}

// The reference crop copies the window pixel by pixel, with no resampling, for comparison with a
// windowed resize.
RgbaImage cut(const RgbaImage& img, PixelWindow w) {
    RgbaImage out(w.width, w.height);
    for (std::uint32_t y = 0; y < w.height; ++y)
        for (std::uint32_t x = 0; x < w.width; ++x) out.set_pixel(x, y, img.pixel(w.x + x, w.y + y));
    return out;
}

// Each row maps 1290×2796 onto a target, and the expected values follow one scheme. The scale is
// the larger ratio: here 2868/2796 ≈ 1.025751 beats 1320/1290 ≈ 1.0233. The scaled size is
// rounded, so 1290×1.025751 ≈ 1323.2 becomes 1323. The window starts at half the excess rounded
// down: (1323−1320)/2 gives 1. For 2048×2732 the width ratio wins, and (4439−2732)/2 = 853.5 gives
// 853.
TEST(CenterCrop, PlansForTheComposedScreenshot) {
    struct Case {
        std::uint32_t width, height;
        double scale;
        std::uint32_t nw, nh, x0, y0;
    };
    const std::vector<Case> cases{
        {1320, 2868, 1.025751, 1323, 2868, 1, 0}, {1290, 2796, 1.0, 1290, 2796, 0, 0},
        {1242, 2688, 0.962791, 1242, 2692, 0, 2}, {2048, 2732, 1.587597, 2048, 4439, 0, 853},
        {1080, 2340, 0.837209, 1080, 2341, 0, 0}, {1024, 500, 0.793798, 1024, 2219, 0, 859},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const CenterCropPlan p = center_crop_plan(1290, 2796, c.width, c.height);
        EXPECT_NEAR(p.scale, c.scale, 5e-7);
        EXPECT_EQ(p.scaled_width, c.nw);
        EXPECT_EQ(p.scaled_height, c.nh);
        EXPECT_EQ(p.window.x, c.x0);
        EXPECT_EQ(p.window.y, c.y0);
        EXPECT_EQ(p.window.width, c.width);
        EXPECT_EQ(p.window.height, c.height);
    }
}

TEST(CenterCrop, ExtremeAspectRatiosStayWithinBounds) {
    // A one-row source covers a tall target with a huge scaled width; only the
    // cut is ever computed.
    const CenterCropPlan p = center_crop_plan(4000, 1, 1290, 2796);
    EXPECT_EQ(p.scaled_height, 2796u);
    // 4000 × 2796 = 11,184,000, because the height ratio 2796/1 far exceeds the width ratio
    // 1290/4000.
    EXPECT_EQ(p.scaled_width, 11184000u);
    EXPECT_EQ(p.window.width, 1290u);
    const RgbaImage out = resize_and_center_crop(filled(4000, 1, {9, 8, 7, 255}), 1290, 2796);
    EXPECT_EQ(out.width, 1290u);
    EXPECT_EQ(out.height, 2796u);
    // A flat one-row source gives the same colour everywhere in the cut.
    EXPECT_EQ(out.pixel(645, 1400), (Rgba{9, 8, 7, 255}));
}

// For up-scaling, down-scaling and one unchanged axis, the windowed resize must match the full
// resize byte for byte. Windowing changes which pixels are computed, never their values.
TEST(Lanczos3, WindowEqualsTheSameCutOfAFullResize) {
    const RgbaImage src = noise(37, 83, 1);
    struct Case {
        std::uint32_t nw, nh;
        PixelWindow window;
    };
    const std::vector<Case> cases{
        {61, 129, {5, 40, 20, 70}},   // up-scale, window across strips
        {13, 30, {2, 3, 9, 25}},      // down-scale
        {37, 200, {0, 100, 37, 50}},  // one axis unchanged
    };
    for (const Case& c : cases) {
        const RgbaImage full = resize_lanczos3(src, c.nw, c.nh);
        const RgbaImage part = resize_lanczos3(src, c.nw, c.nh, c.window);
        EXPECT_EQ(part.pixels, cut(full, c.window).pixels) << c.nw << "x" << c.nh;
    }
}

TEST(Lanczos3, RowsReadAreAllThatChangeTheOutput) {
    // Work on rows that are not final yet waits for the rows this range names:
    // changing every source row outside it must leave the output rows alone,
    // and its end must be what the taps themselves need.
    struct Case {
        std::uint32_t sw, sh, nw, nh;
        PixelWindow window;
        std::uint32_t begin, end;
    };
    const std::vector<Case> cases{
        {23, 280, 22, 268, {0, 0, 22, 268}, 32, 64},    // barely smaller, as the largest store sizes
        {23, 280, 16, 195, {0, 0, 16, 195}, 100, 132},  // the shot's ratio
        {23, 280, 9, 98, {0, 0, 9, 98}, 90, 98},        // strong shrink, last rows
        {11, 40, 30, 109, {0, 0, 30, 109}, 0, 1},       // enlargement, first row
        {23, 280, 30, 365, {4, 50, 20, 200}, 10, 42},   // a centre cut of an enlargement
        {23, 280, 23, 280, {0, 0, 23, 280}, 7, 39},     // same size: a copy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.sw << "x" << c.sh << " -> " << c.nw << "x" << c.nh << " rows " << c.begin << ".." << c.end);
        // rows is the half-open span of source rows that output rows begin..end read; it must be
        // non-empty and lie inside the image.
        const auto rows = Lanczos3Resize::source_rows(c.sw, c.sh, c.nw, c.nh, c.window, c.begin, c.end);
        ASSERT_LT(rows.first, rows.end);
        ASSERT_LE(rows.end, c.sh);
        const RgbaImage src = noise(c.sw, c.sh, 5);
        // changed shares only that span with src, and every other row comes from another seed, so
        // any read outside the span would show up as a difference.
        RgbaImage changed = noise(c.sw, c.sh, 6);
        const std::size_t stride = std::size_t{c.sw} * 4;
        std::copy(src.pixels.begin() + rows.first * stride, src.pixels.begin() + rows.end * stride,
                  changed.pixels.begin() + rows.first * stride);
        const Lanczos3Resize a(src, c.nw, c.nh, c.window), b(changed, c.nw, c.nh, c.window);
        std::vector<std::uint8_t> out_a(std::size_t{c.window.width} * 4 * (c.end - c.begin));
        std::vector<std::uint8_t> out_b(out_a.size());
        a.run_rows(c.begin, c.end, out_a.data());
        b.run_rows(c.begin, c.end, out_b.data());
        EXPECT_EQ(out_a, out_b);
        // For output rows 0..end, the span's end must equal what source_rows_needed reports for
        // the same resizer.
        EXPECT_EQ(Lanczos3Resize::source_rows(c.sw, c.sh, c.nw, c.nh, c.window, 0, c.end).end,
                  a.source_rows_needed(c.end));
    }
    // An empty range of output rows needs no source rows, so the end is 0.
    EXPECT_EQ(Lanczos3Resize::source_rows(23, 280, 22, 268, {0, 0, 22, 268}, 5, 5).end, 0u);
}

TEST(Lanczos3, KnownValuesOfTheSeparableFilter) {
    // Windowed sinc with a = 3, support widened by the shrink ratio, weights
    // normalised, rounded to nearest; the values were computed from that formula
    // apart from this code.
    const std::uint8_t values[8] = {0, 40, 200, 255, 10, 90, 160, 30};
    // row carries red, its complement in green and i×30 in blue; column repeats the red alone, so
    // both axes are checked on the same values.
    RgbaImage row(8, 1), column(1, 8);
    for (std::uint32_t i = 0; i < 8; ++i) {
        row.set_pixel(i, 0,
                      {values[i], static_cast<std::uint8_t>(255 - values[i]), static_cast<std::uint8_t>(i * 30), 255});
        column.set_pixel(0, i, {values[i], 0, 0, 255});
    }
    struct Case {
        std::uint32_t size;
        std::vector<Rgba> row;
        std::vector<std::uint8_t> column_red;
    };
    // Sizes 3 and 5 shrink the eight samples and 13 enlarges them; each case expects the same red
    // values along the row and down the column.
    const std::vector<Case> cases{
        {3, {{86, 169, 24, 255}, {148, 107, 105, 255}, {78, 177, 186, 255}}, {86, 148, 78}},
        {5,
         {{0, 255, 9, 255}, {192, 63, 56, 255}, {134, 121, 105, 255}, {83, 172, 154, 255}, {93, 162, 201, 255}},
         {0, 192, 134, 83, 93}},
        {13,
         {{1, 254, 0, 255},
          {1, 254, 9, 255},
          {45, 210, 31, 255},
          {141, 114, 51, 255},
          {245, 10, 67, 255},
          {255, 0, 87, 255},
          {128, 127, 105, 255},
          {0, 255, 123, 255},
          {44, 211, 143, 255},
          {141, 114, 159, 255},
          {163, 92, 179, 255},
          {82, 173, 201, 255},
          {14, 241, 212, 255}},
         {1, 1, 45, 141, 245, 255, 128, 0, 44, 141, 163, 82, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const RgbaImage wide = resize_lanczos3(row, c.size, 1);
        const RgbaImage tall = resize_lanczos3(column, 1, c.size);
        for (std::uint32_t i = 0; i < c.size; ++i) {
            EXPECT_EQ(wide.pixel(i, 0), c.row[i]) << i;
            EXPECT_EQ(tall.pixel(0, i).r, c.column_red[i]) << i;
        }
    }
}

// Normalised weights keep a flat colour flat at any size, alpha 128 included; at the same size the
// result equals the source byte for byte.
TEST(Lanczos3, FlatColourStaysFlatAndSameSizeIsACopy) {
    const Rgba c{10, 200, 30, 128};
    const RgbaImage out = resize_lanczos3(filled(50, 70, c), 23, 151);
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) ASSERT_EQ(out.pixel(x, y), c) << x << "," << y;

    const RgbaImage src = noise(19, 45, 2);
    EXPECT_EQ(resize_lanczos3(src, 19, 45).pixels, src.pixels);
}

TEST(Lanczos3, SharpEdgeRingsAndIsClampedToEightBits) {
    // A black-white edge shrunk by Lanczos3 overshoots; results stay 0…255 and
    // the two flat sides keep their values far from the edge.
    RgbaImage src(64, 1);
    for (std::uint32_t x = 0; x < 64; ++x) {
        const std::uint8_t v = x < 32 ? 0 : 255;
        src.set_pixel(x, 0, {v, v, v, 255});
    }
    // Shrinking 64 to 16 puts the edge between outputs 7 and 8, and the two ends keep the flat
    // values 0 and 255.
    const RgbaImage out = resize_lanczos3(src, 16, 1);
    EXPECT_EQ(out.pixel(0, 0).r, 0);
    EXPECT_EQ(out.pixel(15, 0).r, 255);
    EXPECT_GT(out.pixel(8, 0).r, out.pixel(7, 0).r);
}

}  // namespace
}  // namespace kv::generate
