#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>

#include "codec_fixtures.hpp"
#include "generate/file_io.hpp"
#include "generate/image_decode.hpp"
#include "generate/png_pieces.hpp"
#include "support/temp_dir.hpp"

namespace kv::generate {
namespace {

// Noise with runs, so the pieces hold both literals and matches.
std::vector<std::uint8_t> noisy_rows(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : (i % 97 > 50 ? 7 : 200);
    return v;
}

// The image data of a file as zlib would read it: one stream, checksum included.
std::vector<std::uint8_t> idat_of(const std::vector<std::uint8_t>& png) {
    std::vector<std::uint8_t> data;
    for (std::size_t p = 8; p + 12 <= png.size();) {
        const std::uint32_t n = (std::uint32_t{png[p]} << 24) | (png[p + 1] << 16) | (png[p + 2] << 8) | png[p + 3];
        if (std::equal(png.begin() + static_cast<std::ptrdiff_t>(p + 4),
                       png.begin() + static_cast<std::ptrdiff_t>(p + 8), "IDAT")) {
            data.insert(data.end(), png.begin() + static_cast<std::ptrdiff_t>(p + 8),
                        png.begin() + static_cast<std::ptrdiff_t>(p + 8 + n));
        }
        p += 12 + n;
    }
    return data;
}

TEST(PngPieces, FilesDecodeToTheirPixelsAtEveryPieceBoundary) {
    // Heights around the piece size: one row, one piece short and over, several pieces.
    for (PngColour colour : {PngColour::Rgb, PngColour::Rgba}) {
        const std::size_t bpp = colour == PngColour::Rgb ? 3 : 4;
        for (std::uint32_t h : {1u, PNG_PIECE_ROWS - 1, PNG_PIECE_ROWS, PNG_PIECE_ROWS + 1, 5 * PNG_PIECE_ROWS + 7}) {
            const std::uint32_t w = 37;
            const auto pixels = noisy_rows(w * h * bpp, h);
            auto png = encode_png_pieces(pixels, w, h, colour);
            ASSERT_TRUE(png) << png.error();
            // zlib itself checks the joined stream and its combined checksum.
            const std::vector<std::uint8_t> stream = idat_of(*png);
            std::vector<std::uint8_t> raw((w * bpp + 1) * h + 1);
            uLongf raw_size = raw.size();
            ASSERT_EQ(uncompress(raw.data(), &raw_size, stream.data(), stream.size()), Z_OK) << h;
            EXPECT_EQ(raw_size, (w * bpp + 1) * h);
            auto img = decode_image(*png);
            ASSERT_TRUE(img) << img.error();
            ASSERT_EQ(img->height, h);
            for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
                for (std::size_t c = 0; c < bpp; ++c) ASSERT_EQ(img->pixels[i * 4 + c], pixels[i * bpp + c]) << h;
                if (bpp == 3) {
                    ASSERT_EQ(img->pixels[i * 4 + 3], 255);
                }
            }
        }
    }
}

TEST(PngPieces, TheFileDoesNotDependOnWhichThreadMadeWhichPiece) {
    const std::uint32_t w = 61, h = 4 * PNG_PIECE_ROWS + 3;
    const std::size_t stride = std::size_t{w} * 4;
    const auto pixels = noisy_rows(stride * h, 9);
    auto pooled = encode_png_pieces(pixels, w, h, PngColour::Rgba);
    ASSERT_TRUE(pooled) << pooled.error();
    // The same pieces made one by one on this thread, last first.
    const std::uint32_t count = (h + PNG_PIECE_ROWS - 1) / PNG_PIECE_ROWS;
    PieceStore store;
    std::vector<PngPiece> pieces(count);
    for (std::uint32_t k = count; k-- > 0;) {
        const std::uint32_t first = k * PNG_PIECE_ROWS;
        const std::uint8_t* start = pixels.data() + first * stride;
        auto piece = deflate_png_piece(start, std::min(PNG_PIECE_ROWS, h - first), stride, 4, k + 1 == count, store);
        ASSERT_TRUE(piece) << piece.error();
        pieces[k] = *piece;
    }
    auto serial = assemble_png(w, h, PngColour::Rgba, pieces);
    ASSERT_TRUE(serial) << serial.error();
    EXPECT_EQ(*serial, *pooled);
}

// Pillow's RGBA pixels of a file, read by Debian's /usr/bin/python3.
std::vector<std::uint8_t> pillow_rgba(const std::filesystem::path& file) {
    const std::string command =
        "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
        "sys.stdout.buffer.write(im.convert(\"RGBA\").tobytes())' '" +
        file.string() + "'";
    std::vector<std::uint8_t> out;
    FILE* pipe = ::popen(command.c_str(), "r");  // NOLINT(cert-env33-c): a fixed command line
    if (pipe == nullptr) return out;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    return ::pclose(pipe) == 0 ? out : std::vector<std::uint8_t>{};
}

// Files of noise, whose every byte is predicted from its neighbours with all
// their ties and carries, are read back exactly by two decoders apart from
// ours: libspng (which checks the stream's Adler-32) and Pillow.
TEST(PngPieces, FilesOfNoiseDecodeWithLibspngAndPillow) {
    const kv::testing::TempDir dir;
    std::mt19937 rng(21);
    for (const auto& [colour, w, h] : {std::tuple{PngColour::Rgb, 2048u, 1024u}, {PngColour::Rgba, 1021u, 997u}}) {
        const std::size_t bpp = colour == PngColour::Rgb ? 3 : 4;
        std::vector<std::uint8_t> pixels(std::size_t{w} * h * bpp);
        for (auto& b : pixels) b = static_cast<std::uint8_t>(rng());
        auto png = encode_png_pieces(pixels, w, h, colour);
        ASSERT_TRUE(png) << png.error();
        std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) std::copy_n(&pixels[i * bpp], bpp, &rgba[i * 4]);
        EXPECT_TRUE(testing::libspng_rgba(*png) == rgba) << "libspng, " << bpp << " bytes a pixel";
        const std::filesystem::path file = dir / "noise.png";
        ASSERT_TRUE(write_whole_file(file, *png));
        EXPECT_TRUE(pillow_rgba(file) == rgba) << "Pillow, " << bpp << " bytes a pixel";
    }
}

TEST(PngPieces, RefusesMismatchedBuffers) {
    EXPECT_FALSE(encode_png_pieces(std::vector<std::uint8_t>(11), 2, 2, PngColour::Rgb));
    EXPECT_FALSE(encode_png_pieces({}, 0, 0, PngColour::Rgba));
}

}  // namespace
}  // namespace kv::generate
