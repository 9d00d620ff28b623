#include <gtest/gtest.h>
#include <libdeflate.h>
#include <turbojpeg.h>

#include <random>

#include "generate/image_decode.hpp"
#include "generate/png_encode.hpp"
#include "image_fixtures.hpp"

namespace kv::generate {
namespace {

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng() % 7 * 40);  // some repetition
    return v;
}

TEST(PngCodec, EveryFilterRoundTripsRgbAndRgba) {
    const std::uint32_t w = 45, h = 17;
    for (PngColour colour : {PngColour::Rgb, PngColour::Rgba}) {
        const std::size_t bpp = colour == PngColour::Rgb ? 3 : 4;
        const auto pixels = random_bytes(w * h * bpp, 3);
        for (PngFilter f : {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Paeth, PngFilter::Adaptive}) {
            for (int level : {0, 1, 6}) {
                auto png = encode_png(pixels, w, h, colour, {level, f});
                ASSERT_TRUE(png) << png.error();
                auto img = decode_image(*png);
                ASSERT_TRUE(img) << img.error();
                ASSERT_EQ(img->width, w);
                ASSERT_EQ(img->height, h);
                for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
                    for (std::size_t c = 0; c < bpp; ++c) {
                        ASSERT_EQ(img->pixels[i * 4 + c], pixels[i * bpp + c]) << int(f) << " " << i;
                    }
                    if (bpp == 3) {
                        ASSERT_EQ(img->pixels[i * 4 + 3], 255);
                    }
                }
            }
        }
    }
}

TEST(PngCodec, RejectsMismatchedBuffers) {
    EXPECT_FALSE(encode_png(std::vector<std::uint8_t>(11), 2, 2, PngColour::Rgb));
    EXPECT_FALSE(encode_png({}, 0, 0, PngColour::Rgba));
}

TEST(ImageDecode, JpegByContent) {
    const std::uint32_t w = 32, h = 24;
    std::vector<std::uint8_t> rgb(w * h * 3, 0);
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200;
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0), 0);
    std::vector<std::uint8_t> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    auto img = decode_image(bytes);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, w);
    EXPECT_EQ(img->height, h);
    const Rgba p = img->pixel(10, 10);
    EXPECT_NEAR(p.r, 200, 3);
    EXPECT_NEAR(p.g, 0, 3);
    EXPECT_EQ(p.a, 255);
}

// A PNG whose header announces a huge image; its data is never read.
std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    for (std::uint8_t v : {8, 6, 0, 0, 0}) b.push_back(v);
    const std::uint32_t crc = libdeflate_crc32(0, b.data() + 12, 17);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(crc >> s));
    return b;
}

TEST(ImageDecode, RefusesWhatItCannotOrMustNotDecode) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases{
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"truncated png", png_header_only(10, 10)},
        {"huge png", png_header_only(16385, 10)},
        {"too many pixels", png_header_only(16000, 16000)},
        {"jpeg magic only", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto img = decode_image(c.bytes);
        ASSERT_FALSE(img) << c.what;
        EXPECT_FALSE(img.error().empty()) << c.what;
    }
    EXPECT_EQ(decode_image(std::vector<std::uint8_t>{'h', 'i'}).error(), "The image format could not be determined");
}

}  // namespace
}  // namespace kv::generate
