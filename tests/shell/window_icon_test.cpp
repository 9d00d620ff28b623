/*
 * Checks that the built-in window icon is a 64 by 64 RGBA PNG whose decoded pixels form a rounded
 * square of one opaque colour on a transparent ground. It also checks that a cut-short or empty
 * byte buffer fails to decode.
 */
#include "shell/window_icon.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

// Transparent pixels at each end of the square's rows 8 to 19; rows 44 to 55 mirror them.
constexpr std::array<int, 12> CORNER_CUT = {12, 8, 6, 5, 4, 3, 2, 2, 1, 1, 1, 1};

bool expected_opaque(int x, int y) {
    if (x < 8 || x > 55 || y < 8 || y > 55) return false;
    int r = y - 8;
    // Rows 36 to 47 of the square read the table backwards: y=44 gives r=36 and CORNER_CUT[11]=1,
    // while y=55 gives r=47 and CORNER_CUT[0]=12.
    int cut = r < 12 ? CORNER_CUT[r] : r >= 36 ? CORNER_CUT[47 - r] : 0;
    return x >= 8 + cut && x <= 55 - cut;
}

TEST(WindowIcon, PixelsMatchTheRoundedSquare) {
    auto png = kv::shell::window_icon_png();
    // Offsets 24, 25 and 28 are the bit depth, colour type and interlace fields of the IHDR chunk,
    // which follows the 8-byte signature and the chunk's length and type.
    ASSERT_EQ(png.size(), 216u);
    EXPECT_EQ(png[25], 6) << "colour type RGBA";
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[28], 0) << "not interlaced";

    auto icon = kv::shell::decode_png_rgba(png);
    ASSERT_TRUE(icon) << icon.error();
    ASSERT_EQ(icon->width, 64u);
    ASSERT_EQ(icon->height, 64u);
    ASSERT_EQ(icon->rgba.size(), 64u * 64u * 4u);
    int opaque = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t* p = &icon->rgba[(static_cast<std::size_t>(y) * 64 + x) * 4];
            std::array<std::uint8_t, 4> px = {p[0], p[1], p[2], p[3]};
            bool on = expected_opaque(x, y);
            opaque += on;
            auto want = on ? std::array<std::uint8_t, 4>{59, 130, 246, 255} : std::array<std::uint8_t, 4>{0, 0, 0, 0};
            ASSERT_EQ(px, want) << "pixel " << x << "," << y;
        }
    }
    // 48 × 48 = 2304 pixels, less 4 corners × 46 (the table's sum) = 184, leaves 2120.
    EXPECT_EQ(opaque, 2120);
}

TEST(WindowIcon, BrokenPngIsAnError) {
    std::vector<std::uint8_t> bytes(kv::shell::window_icon_png().begin(), kv::shell::window_icon_png().end());
    // Forty bytes keep the signature and the whole header chunk but cut into the chunk that
    // follows.
    bytes.resize(40);
    EXPECT_FALSE(kv::shell::decode_png_rgba(bytes));
    EXPECT_FALSE(kv::shell::decode_png_rgba({}));
}

}  // namespace
