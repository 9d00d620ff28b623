/*
 * Tests that save_logo_as_icon writes a project's logo image to assets/icon.png as an 8-bit RGB
 * PNG, and how it fails. Each test makes a throwaway folder with TempDir, writes the logo bytes
 * with write_text, and calls save_logo_as_icon with the logo path and the project root. It then
 * checks either the file at icon_path or the returned error text. The cases cover alpha handling,
 * a missing folder or source, content that will not decode, the extension choosing the decoder,
 * and a symlink already standing at the icon path.
 */
#include "release/build_logo.hpp"

#include <gtest/gtest.h>

#include "build_stub_project.hpp"
#include "generate/codec_fixtures.hpp"
#include "generate/image_decode.hpp"
#include "generate/png_encode.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace kv::release {
namespace {

using stubs::read_text;
using stubs::write_text;
using testing::TempDir;

// A 2x1 RGBA logo: an opaque red pixel and a fully transparent one whose
// stored colour is (10, 20, 30).
std::vector<std::uint8_t> logo_with_alpha() {
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 10, 20, 30, 0};
    // value() unwraps the encoder's result, so the fixture relies on two RGBA pixels always
    // encoding.
    return generate::encode_png(rgba, 2, 1, generate::PngColour::Rgba).value();
}

TEST(BuildLogo, AlphaIsDroppedNotBlended) {
    TempDir dir;
    const auto bytes = logo_with_alpha();
    write_text(dir / "logo.png", std::string(bytes.begin(), bytes.end()));
    std::filesystem::create_directory(dir / "assets");
    // icon_path only computes where the icon goes; nothing is written until save_logo_as_icon
    // runs.
    const auto icon = icon_path(dir.path());
    EXPECT_EQ(icon, dir / "assets/icon.png");

    ASSERT_TRUE(save_logo_as_icon(dir / "logo.png", dir.path()));
    const std::string png = read_text(icon);
    // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type,
    // then width and height of 4 bytes each, so bit depth sits at offset 24 and colour type at 25.
    // With the 13 data bytes and a 4-byte CRC, 8 + 8 + 13 + 4 = 33 bytes must be present before
    // these indexes mean anything.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 2) << "colour type RGB, no alpha channel";
    auto decoded = generate::decode_image(std::vector<std::uint8_t>(png.begin(), png.end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixel(0, 0), (generate::Rgba{255, 0, 0, 255}));
    // The transparent pixel keeps its stored colour (10, 20, 30) and comes back with alpha 255,
    // because the saved file has no alpha channel; blending would have changed the colour.
    EXPECT_EQ(decoded->pixel(1, 0), (generate::Rgba{10, 20, 30, 255}));
}

TEST(BuildLogo, Failures) {
    TempDir dir;
    const auto bytes = logo_with_alpha();
    write_text(dir / "logo.png", std::string(bytes.begin(), bytes.end()));
    write_text(dir / "broken.png", "not an image");

    // Without the assets folder: an error, and the folder is not made.
    auto no_folder = save_logo_as_icon(dir / "logo.png", dir.path());
    // With no assets folder the call fails with the operating system's not-found text, and the
    // last check proves it does not create the folder itself.
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(dir / "assets"));

    std::filesystem::create_directory(dir / "assets");
    // Once the folder exists, a source file that is not there gives the same not-found text.
    auto missing = save_logo_as_icon(dir / "gone.png", dir.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    // Text that is not an image, and a folder passed as the logo, both fail as well.
    EXPECT_FALSE(save_logo_as_icon(dir / "broken.png", dir.path()));
    EXPECT_FALSE(save_logo_as_icon(dir.path(), dir.path()));
    // None of the three failures leaves an icon behind.
    EXPECT_FALSE(std::filesystem::exists(icon_path(dir.path())));
}

// The decoder is chosen by the file name's extension, not by the content.
TEST(BuildLogo, TheExtensionNamesTheFormat) {
    const auto png_bytes = logo_with_alpha();
    generate::RgbaImage red(2, 1);
    // Only the byte that at() points to is set for each pixel; nothing else in the image is
    // touched.
    for (std::uint32_t x = 0; x < 2; ++x) *red.at(x, 0) = 255;
    const auto jpeg_bytes = generate::testing::jpeg_of(red, false);
    const std::string png(png_bytes.begin(), png_bytes.end());
    const std::string jpeg(jpeg_bytes.begin(), jpeg_bytes.end());
    const std::string unknown(generate::UNKNOWN_IMAGE_FORMAT);
    struct Case {
        const char* name;
        // A reference is enough here because png and jpeg outlive the cases array.
        const std::string& bytes;
        std::string error;  // empty: it is saved
    };
    // Extensions match without regard to case, jpg and jpeg both mean JPEG, and only the last
    // extension counts, so logo.png.txt is unknown. Content of the wrong kind fails in the decoder
    // the name chose.
    const Case cases[] = {
        {"logo.png", png, ""},
        {"LOGO.PNG", png, ""},
        {"logo.jpg", jpeg, ""},
        {"logo.JPEG", jpeg, ""},
        {"logo.jpg", png, "Not a JPEG file: starts with 0x89 0x50"},
        {"logo.png", jpeg, "invalid signature"},
        {"logo", png, unknown},
        {"logo.gif", png, unknown},
        {"logo.png.txt", png, unknown},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder, so an icon saved by an earlier case cannot satisfy the
        // existence check.
        TempDir dir;
        std::filesystem::create_directory(dir / "assets");
        write_text(dir / c.name, c.bytes);
        const auto saved = save_logo_as_icon(dir / c.name, dir.path());
        // Success maps to an empty string, so one comparison covers both saved and failing cases.
        EXPECT_EQ(saved ? "" : saved.error(), c.error) << c.name;
        // The icon exists exactly when no error is expected.
        EXPECT_EQ(std::filesystem::exists(icon_path(dir.path())), c.error.empty()) << c.name;
    }
}

// A link planted at assets/icon.png is replaced; the file it named is untouched.
TEST(BuildLogo, PlantedLinkIsReplaced) {
    TempDir dir;
    const auto bytes = logo_with_alpha();
    write_text(dir / "logo.png", std::string(bytes.begin(), bytes.end()));
    write_text(dir / "outside/precious.txt", "keep");
    std::filesystem::create_directory(dir / "assets");
    std::filesystem::create_symlink(dir / "outside/precious.txt", icon_path(dir.path()));
    ASSERT_TRUE(save_logo_as_icon(dir / "logo.png", dir.path()));
    // After the save, the icon path holds a regular file, not a link.
    EXPECT_FALSE(std::filesystem::is_symlink(icon_path(dir.path())));
    // The linked file keeps its text, so the write did not go through the link.
    EXPECT_EQ(read_text(dir / "outside/precious.txt"), "keep");
}

}  // namespace
}  // namespace kv::release
