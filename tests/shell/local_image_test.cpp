/*
 * Checks how local images are reached by address. local_image_address and local_image_path_of
 * round-trip the given paths, and decoding keeps bad escapes literally but gives an empty path for
 * a wrong prefix or bytes that don't decode. The content type follows a case-sensitive extension.
 * read_local_image_file answers 200 with type and cross-origin headers for a regular, readable
 * file whose bytes the program's decoders accept, and 404 with no headers or body in every other
 * case here. The fixture makes a fresh temporary directory for each test and removes it
 * afterwards.
 */
#include "shell/local_image.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "generate/codec_fixtures.hpp"
#include "generate/png_encode.hpp"
#include "platform/local_image_address.hpp"

namespace fs = std::filesystem;

namespace {

TEST(LocalImageAddress, RoundTripsUnicodePaths) {
    const std::vector<std::string> paths = {
        "/home/u/Fotos/Se\xC3\xB1or \xC3\x9C"
        "ber/\xE6\x97\xA5\xE6\x9C\xAC.png",
        "/a/%41/100%.jpg",
        "relative/\xF0\x9F\x98\x80 x.webp",
    };
    for (const auto& p : paths) {
        std::string address = kv::platform::local_image_address(p);
        // The address resolves both with the scheme and host in front and as a bare path.
        EXPECT_EQ(kv::local_image_path_of("korvalinth://app" + address), p);
        EXPECT_EQ(kv::local_image_path_of(address), p);
    }
}

TEST(LocalImagePath, DecodesLeniently) {
    struct Case {
        std::string uri;
        std::string path;
    };
    // Malformed escapes stay literal: in "a%%41" the first '%' is followed by "%4", not two hex
    // digits, so it is kept and "%41" becomes A. '+' is not read as a space, and query and
    // fragment are not part of the path. A result that is not valid UTF-8, as with %FF or a lone
    // %C3, gives the empty path. So does any address that does not start with lowercase /localimg/
    // followed by a segment.
    const std::vector<Case> cases = {
        {"/localimg/C%3a%5cShots%5ca%20b.png", "C:\\Shots\\a b.png"},
        {"/localimg/%2Ftmp%2Fa.png?v=2", "/tmp/a.png"},
        {"korvalinth://app/localimg/%2Ftmp%2Fa.png?v=2#x", "/tmp/a.png"},
        {"/localimg/a%zzb", "a%zzb"},
        {"/localimg/a%4", "a%4"},
        {"/localimg/a%", "a%"},
        {"/localimg/a%4zb", "a%4zb"},
        {"/localimg/a%%41", "a%A"},
        {"/localimg/a+b", "a+b"},
        {"/localimg/%FF", ""},
        {"/localimg/%C3", ""},
        {"/LOCALIMG/%2Ftmp%2Fa.png", ""},
        {"/localimg", ""},
        {"/other/%2Ftmp%2Fa.png", ""},
        {"/x/localimg/%2Ftmp", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::local_image_path_of(c.uri), c.path) << c.uri;
}

TEST(LocalImageContentType, ByCaseSensitiveExtension) {
    struct Case {
        std::string path;
        std::string type;
    };
    // Only a lowercase jpg, jpeg or webp extension on the last path component changes the type,
    // and only the last dot counts, so photo.tar.jpeg is a JPEG. Everything else falls back to
    // image/png, including a name that is only an extension and a trailing dot.
    const std::vector<Case> cases = {
        {"/a/photo.jpg", "image/jpeg"},      {"/a/photo.jpeg", "image/jpeg"}, {"/a/photo.webp", "image/webp"},
        {"/a/photo.png", "image/png"},       {"/a/photo.JPG", "image/png"},   {"/a/photo.WEBP", "image/png"},
        {"/a/photo", "image/png"},           {"/a/.jpg", "image/png"},        {"/a.jpg/photo", "image/png"},
        {"/a/photo.tar.jpeg", "image/jpeg"}, {"/a/photo.", "image/png"},      {"photo.jpg", "image/jpeg"},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::local_image_content_type(c.path), c.type) << c.path;
}

// A 3 by 2 RGBA image with every byte 90.
std::string small_png() {
    const std::vector<std::uint8_t> rgba(3 * 2 * 4, 90);
    const auto png = kv::generate::encode_png(rgba, 3, 2, kv::generate::PngColour::Rgba).value();
    return {png.begin(), png.end()};
}

std::string small_jpeg() {
    // A 16 by 8 progressive JPEG with a single scan, small enough to be accepted.
    const auto jpeg = kv::generate::testing::progressive_scan_bomb(16, 8, 1);
    return {jpeg.begin(), jpeg.end()};
}

class LocalImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kv-localimg-XXXXXX").string();
        // mkdtemp replaces the X's in place, which is why the string's own buffer is passed in.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) {
        auto p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    fs::path dir_;
};

TEST_F(LocalImageFiles, FoundAnswersBytesWithHeadersInOrder) {
    const std::string bytes = small_png();
    std::string path = write("a b.png", bytes);
    // The name holds a space and the address a query, so encoding, decoding and query removal are
    // checked together before the file is read.
    auto r = kv::read_local_image_file(kv::local_image_path_of(kv::platform::local_image_address(path) + "?v=2"));
    EXPECT_EQ(r.status, 200);
    using H = std::vector<std::pair<std::string, std::string>>;
    // The headers come in this order, and the cross-origin header allows any page origin.
    EXPECT_EQ(r.headers, (H{{"Content-Type", "image/png"}, {"Access-Control-Allow-Origin", "*"}}));
    EXPECT_EQ(r.body, bytes);

    auto jpeg = kv::read_local_image_file(write("photo.jpeg", small_jpeg()));
    EXPECT_EQ(jpeg.headers.at(0).second, "image/jpeg");
    EXPECT_EQ(jpeg.body, small_jpeg());
    // An uppercase extension still finds the file; only its type falls back to PNG.
    auto upper = kv::read_local_image_file(write("photo.JPG", small_jpeg()));
    EXPECT_EQ(upper.headers.at(0).second, "image/png");
}

// What the page would decode itself is refused before it gets there: a file
// larger than any source (never read: this one is sparse), an image our
// decoder refuses, and bytes that are no image of ours at all.
TEST_F(LocalImageFiles, OnlyImagesTheProgramWouldDecodeAreFound) {
    const std::string huge = (dir_ / "huge.png").string();
    {
        std::ofstream out(huge, std::ios::binary);
        out << small_png();
    }
    // Growing the file leaves a hole, so it measures 1 GiB without taking that much disk; the
    // reader has to refuse it by its size.
    fs::resize_file(huge, std::uintmax_t{1} << 30);
    auto bomb = kv::generate::testing::progressive_scan_bomb(2000, 2000, 300);
    const std::string png = small_png();
    std::vector<std::uint8_t> too_wide(png.begin(), png.end());
    const std::size_t ihdr = kv::generate::testing::png_chunk(too_wide, "IHDR");
    too_wide[ihdr + 10] = 0x80;  // width 32771, past the decoding limit
    // The CRC is recomputed so that the file fails only on its width, not on a damaged chunk.
    kv::generate::testing::fix_png_crc(too_wide, ihdr);
    // The same scans behind bytes that a reader skips with a warning: a
    // comment, then a stray byte or a stuffed zero, before the second scan.
    const auto hidden_bomb = [&bomb](std::vector<std::uint8_t> stray) {
        // A comment segment whose length of 3 counts its own two length bytes plus the 'x'.
        std::vector<std::uint8_t> bytes{0xFF, 0xFE, 0x00, 0x03, 'x'};
        bytes.insert(bytes.end(), stray.begin(), stray.end());
        std::vector<std::uint8_t> out = bomb;
        int scans = 0;
        for (std::size_t i = 0; i + 1 < out.size(); ++i) {
            // Inserts before the second start-of-scan marker and leaves the first scan intact.
            if (out[i] == 0xFF && out[i + 1] == 0xDA && ++scans == 2) {
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin(), bytes.end());
                break;
            }
        }
        return std::string(out.begin(), out.end());
    };
    // The cut PNG keeps its 8-byte signature and four more bytes, and the GIF literal states its
    // length because it contains NUL bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a sparse file of 1 GiB", huge},
        {"a progressive JPEG of endless scans", write("bomb.jpg", std::string(bomb.begin(), bomb.end()))},
        {"endless scans behind a stray byte", write("stray.jpg", hidden_bomb({0x00}))},
        {"endless scans behind a stuffed zero", write("stuffed.jpg", hidden_bomb({0xFF, 0x00}))},
        {"a PNG wider than the decoding limit", write("wide.png", std::string(too_wide.begin(), too_wide.end()))},
        {"a PNG cut after its signature", write("cut.png", png.substr(0, 12))},
        {"text", write("notes.png", "just some text")},
        {"a GIF", write("anim.png", std::string("GIF89a\x01\x00\x01\x00", 10))},
    };
    for (const auto& [what, path] : cases) {
        auto r = kv::read_local_image_file(path);
        EXPECT_EQ(r.status, 404) << what;
        EXPECT_TRUE(r.body.empty()) << what;
    }
    // The same scans, fewer of them: an ordinary progressive JPEG.
    auto grey = kv::generate::testing::progressive_scan_bomb(64, 64, 3);
    EXPECT_EQ(kv::read_local_image_file(write("grey.jpg", std::string(grey.begin(), grey.end()))).status, 200);
}

TEST_F(LocalImageFiles, EmptyFileIsFoundWithEmptyBody) {
    // An empty file counts as found and is typed by its name, unlike the text file above.
    auto r = kv::read_local_image_file(write("empty.webp", ""));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.at(0).second, "image/webp");
    EXPECT_TRUE(r.body.empty());
}

TEST_F(LocalImageFiles, AnythingButARegularFileIsNotFound) {
    // Reading a FIFO with no writer would block and /dev/zero never ends, so the test would hang
    // if either were read.
    auto fifo = (dir_ / "pipe.png").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder.png");
    auto unreadable = write("secret.png", small_png());
    ::chmod(unreadable.c_str(), 0);
    // The decoded %00 would shorten the path to cut.png if it were handed to the system as a C
    // string; the 404 shows the real file is not reached that way. A wrong prefix and a failed
    // decode both give the empty path.
    const std::vector<std::string> paths = {
        (dir_ / "missing.png").string(),
        (dir_ / "folder.png").string(),
        fifo,
        "/dev/zero",
        "",
        kv::local_image_path_of("/localimg/%FF"),
        kv::local_image_path_of("/elsewhere/" + kv::platform::percent_encode_path(write("real.png", small_png()))),
        kv::local_image_path_of("/localimg/" + kv::platform::percent_encode_path(write("cut.png", small_png())) +
                                "%00.txt"),
    };
    for (const auto& p : paths) {
        auto r = kv::read_local_image_file(p);
        EXPECT_EQ(r.status, 404) << p;
        EXPECT_TRUE(r.headers.empty()) << p;
        EXPECT_TRUE(r.body.empty()) << p;
    }
    // Root reads any file regardless of mode; only check when the mode holds.
    if (::geteuid() != 0) {
        EXPECT_EQ(kv::read_local_image_file(unreadable).status, 404);
    }
}

}  // namespace
