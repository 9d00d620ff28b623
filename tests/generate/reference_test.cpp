// Resizes, centre crops, the screen paste and the manual canvas compared with
// pixel_reference.py: the same formulas written apart from this code, in
// float64 with numpy.
//
// Allowed difference: one level per channel. The code computes in float32
// (the sums of up to a few dozen weighted taps), the reference in float64;
// where the exact value lies within a rounding error of a rounding or
// truncation boundary the two land on neighbouring levels. A wrong tap, crop
// offset or swapped axis moves values by far more, and the share of pixels
// that differ at all must stay tiny.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "generate/center_crop.hpp"
#include "generate/lanczos.hpp"
#include "generate/manual_compose.hpp"
#include "generate/png_encode.hpp"
#include "generate/screen_rect.hpp"
#include "image_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kv::generate {
namespace {

namespace fs = std::filesystem;

constexpr const char* PYTHON = "/usr/bin/python3";  // Debian's, which has numpy
// Channel values allowed to differ by one, per million. Sample positions far
// from the origin (a cut a million pixels into a scaled row) carry float32
// errors of up to about 0.03 levels on noise; a wrong rounding rule would put
// about half of all values one level off.
constexpr std::size_t RESIZE_OFF_BY_ONE_PER_MILLION = 10000;
// Compositing truncates: where the exact result is a whole number (an opaque
// ground gives alpha 1 + a − a exactly), float32 often lands just below it.
constexpr std::size_t CANVAS_OFF_BY_ONE_PER_MILLION = 50000;

RgbaImage noise(std::uint32_t w, std::uint32_t h, unsigned seed, bool opaque = false) {
    std::mt19937 rng(seed);
    RgbaImage img(w, h);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        img.pixels[i] = (opaque && i % 4 == 3) ? 255 : static_cast<std::uint8_t>(rng());
    }
    return img;
}

struct ReferenceJob {
    std::string what;
    std::string op;  // resize, crop or canvas
    RgbaImage input;
    std::vector<std::uint32_t> args;
    RgbaImage actual;  // what the code made
};

// Runs the reference on every job and returns its images in job order.
std::vector<RgbaImage> reference(const std::vector<ReferenceJob>& jobs) {
    kv::testing::TempDir dir;
    std::ofstream manifest(dir / "jobs.tsv");
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const ReferenceJob& j = jobs[i];
        const fs::path in = dir / ("in" + std::to_string(i) + ".raw");
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(j.input.pixels.data()),
                   static_cast<std::streamsize>(j.input.pixels.size()));
        manifest << j.op << '\t' << in.string() << '\t' << j.input.width << '\t' << j.input.height;
        for (std::uint32_t a : j.args) manifest << '\t' << a;
        manifest << '\t' << (dir / ("out" + std::to_string(i) + ".raw")).string() << '\n';
    }
    manifest.close();
    const std::string command = std::string(PYTHON) + " '" KV_SOURCE_DIR "/tests/generate/pixel_reference.py' '" +
                                (dir / "jobs.tsv").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;  // NOLINT(cert-env33-c): a fixed command line
    std::vector<RgbaImage> out;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        std::ifstream in(dir / ("out" + std::to_string(i) + ".raw"), std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        RgbaImage img(jobs[i].actual.width, jobs[i].actual.height);
        if (bytes.size() == img.pixels.size()) img.pixels.assign(bytes.begin(), bytes.end());
        EXPECT_EQ(img.pixels.size(), jobs[i].actual.pixels.size()) << jobs[i].what;
        out.push_back(std::move(img));
    }
    return out;
}

// Every channel within one level, few off at all; rows skip_begin to
// skip_end are left out.
void expect_close(const ReferenceJob& job, const RgbaImage& expected,
                  std::size_t max_off_per_million = RESIZE_OFF_BY_ONE_PER_MILLION, std::uint32_t skip_begin = 0,
                  std::uint32_t skip_end = 0) {
    SCOPED_TRACE(job.what);
    const RgbaImage& actual = job.actual;
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    std::size_t off = 0, compared = 0, reported = 0;
    std::array<std::size_t, 4> off_by_channel{};
    for (std::uint32_t y = 0; y < actual.height; ++y) {
        if (y >= skip_begin && y < skip_end) continue;
        for (std::uint32_t x = 0; x < actual.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                const int a = actual.at(x, y)[c], e = expected.at(x, y)[c];
                ++compared;
                if (a == e) continue;
                ++off;
                ++off_by_channel[c];
                if (std::abs(a - e) > 1 && reported++ < 5) {
                    ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": " << a << ", reference " << e;
                }
            }
        }
    }
    EXPECT_EQ(reported, 0u);
    EXPECT_LE(off * 1000000, compared * max_off_per_million)
        << off << " of " << compared << " differ by one (R, G, B, A: " << off_by_channel[0] << ", " << off_by_channel[1]
        << ", " << off_by_channel[2] << ", " << off_by_channel[3] << ")";
}

ReferenceJob resize_job(std::string what, const RgbaImage& src, std::uint32_t nw, std::uint32_t nh,
                        PixelWindow window) {
    return {std::move(what),
            "resize",
            src,
            {nw, nh, window.x, window.y, window.width, window.height},
            resize_lanczos3(src, nw, nh, window)};
}

ReferenceJob crop_job(std::string what, const RgbaImage& src, std::uint32_t w, std::uint32_t h) {
    return {std::move(what), "crop", src, {w, h}, resize_and_center_crop(src, w, h)};
}

TEST(Reference, Lanczos3ResizesOfNoiseAndOddSizes) {
    const RgbaImage n = noise(37, 83, 1);
    std::vector<ReferenceJob> jobs;
    jobs.push_back(resize_job("up both ways", n, 61, 129, {0, 0, 61, 129}));
    jobs.push_back(resize_job("down both ways", n, 13, 30, {0, 0, 13, 30}));
    jobs.push_back(resize_job("wider and shorter", n, 100, 20, {0, 0, 100, 20}));
    jobs.push_back(resize_job("strong reduction", noise(301, 207, 2), 17, 9, {0, 0, 17, 9}));
    jobs.push_back(resize_job("a window across strips", n, 61, 129, {5, 40, 20, 70}));
    jobs.push_back(resize_job("7 x 13 to 19 x 5", noise(7, 13, 3), 19, 5, {0, 0, 19, 5}));
    jobs.push_back(resize_job("3 x 5 to 1 x 1", noise(3, 5, 4), 1, 1, {0, 0, 1, 1}));
    jobs.push_back(resize_job("3 x 5 to 7 x 13", noise(3, 5, 5), 7, 13, {0, 0, 7, 13}));
    jobs.push_back(resize_job("1 x 1 to 4 x 6", noise(1, 1, 6), 4, 6, {0, 0, 4, 6}));
    jobs.push_back(resize_job("same size", noise(19, 45, 7), 19, 45, {0, 0, 19, 45}));
    const std::vector<RgbaImage> expected = reference(jobs);
    ASSERT_EQ(expected.size(), jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) expect_close(jobs[i], expected[i]);
}

TEST(Reference, CentreCropsOfOddAndExtremeShapes) {
    // Extreme aspect ratios scale one side to hundreds of thousands of pixels
    // and cut far from the origin: a wrong offset or a swapped axis shows at once.
    std::vector<ReferenceJob> jobs;
    jobs.push_back(crop_job("4000 x 3 to the feature graphic", noise(4000, 3, 8), 1024, 500));
    jobs.push_back(crop_job("4000 x 3 to a tall 300 x 700", noise(4000, 3, 9), 300, 700));
    jobs.push_back(crop_job("2 x 3001 to the feature graphic", noise(2, 3001, 10), 1024, 500));
    jobs.push_back(crop_job("2 x 3001 to 7 x 13", noise(2, 3001, 11), 7, 13));
    jobs.push_back(crop_job("7 x 13 to the feature graphic", noise(7, 13, 12), 1024, 500));
    jobs.push_back(crop_job("3 x 5 to 7 x 13", noise(3, 5, 13), 7, 13));
    jobs.push_back(crop_job("1 x 1 to an iPhone", noise(1, 1, 14), 1320, 2868));
    jobs.push_back(crop_job("composed screenshot to the feature graphic", noise(1290, 2796, 15), 1024, 500));
    // The 6.9-inch cut starts one column in (1323 × 2868 at x 1): a band of it.
    jobs.push_back(resize_job("band of the 6.9-inch cut", noise(1290, 2796, 16), 1323, 2868, {1, 1200, 1320, 300}));
    const std::vector<RgbaImage> expected = reference(jobs);
    ASSERT_EQ(expected.size(), jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) expect_close(jobs[i], expected[i]);
}

TEST(Reference, ScreenPasteIsTheStretchedSource) {
    // A grey screen takes the source stretched to exactly its rectangle.
    RgbaImage frame = testing::filled(1290, 2796, {128, 128, 128, 255});
    const ScreenRect rect{300, 400, 688, 1998};
    const RgbaImage source = noise(90, 195, 17, true);
    paste_into_screen_rect(frame, source, rect);
    RgbaImage pasted(rect.width, rect.height);
    for (std::uint32_t y = 0; y < rect.height; ++y)
        for (std::uint32_t x = 0; x < rect.width; ++x) pasted.set_pixel(x, y, frame.pixel(rect.x + x, rect.y + y));
    std::vector<ReferenceJob> jobs;
    jobs.push_back({"paste", "resize", source, {rect.width, rect.height, 0, 0, rect.width, rect.height}, pasted});
    const std::vector<RgbaImage> expected = reference(jobs);
    ASSERT_EQ(expected.size(), 1u);
    expect_close(jobs[0], expected[0]);
}

TEST(Reference, ManualCanvas) {
    // The reference draws no text: it makes the ground and the screenshot, a
    // noise source with every alpha level composited over the ground.
    // The caption band is checked apart: each of its pixels must be the ground
    // darkened toward the black caption colour, the same share in every channel.
    const Rgba ground{117, 167, 248, 255};
    const RgbaImage source = noise(117, 253, 18);
    testing::InTempWorkingDir cwd;
    const fs::path path = cwd.path() / "source.png";
    ASSERT_TRUE(
        write_whole_file(path, encode_png(source.pixels, source.width, source.height, PngColour::Rgba).value()));
    ManualComposeJob job;
    job.source_path = path;
    job.title = "Hello";
    job.subtitle = "Build better habits every day";
    job.background = ground;
    auto canvas = compose_manual_canvas(job);
    ASSERT_TRUE(canvas) << canvas.error();

    constexpr std::uint32_t BAND_TOP = 200, BAND_BOTTOM = 460;
    std::vector<ReferenceJob> jobs;
    jobs.push_back({"canvas", "canvas", source, {ground.r, ground.g, ground.b, ground.a}, *canvas});
    const std::vector<RgbaImage> expected = reference(jobs);
    ASSERT_EQ(expected.size(), 1u);
    expect_close(jobs[0], expected[0], CANVAS_OFF_BY_ONE_PER_MILLION, BAND_TOP, BAND_BOTTOM);

    std::size_t ink = 0;
    for (std::uint32_t y = BAND_TOP; y < BAND_BOTTOM; ++y) {
        for (std::uint32_t x = 0; x < canvas->width; ++x) {
            const Rgba p = canvas->pixel(x, y);
            ASSERT_GE(p.a, 254) << x << "," << y;  // 255 (1 − g) + 255 g, in float32
            if (p == ground) continue;
            ++ink;
            // v = ground × (1 − g), truncated: recover g from blue, the largest channel.
            const double keep = (p.b + 0.5) / ground.b;
            for (const auto& [value, base] : {std::pair{p.r, ground.r}, {p.g, ground.g}}) {
                ASSERT_NEAR(value, base * keep, 1.5) << x << "," << y;
            }
        }
    }
    EXPECT_GT(ink, 5000u);
}

}  // namespace
}  // namespace kv::generate
