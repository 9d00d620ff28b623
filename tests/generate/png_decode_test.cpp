#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec_fixtures.hpp"
#include "generate/image_decode.hpp"
#include "generate/png_decode.hpp"

namespace kv::generate {
namespace {

// Any bytes are valid filtered rows once each row starts with a filter type,
// so random rows reach every filter on every kind of neighbour.
struct Layout {
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t depth;
    std::uint8_t colour;  // PNG colour type
    bool interlaced = false;
};

std::size_t channels(std::uint8_t colour) {
    switch (colour) {
        case 0:
            return 1;
        case 2:
            return 3;
        case 3:
            return 1;
        case 4:
            return 2;
        default:
            return 4;
    }
}

// Rows of each pass (one pass unless interlaced), with their byte lengths.
std::vector<std::size_t> row_lengths(const Layout& l) {
    static constexpr std::array<std::array<std::uint32_t, 4>, 7> ADAM7{
        {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    const std::size_t bits = channels(l.colour) * l.depth;
    std::vector<std::size_t> rows;
    const auto add_pass = [&](std::uint32_t w, std::uint32_t h) {
        if (w == 0) return;
        for (std::uint32_t y = 0; y < h; ++y) rows.push_back((w * bits + 7) / 8);
    };
    if (!l.interlaced) {
        add_pass(l.width, l.height);
        return rows;
    }
    for (const auto& [x0, y0, dx, dy] : ADAM7) {
        add_pass(l.width > x0 ? (l.width - x0 + dx - 1) / dx : 0, l.height > y0 ? (l.height - y0 + dy - 1) / dy : 0);
    }
    return rows;
}

std::vector<std::uint8_t> random_filtered(const Layout& l, std::mt19937& rng) {
    std::vector<std::uint8_t> data;
    for (std::size_t len : row_lengths(l)) {
        data.push_back(static_cast<std::uint8_t>(rng() % 5));
        for (std::size_t i = 0; i < len; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
    }
    return data;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, libdeflate_crc32(0, out.data() + start, data.size() + 4));
}

struct Extra {
    const char* type;
    std::vector<std::uint8_t> data;
};

// The file with its compressed data cut into IDAT chunks of the given sizes
// (the rest in a last one) and extra chunks before the image data.
std::vector<std::uint8_t> png_file(const Layout& l, const std::vector<std::uint8_t>& filtered,
                                   const std::vector<std::size_t>& cuts, const std::vector<Extra>& before = {}) {
    std::vector<std::uint8_t> z(compressBound(filtered.size()));
    uLongf size = z.size();
    EXPECT_EQ(compress2(z.data(), &size, filtered.data(), filtered.size(), 6), Z_OK);
    z.resize(size);
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, l.width);
    put_u32(ihdr, l.height);
    ihdr.insert(ihdr.end(), {l.depth, l.colour, 0, 0, static_cast<std::uint8_t>(l.interlaced ? 1 : 0)});
    put_chunk(out, "IHDR", ihdr);
    for (const Extra& e : before) put_chunk(out, e.type, e.data);
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        const std::size_t n = std::min(cut, z.size() - at);
        put_chunk(out, "IDAT", std::vector<std::uint8_t>(z.begin() + at, z.begin() + at + n));
        at += n;
    }
    put_chunk(out, "IDAT", std::vector<std::uint8_t>(z.begin() + at, z.end()));
    put_chunk(out, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
    put_chunk(out, "IEND", {});
    return out;
}

// `direct`: whether the direct decoder takes the file rather than leaving it to libspng.
void expect_as_libspng(const std::vector<std::uint8_t>& png, const std::string& what, bool direct) {
    RgbaImage scratch;
    EXPECT_EQ(decode_plain_png(png, scratch, nullptr), direct) << what;
    const std::vector<std::uint8_t> expected = testing::libspng_rgba(png);
    ASSERT_FALSE(expected.empty()) << what << ": the fixture itself does not decode";
    auto image = decode_image(png);
    ASSERT_TRUE(image) << what << ": " << image.error();
    ASSERT_EQ(image->pixels.size(), expected.size()) << what;
    EXPECT_EQ(std::memcmp(image->pixels.data(), expected.data(), expected.size()), 0) << what;
}

// RGB rows are widened in place from the end of the buffer: the last rows
// meet the first ones only on small or narrow images, so sizes run from one
// pixel up.
TEST(PngDecode, TrueColourFilesMatchLibspngOnEveryFilter) {
    std::mt19937 rng(5);
    for (std::uint8_t colour : {std::uint8_t{2}, std::uint8_t{6}}) {
        for (const auto& [w, h] : {std::pair{1u, 1u}, {1u, 9u}, {3u, 2u}, {7u, 17u}, {33u, 40u}, {130u, 3u}}) {
            const Layout l{w, h, 8, colour};
            const auto filtered = random_filtered(l, rng);
            const std::string what =
                "colour " + std::to_string(colour) + " " + std::to_string(w) + "x" + std::to_string(h);
            expect_as_libspng(png_file(l, filtered, {}), what + " one IDAT", true);
            // Many chunks, one of them empty, and ancillary chunks on both sides of the data.
            expect_as_libspng(png_file(l, filtered, {1, 0, 5, 17, 2}, {{"pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1}}}),
                              what + " split IDAT", true);
        }
    }
}

TEST(PngDecode, OtherLayoutsStillDecodeAsLibspngDoes) {
    std::mt19937 rng(8);
    struct Case {
        const char* what;
        Layout layout;
        std::vector<Extra> extra;
    };
    std::vector<std::uint8_t> palette(256 * 3);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<Case> cases{
        {"grey", {9, 5, 8, 0}, {}},
        {"grey and alpha", {9, 5, 8, 4}, {}},
        {"palette", {9, 5, 8, 3}, {{"PLTE", palette}}},
        {"16-bit RGBA", {9, 5, 16, 6}, {}},
        {"RGB with a transparent colour", {9, 5, 8, 2}, {{"tRNS", {0, 7, 0, 9, 0, 11}}}},
        {"interlaced RGBA", {19, 21, 8, 6, true}, {}},
        {"interlaced RGB", {3, 2, 8, 2, true}, {}},
    };
    for (const Case& c : cases) {
        expect_as_libspng(png_file(c.layout, random_filtered(c.layout, rng), {3}, c.extra), c.what, false);
    }
}

TEST(PngDecode, RefusesAnUnknownFilterType) {
    std::mt19937 rng(2);
    const Layout l{6, 4, 8, 6};
    auto filtered = random_filtered(l, rng);
    filtered[2 * (6 * 4 + 1)] = 5;  // the third row's type
    auto image = decode_image(png_file(l, filtered, {}));
    ASSERT_FALSE(image);
    EXPECT_FALSE(image.error().empty());
}

}  // namespace
}  // namespace kv::generate
