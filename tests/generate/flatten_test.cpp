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

}  // namespace
}  // namespace kv::generate
