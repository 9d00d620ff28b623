#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "generate/lanczos.hpp"
#include "generate/lanczos_passes.hpp"

namespace kv::generate {
namespace {

// Every vector target compiled in and offered by this CPU, and the chosen one.
std::vector<ResizePasses> vector_targets() {
    std::vector<ResizePasses> targets = resize_pass_targets();
    targets.push_back(chosen_resize_passes());
    return targets;
}

// The vertical tiles against the plain loop, bit for bit, on noise: column
// counts that leave every kind of tail, the four rows of a group with tap
// counts of shrinking and enlarging, and weights of both signs.
TEST(LanczosPasses, EveryTargetGivesThePlainVerticalBits) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> weight(-0.3f, 1.1f);
    const std::vector<ResizePasses> targets = vector_targets();
    ASSERT_GE(targets.size(), 2u) << "no vector target on an x86-64 CPU";
    for (const ResizePasses& target : targets) {
        for (std::uint32_t columns : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 1290u + 3u}) {
            // Up to 16 taps each count has a loop of its own; past that, one loop for all.
            for (const auto& taps :
                 {std::array<std::uint32_t, 4>{1, 1, 1, 1}, std::array<std::uint32_t, 4>{6, 7, 6, 7},
                  std::array<std::uint32_t, 4>{13, 12, 13, 1}, std::array<std::uint32_t, 4>{16, 17, 40, 2}}) {
                const std::size_t stride = std::size_t{columns} * 4 + 5;
                std::vector<std::uint8_t> rows(stride * 44);
                for (auto& b : rows) b = static_cast<std::uint8_t>(rng());
                std::vector<float> w(4 * 40);
                for (auto& v : w) v = weight(rng);
                VerticalGroup g;
                g.stride = stride;
                g.columns = columns;
                for (std::uint32_t r = 0; r < GROUP_ROWS; ++r) {
                    g.top[r] = rows.data() + r * stride;  // the rows' windows overlap, as in a resize
                    g.weights[r] = w.data() + r * 40;
                    g.taps[r] = taps[r];
                }
                std::vector<float> vector_tile(columns * TILE_COLUMN), plain_tile(columns * TILE_COLUMN);
                target.vertical(g, vector_tile.data());
                plain_resize_passes().vertical(g, plain_tile.data());
                ASSERT_EQ(std::memcmp(vector_tile.data(), plain_tile.data(), plain_tile.size() * sizeof(float)), 0)
                    << target.name << " columns " << columns << " taps " << taps[0];
            }
        }
    }
}

// The horizontal pass against the plain loop on tiles of values beyond both
// ends of 0…255 and right at rounding boundaries, pixels with fewer taps than
// the most (their weights padded with zeros) and starts as a resize has
// them, tap counts of every unrolled kind and past them, widths that leave
// every tail of four pixels, and groups of one to four rows.
TEST(LanczosPasses, EveryTargetGivesThePlainHorizontalLevels) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> value(-60.0f, 320.0f);
    std::uniform_real_distribution<float> weight(-0.3f, 1.1f);
    const std::uint32_t columns = 60;
    std::vector<float> tile(columns * TILE_COLUMN);
    for (std::size_t i = 0; i < tile.size(); ++i) {
        // Every third value a whole number and a half, so one-tap sums land on the boundary.
        tile[i] = i % 3 == 0 ? static_cast<float>(rng() % 256) + 0.5f : value(rng);
    }
    for (std::uint32_t taps : {1u, 2u, 7u, 8u, 16u, 17u, 21u}) {
        for (std::uint32_t width : {1u, 4u, 23u}) {
            std::vector<std::uint32_t> first(width);
            std::vector<float> weights(std::size_t{width} * taps, 0.0f);
            for (std::uint32_t k = 0; k < width; ++k) {
                const std::uint32_t own = k % 3 == 2 ? std::max(1u, taps - 1) : taps;
                first[k] = 3 + (k * 7) % (columns - taps);
                for (std::uint32_t t = 0; t < own; ++t) weights[k * taps + t] = own == 1 ? 1.0f : weight(rng);
            }
            const HorizontalTaps h{first.data(), weights.data(), taps, 3, width};
            for (const ResizePasses& target : vector_targets()) {
                for (std::uint32_t rows = 1; rows <= GROUP_ROWS; ++rows) {
                    std::vector<std::uint8_t> got(GROUP_ROWS * width * 4, 7), want(GROUP_ROWS * width * 4, 7);
                    std::uint8_t* got_rows[GROUP_ROWS];
                    std::uint8_t* want_rows[GROUP_ROWS];
                    for (std::uint32_t r = 0; r < GROUP_ROWS; ++r) {
                        got_rows[r] = got.data() + r * width * 4;
                        want_rows[r] = want.data() + r * width * 4;
                    }
                    target.horizontal(tile.data(), h, got_rows, rows);
                    plain_resize_passes().horizontal(tile.data(), h, want_rows, rows);
                    // Rows past `rows` stay untouched in both.
                    EXPECT_EQ(got, want) << target.name << " taps " << taps << " width " << width << " rows " << rows;
                }
            }
        }
    }
}

RgbaImage noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    RgbaImage img(w, h);
    for (auto& b : img.pixels) b = static_cast<std::uint8_t>(rng());
    return img;
}

// Whole resizes, each target against the plain passes, on sizes and windows
// of the store sizes' kinds. A million channels of noise make a sum added in
// another order show as a level off somewhere.
TEST(LanczosPasses, EveryTargetResizesToThePlainBytes) {
    struct Case {
        std::uint32_t sw, sh, nw, nh;
        PixelWindow window;
        std::uint32_t begin, end;  // rows asked for
    };
    const std::vector<Case> cases{
        {645, 700, 1024, 1111, {0, 213, 1024, 250}, 0, 250},  // enlarged, a centre band
        {645, 1398, 451, 974, {0, 0, 451, 974}, 1, 974},      // the shot's shrink, from an odd row
        {37, 83, 61, 129, {5, 40, 20, 70}, 3, 69},            // a window across groups
        {7, 13, 19, 5, {0, 0, 19, 5}, 0, 5},                  // narrower than a vector
        {300, 2, 3, 1, {0, 0, 3, 1}, 0, 1},                   // strong shrink, one row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.nw << "x" << c.nh);
        const RgbaImage src = noise(c.sw, c.sh, c.sw + c.sh);
        const Lanczos3Resize resize(src, c.nw, c.nh, c.window);
        std::vector<std::uint8_t> want(std::size_t{c.window.width} * 4 * (c.end - c.begin));
        resize.run_rows(c.begin, c.end, want.data(), plain_resize_passes());
        for (const ResizePasses& target : vector_targets()) {
            std::vector<std::uint8_t> got(want.size());
            resize.run_rows(c.begin, c.end, got.data(), target);
            EXPECT_EQ(got, want) << target.name;
        }
    }
}

// A row's bytes do not depend on the rows resized with it: one call, row by
// row, and calls of three rows (groups starting anywhere) give the same image.
TEST(LanczosPasses, RowsComeOutTheSameHoweverTheCallsSplitThem) {
    const RgbaImage src = noise(53, 91, 4);
    const Lanczos3Resize resize(src, 70, 130, {3, 9, 60, 101});
    const std::size_t stride = 60 * 4;
    std::vector<std::uint8_t> whole(stride * 101), single(whole.size()), threes(whole.size());
    resize.run_rows(0, 101, whole.data());
    for (std::uint32_t r = 0; r < 101; ++r) resize.run_rows(r, r + 1, single.data() + r * stride);
    for (std::uint32_t r = 0; r < 101; r += 3) resize.run_rows(r, std::min(101u, r + 3), threes.data() + r * stride);
    EXPECT_EQ(single, whole);
    EXPECT_EQ(threes, whole);
}

}  // namespace
}  // namespace kv::generate
