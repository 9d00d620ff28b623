/*
 * Tests the image codec. It round-trips `encode_png` through `decode_image` for every filter at
 * several compression levels, checks the row-progress callback of `decode_image_into`, and decodes
 * baseline, progressive, subsampled, CMYK and YCCK JPEGs into RGBA. It also checks the exact error
 * strings for damaged, oversized or unrecognised inputs. The JPEG inputs come from the codec
 * fixtures, and PNG inputs come from the encoder or from a hand-built header.
 */
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <array>

#include <random>
#include <utility>

#include "codec_fixtures.hpp"
#include "generate/image_decode.hpp"
#include "generate/png_encode.hpp"
#include "image_fixtures.hpp"

namespace kv::generate {
namespace {

// Fixed seeds make every run identical, and `rng() % 7 * 40` limits each byte to seven levels (0,
// 40, …, 240).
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
                // The options are the compression level and the row filter, so each filter is also
                // tried uncompressed at level 0.
                auto png = encode_png(pixels, w, h, colour, {level, f});
                ASSERT_TRUE(png) << png.error();
                auto img = decode_image(*png);
                ASSERT_TRUE(img) << img.error();
                ASSERT_EQ(img->width, w);
                ASSERT_EQ(img->height, h);
                for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
                    for (std::size_t c = 0; c < bpp; ++c) {
                        // Decoded pixels are always four bytes wide, whatever the source layout,
                        // so source index i*bpp+c maps to decoded index i*4+c.
                        ASSERT_EQ(img->pixels[i * 4 + c], pixels[i * bpp + c]) << int(f) << " " << i;
                    }
                    if (bpp == 3) {
                        // RGB input decodes with an opaque alpha of 255.
                        ASSERT_EQ(img->pixels[i * 4 + 3], 255);
                    }
                }
            }
        }
    }
}

TEST(PngCodec, RejectsMismatchedBuffers) {
    // A 2×2 RGB image needs 12 bytes, so 11 is refused. A zero-sized image is refused too.
    EXPECT_FALSE(encode_png(std::vector<std::uint8_t>(11), 2, 2, PngColour::Rgb));
    EXPECT_FALSE(encode_png({}, 0, 0, PngColour::Rgba));
}

TEST(ImageDecode, RowsAreReportedFinishedTopToBottom) {
    const std::uint32_t w = 23, h = 101;
    RgbaImage image(w, h);
    // Each byte is its own index mod 251. A row is 92 bytes, and 251 is prime, so for these 101
    // rows every row starts at a different value and a misplaced row would show.
    for (auto& b : image.pixels) b = static_cast<std::uint8_t>(&b - image.pixels.data()) % 251;
    const std::vector<std::uint8_t> png = encode_png(image.pixels, w, h, PngColour::Rgba).value();
    // JPEG is lossy, so its expected pixels are its own full decode rather than the source image.
    const std::vector<std::uint8_t> jpeg = testing::jpeg_of(image, false);
    const RgbaImage jpeg_pixels = decode_image(jpeg).value();
    for (const auto& [bytes, expected] : {std::pair{&png, &std::as_const(image)}, std::pair{&jpeg, &jpeg_pixels}}) {
        RgbaImage out;
        std::vector<std::uint32_t> reports;
        const auto rows = [&](const RgbaImage& decoding, std::uint32_t done) {
            // The callback receives the image being filled, not a copy, so partial rows are read
            // in place.
            EXPECT_EQ(&decoding, &out);
            ASSERT_EQ(decoding.width, w);
            // Every row reported finished already holds its final pixels.
            const std::size_t bytes_done = std::size_t{done} * w * 4;
            EXPECT_TRUE(std::equal(decoding.pixels.begin(),
                                   decoding.pixels.begin() + static_cast<std::ptrdiff_t>(bytes_done),
                                   expected->pixels.begin()))
                << done;
            reports.push_back(done);
        };
        ASSERT_TRUE(decode_image_into(*bytes, out, rows));
        // Progress must start at 0 (before any row is finished), end at the full height and never
        // go backwards.
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.front(), 0u);
        EXPECT_EQ(reports.back(), h);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(out.pixels, expected->pixels);
    }
}

TEST(ImageDecode, JpegByContentBaselineAndProgressive) {
    // A 33×17 image is not a whole number of 8-pixel blocks, so edge blocks are partial. The
    // tolerance of 3 allows for lossy rounding.
    const RgbaImage red = testing::filled(33, 17, {200, 0, 0, 255});
    for (bool progressive : {false, true}) {
        for (bool subsampled : {false, true}) {
            auto img = decode_image(testing::jpeg_of(red, progressive, subsampled));
            ASSERT_TRUE(img) << img.error();
            EXPECT_EQ(img->width, 33u);
            EXPECT_EQ(img->height, 17u);
            const Rgba p = img->pixel(10, 10);
            EXPECT_NEAR(p.r, 200, 3);
            EXPECT_NEAR(p.g, 0, 3);
            EXPECT_EQ(p.a, 255);
        }
    }
    // The hand-made progressive file with one AC scan is an ordinary flat grey image.
    auto grey = decode_image(testing::progressive_scan_bomb(61, 17, 1));
    ASSERT_TRUE(grey) << grey.error();
    EXPECT_EQ(grey->width, 61u);
    EXPECT_EQ(grey->height, 17u);
    // (60, 16) is the bottom-right pixel, so the flat grey must reach the very last row and
    // column.
    EXPECT_EQ(grey->pixel(60, 16), (Rgba{128, 128, 128, 255}));
}

// Adobe's CMYK files store the inks inverted (255: no ink). A file without
// its marker is read the same way, as the page's decoder (which shows its
// thumbnail) and libjpeg-turbo's own tools read it. YCCK files always carry
// the marker.
TEST(ImageDecode, CmykAndYcckJpegToRgba) {
    struct Stripe {
        std::array<std::uint8_t, 4> inverted;  // C, M, Y, K as Adobe stores them
        Rgba expected;
    };
    // Each channel is the inverted ink times the inverted black over 255: 200*200/255=157,
    // 100*200/255=78 and 50*200/255=39.
    const std::vector<Stripe> stripes = {
        {{255, 0, 0, 255}, {255, 0, 0, 255}},          // magenta and yellow ink: red
        {{0, 255, 0, 255}, {0, 255, 0, 255}},          // green
        {{0, 0, 255, 255}, {0, 0, 255, 255}},          // blue
        {{255, 255, 255, 128}, {128, 128, 128, 255}},  // half black
        {{200, 100, 50, 200}, {157, 78, 39, 255}},    {{255, 255, 255, 255}, {255, 255, 255, 255}},  // no ink at all
    };
    constexpr std::uint32_t STRIPE = 8;  // one block wide: each block is flat
    // Six stripes of 8 give a width of 48.
    const auto width = static_cast<std::uint32_t>(stripes.size()) * STRIPE;
    constexpr std::uint32_t HEIGHT = 8;
    struct Case {
        const char* name;
        J_COLOR_SPACE stored;
        bool adobe;
    };
    for (const Case c : {Case{"Adobe CMYK", JCS_CMYK, true}, Case{"Adobe YCCK", JCS_YCCK, true},
                         Case{"CMYK without the marker", JCS_CMYK, false}}) {
        std::vector<std::uint8_t> cmyk;
        for (std::uint32_t y = 0; y < HEIGHT; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                // Each pixel gets its stripe's four stored bytes, interleaved in C, M, Y, K order.
                for (std::uint8_t v : stripes[x / STRIPE].inverted) cmyk.push_back(v);
            }
        }
        auto img = decode_image(testing::cmyk_jpeg_of(width, HEIGHT, cmyk, c.stored, c.adobe));
        ASSERT_TRUE(img) << c.name << ": " << img.error();
        ASSERT_EQ(img->width, width);
        for (std::size_t i = 0; i < stripes.size(); ++i) {
            // Sampling at column 3 and row 4 of each stripe's block keeps away from the stripe
            // borders.
            const Rgba p = img->pixel(static_cast<std::uint32_t>(i) * STRIPE + 3, 4);
            const Rgba e = stripes[i].expected;
            EXPECT_NEAR(p.r, e.r, 3) << c.name << " stripe " << i;
            EXPECT_NEAR(p.g, e.g, 3) << c.name << " stripe " << i;
            EXPECT_NEAR(p.b, e.b, 3) << c.name << " stripe " << i;
            EXPECT_EQ(p.a, 255) << c.name << " stripe " << i;
        }
    }
}

// Full-range random bytes from a fixed seed, so damaged-file tests start from the same image each
// run.
RgbaImage noise_image(std::uint32_t w, std::uint32_t h) {
    RgbaImage img(w, h);
    std::mt19937 rng(5);
    for (auto& b : img.pixels) b = static_cast<std::uint8_t>(rng());
    return img;
}

TEST(ImageDecode, RefusesDamagedJpegInsteadOfMakingUpPixels) {
    const std::vector<std::uint8_t> baseline = testing::jpeg_of(noise_image(64, 64), false);
    const std::vector<std::uint8_t> progressive = testing::jpeg_of(noise_image(64, 64), true);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    const std::vector<Case> cases{
        // Today's decoders fill the missing lower half with grey and say so in a warning.
        {"cut in half",
         {baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(baseline.size() / 2)},
         "Premature end of JPEG file"},
        {"progressive cut short",
         {progressive.begin(), progressive.begin() + static_cast<std::ptrdiff_t>(progressive.size() * 3 / 4)},
         "Premature end of JPEG file"},
        {"last scan repeated", testing::with_last_scan_repeated(progressive, 3),
         "Inconsistent progression sequence for component 0 coefficient 1"},
        // Valid, warning-free and small, but of endless scans.
        {"more scans than the limit", testing::progressive_scan_bomb(16, 16, 100),
         "The JPEG file has more than 100 scans"},
        {"scan bomb", testing::progressive_scan_bomb(8192, 8192, 3000),
         "The JPEG file's scans exceed the decoding limit"},
    };
    for (const Case& c : cases) {
        auto img = decode_image(c.bytes);
        EXPECT_FALSE(img) << c.what;
        // The error is read only on failure, because `img` holds no error when it succeeds.
        if (!img) {
            EXPECT_EQ(img.error(), c.error) << c.what;
        }
    }
    // Right at the scan limit is fine.
    EXPECT_TRUE(decode_image(testing::progressive_scan_bomb(16, 16, 99)));
}

TEST(ImageDecode, RefusesPngWithWrongChecksums) {
    const RgbaImage image = noise_image(40, 30);
    const std::vector<std::uint8_t> png = encode_png(image.pixels, 40, 30, PngColour::Rgba).value();
    ASSERT_TRUE(decode_image(png));
    // `png_chunk` gives the offset of the chunk's length field, so its data starts 8 bytes later
    // (4 for length, 4 for type) and its CRC follows right after the data.
    const std::size_t idat = testing::png_chunk(png, "IDAT");
    const std::uint32_t length = testing::png_chunk_length(png, idat);

    std::vector<std::uint8_t> bad_adler = png;
    bad_adler[idat + 8 + length - 1] ^= 0x01;  // last byte of the zlib stream's checksum
    // Recomputing the CRC leaves the Adler-32 of the zlib stream as the only wrong checksum.
    testing::fix_png_crc(bad_adler, idat);
    std::vector<std::uint8_t> bad_crc = png;
    // This flips a bit in the first CRC byte, leaving the data intact.
    bad_crc[idat + 8 + length] ^= 0x80;
    std::vector<std::uint8_t> bad_pixel = png;
    // This flips a bit in the middle of the compressed data without fixing the CRC.
    bad_pixel[idat + 8 + length / 2] ^= 0x10;
    // The file ends halfway through the IDAT data, with no CRC or later chunks.
    const std::vector<std::uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(idat + 8 + length / 2));
    for (const auto& [what, bytes] :
         {std::pair{"adler32", bad_adler}, {"crc", bad_crc}, {"pixel data", bad_pixel}, {"cut short", cut}}) {
        auto img = decode_image(bytes);
        EXPECT_FALSE(img) << what;
    }
}

// A PNG whose header announces a huge image; its data is never read.
std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h) {
    // The 8-byte signature is followed by the IHDR length of 13 and the chunk type.
    std::vector<std::uint8_t> b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    // Bit depth 8, colour type 6 (RGBA), then zero compression, filter and interlace methods.
    for (std::uint8_t v : {8, 6, 0, 0, 0}) b.push_back(v);
    // The CRC covers the type and data, 4+13=17 bytes starting at offset 12. No chunk follows, so
    // every header built here lacks image data.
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
    // Two bytes that match no known signature give this exact message.
    EXPECT_EQ(decode_image(std::vector<std::uint8_t>{'h', 'i'}).error(), "The image format could not be determined");
}

}  // namespace
}  // namespace kv::generate
