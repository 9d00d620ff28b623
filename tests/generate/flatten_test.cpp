#include <gtest/gtest.h>

#include "generate/flatten.hpp"
#include "image_fixtures.hpp"

namespace kv::generate {
namespace {

TEST(Flatten, ValuesOfTheF32FormulaWithTruncation) {
    struct Case {
        std::uint8_t c, a, expected;
    };
    const std::vector<Case> cases{
        {0, 128, 126},                   // not 127: the order of operations counts
        {0, 65, 189},                    // the exact value would be 190
        {0, 0, 255},                     // transparent becomes white
        {200, 0, 255},   {37, 255, 37},  // opaque keeps its colour
        {255, 255, 255}, {255, 1, 255},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(flatten_channel(k.c, k.a), k.expected) << int(k.c) << "/" << int(k.a);
    }
}

TEST(Flatten, ImageTableMatchesTheFormulaEverywhere) {
    RgbaImage img(256, 256);
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t c = 0; c < 256; ++c)
            img.set_pixel(
                c, a,
                {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c), 0, static_cast<std::uint8_t>(a)});
    const std::vector<std::uint8_t> rgb = flatten_onto_white(img);
    ASSERT_EQ(rgb.size(), 256u * 256u * 3u);
    for (std::uint32_t a = 0; a < 256; ++a) {
        for (std::uint32_t c = 0; c < 256; ++c) {
            const std::uint8_t* p = rgb.data() + (a * 256 + c) * 3;
            ASSERT_EQ(p[0], flatten_channel(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a)));
            ASSERT_EQ(p[1], flatten_channel(static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(a)));
            ASSERT_EQ(p[2], flatten_channel(0, static_cast<std::uint8_t>(a)));
        }
    }
}

// Rows of every short length, opaque runs broken by one translucent pixel at
// every place: each pixel as the formula gives it, and nothing written past
// the row's last byte.
TEST(Flatten, OpaqueRunsAndTheirEndsAreFlattenedAsAnyPixel) {
    for (std::size_t width = 1; width <= 13; ++width) {
        for (std::size_t odd = 0; odd <= width; ++odd) {  // `width` itself: no translucent pixel
            std::vector<std::uint8_t> rgba(width * 4);
            for (std::size_t x = 0; x < width; ++x) {
                const auto v = static_cast<std::uint8_t>(x * 37 + odd);
                rgba[x * 4] = v;
                rgba[x * 4 + 1] = static_cast<std::uint8_t>(255 - v);
                rgba[x * 4 + 2] = static_cast<std::uint8_t>(v / 2);
                rgba[x * 4 + 3] = x == odd ? 100 : 255;
            }
            std::vector<std::uint8_t> rgb(width * 3 + 1, 0xAB);
            flatten_rgba_to_rgb(rgba.data(), width, rgb.data());
            for (std::size_t i = 0; i < width * 3; ++i) {
                ASSERT_EQ(rgb[i], flatten_channel(rgba[i / 3 * 4 + i % 3], rgba[i / 3 * 4 + 3]))
                    << "width " << width << " translucent at " << odd << " byte " << i;
            }
            EXPECT_EQ(rgb[width * 3], 0xAB) << "width " << width;
        }
    }
}

}  // namespace
}  // namespace kv::generate
