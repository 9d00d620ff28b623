/*
 * Runs the whole export on real files in a working directory the fixture provides. Each enabled
 * table row gets one PNG: iOS rows under the screenshots root's language folder, Android rows
 * under a relative output/<language> folder. Results pair each label with its path in table order.
 * The tests cover names, sizes, colour types and pixels, and how a run ends at its first failure.
 * They also cover bad language codes, NUL paths, undecodable input, and entries already lying at
 * an output name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "generate/center_crop.hpp"
#include "generate/export.hpp"
#include "generate/png_encode.hpp"
#include "image_fixtures.hpp"

namespace kv::generate {
namespace {

namespace fs = std::filesystem;
using testing::filled;
using testing::png_facts;
using testing::row_coded;

// value() throws if encoding fails, which fails the test rather than handing empty bytes to the
// export.
std::vector<std::uint8_t> png_of(const RgbaImage& img) {
    return encode_png(img.pixels, img.width, img.height, PngColour::Rgba).value();
}

std::vector<std::string> labels(const std::vector<store::OutputEntry>& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(e.label);
    return out;
}

class Export : public ::testing::Test {
protected:
    testing::InTempWorkingDir cwd_;
    // Android files go to output relative to the working directory, beside this screenshots root.
    fs::path shots_ = cwd_.path() / "project" / "fastlane" / "screenshots" / "ios";
    // Opaque and 129 by 280, smaller than every target, so each row has to scale it up.
    std::vector<std::uint8_t> small_ = png_of(filled(129, 280, {40, 90, 200, 255}));

    ExportResult run(std::size_t index, std::size_t count, const std::string& locale, const std::vector<bool>& ios,
                     const std::vector<bool>& android) {
        return export_to_targets(small_, index, count, locale, shots_, ios, android);
    }
};

// Flags {true,false,true,false} pick iOS rows 0 and 2, and {false,true} picks the feature row.
// With count 1 the Android file takes its bare key. The directory counts show that disabled rows
// leave no file.
TEST_F(Export, WritesTheEnabledRowsInTableOrder) {
    auto r = run(1, 1, "en-US", {true, false, true, false}, {false, true});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ(labels(*r), (std::vector<std::string>{"iOS iPhone 6.9\" Display [en-US] #1",
                                                    "iOS iPhone 6.5\" Display [en-US] #1", "Android Feature"}));
    EXPECT_EQ((*r)[0].path, shots_ / "en-US" / "iPhone 6.9\" Display-01.png");
    EXPECT_EQ((*r)[1].path, shots_ / "en-US" / "iPhone 6.5\" Display-01.png");
    EXPECT_EQ((*r)[2].path, fs::path("output") / "en-US" / "android_feature.png");
    EXPECT_EQ(std::distance(fs::directory_iterator(shots_ / "en-US"), {}), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator("output/en-US"), {}), 1);
}

TEST_F(Export, EmptyFlagListsEnableEverythingAndFilesHaveTheirFormats) {
    auto r = run(1, 1, "en-US", {}, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(labels(*r),
              (std::vector<std::string>{"iOS iPhone 6.9\" Display [en-US] #1", "iOS iPhone 6.7\" Display [en-US] #1",
                                        "iOS iPhone 6.5\" Display [en-US] #1", "iOS iPad Pro (12.9-inch) [en-US] #1",
                                        "Android Phone", "Android Feature"}));
    // PNG colour type 2 is RGB and 6 is RGBA: iOS files are flattened to opaque RGB, while Android
    // files keep their alpha.
    const std::vector<std::tuple<fs::path, std::uint32_t, std::uint32_t, int>> files{
        {shots_ / "en-US" / "iPhone 6.9\" Display-01.png", 1320, 2868, 2},
        {shots_ / "en-US" / "iPhone 6.7\" Display-01.png", 1290, 2796, 2},
        {shots_ / "en-US" / "iPhone 6.5\" Display-01.png", 1242, 2688, 2},
        {shots_ / "en-US" / "iPad Pro (12.9-inch)-01.png", 2048, 2732, 2},
        {"output/en-US/android_phone.png", 1080, 2340, 6},
        {"output/en-US/android_feature.png", 1024, 500, 6},
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [path, w, h, type] = files[i];
        EXPECT_EQ((*r)[i].path, path);
        const auto facts = png_facts(path);
        EXPECT_EQ(facts.width, w) << path;
        EXPECT_EQ(facts.height, h) << path;
        EXPECT_EQ(facts.colour_type, type) << path;
        EXPECT_EQ(facts.bit_depth, 8) << path;
    }
}

// With every row off, output is still made and left empty, while nothing is created under the
// screenshots root.
TEST_F(Export, AllOffWritesNothingButStillCreatesOutput) {
    auto r = run(1, 1, "en-US", std::vector<bool>(4, false), std::vector<bool>(2, false));
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->empty());
    EXPECT_TRUE(fs::is_directory("output"));
    EXPECT_TRUE(fs::is_empty("output"));
    EXPECT_FALSE(fs::exists(shots_));
}

// Index 3 of 5 gives -03 on iOS and a screen_3 prefix on Android. The two languages share file
// names but land in their own folders.
TEST_F(Export, SeveralImagesAndLanguagesGetTheirOwnNames) {
    auto de = run(3, 5, "de-DE", {true, false, false, false}, {true, false});
    auto fr = run(3, 5, "fr-FR", {true, false, false, false}, {true, false});
    ASSERT_TRUE(de) << de.error();
    ASSERT_TRUE(fr) << fr.error();
    EXPECT_EQ(labels(*de),
              (std::vector<std::string>{"iOS iPhone 6.9\" Display [de-DE] #3", "Screen 3 \xE2\x86\x92 Android Phone"}));
    EXPECT_EQ((*de)[0].path, shots_ / "de-DE" / "iPhone 6.9\" Display-03.png");
    EXPECT_EQ((*de)[1].path, fs::path("output/de-DE/screen_3_android_phone.png"));
    EXPECT_EQ((*fr)[1].path, fs::path("output/fr-FR/screen_3_android_phone.png"));
    EXPECT_TRUE(fs::exists("output/de-DE/screen_3_android_phone.png"));
    EXPECT_TRUE(fs::exists("output/fr-FR/screen_3_android_phone.png"));
}

TEST_F(Export, FilesHoldTheExactPixels) {
    // Left half transparent: white in the iOS files, still transparent on Android.
    RgbaImage src = row_coded(1290, 2796);
    // Columns 0 to 399 become fully transparent. The source already has the 6.7-inch size, so the
    // iOS file keeps its 1290 width and pixels map one to one.
    for (std::uint32_t y = 0; y < src.height; ++y)
        for (std::uint32_t x = 0; x < 400; ++x) src.set_pixel(x, y, {0, 0, 0, 0});
    // Takes decoded pixels, skipping the decode step, and enables only the 6.7-inch iOS row and
    // the Android feature row.
    auto r = export_image_to_targets(src, 1, 1, "en-US", shots_, {false, true, false, false}, {false, true});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 2u);

    const RgbaImage ios = testing::decode_file((*r)[0].path);
    ASSERT_EQ(ios.width, 1290u);
    // Every 97th row is sampled: x 10 lies in the transparent strip and turns white, while x 1000
    // keeps its colour with alpha forced to 255.
    for (std::uint32_t y = 0; y < ios.height; y += 97) {
        EXPECT_EQ(ios.pixel(10, y), (Rgba{255, 255, 255, 255}));
        const Rgba s = src.pixel(1000, y);
        EXPECT_EQ(ios.pixel(1000, y), (Rgba{s.r, s.g, s.b, 255}));
    }
    const RgbaImage android = testing::decode_file((*r)[1].path);
    // The Android file equals the resize-and-crop of the source, with transparency left in place.
    EXPECT_EQ(android.pixels, resize_and_center_crop(src, 1024, 500).pixels);
    EXPECT_EQ(android.pixel(5, 250).a, 0);
}

TEST_F(Export, FailuresStopAtTheFirstAndKeepEarlierFiles) {
    // A folder where a file should go fails even for a privileged user.
    fs::create_directories(shots_ / "en-US" / "iPhone 6.5\" Display-01.png");
    auto r = run(1, 1, "en-US", {}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Failed to save " + (shots_ / "en-US" / "iPhone 6.5\" Display-01.png").string() + ": Is a directory");
    EXPECT_TRUE(fs::exists(shots_ / "en-US" / "iPhone 6.9\" Display-01.png"));
    EXPECT_TRUE(fs::exists(shots_ / "en-US" / "iPhone 6.7\" Display-01.png"));
    EXPECT_FALSE(fs::exists(shots_ / "en-US" / "iPad Pro (12.9-inch)-01.png"));

    fs::create_directories("output/en-US/android_phone.png");
    r = run(1, 1, "en-US", std::vector<bool>(4, false), {});
    ASSERT_FALSE(r);
    // Android save errors name only the file, not the full path that the iOS error shows.
    EXPECT_EQ(r.error(), "Failed to save android_phone.png: Is a directory");
}

TEST_F(Export, FolderFailuresNameTheirFolder) {
    fs::create_directories(shots_.parent_path());
    std::ofstream(shots_) << "not a folder";
    auto r = run(1, 1, "en-US", {}, {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to create locale dir: ")) << r.error();

    fs::remove(shots_);
    // Clears any output the first run made so a plain file can take its name. With the root free
    // again, only the output folder can fail.
    fs::remove_all("output");
    std::ofstream("output") << "not a folder";
    r = run(1, 1, "en-US", {}, {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to create output dir: ")) << r.error();
}

TEST_F(Export, LanguageCodesMustBePlainFolderNames) {
    // Bad codes fail even with no iOS row enabled, and nothing is made from them: no escape folder
    // appears, and output exists but stays empty.
    for (std::string bad : {"", ".", "..", "../../escape", "a/b"}) {
        auto r = run(1, 1, bad, {}, {});
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().starts_with("Failed to create locale dir: ")) << r.error();
        r = run(1, 1, bad, std::vector<bool>(4, false), {});
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().starts_with("Failed to create locale dir: ")) << r.error();
    }
    EXPECT_FALSE(fs::exists(cwd_.path() / "escape"));
    EXPECT_FALSE(fs::exists(shots_.parent_path() / "escape"));
    EXPECT_TRUE(fs::is_empty("output"));
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(Export, WhatIsPlantedAtAnOutputNameIsReplacedNeverWrittenThrough) {
    // A cloned project may hold links to files elsewhere, or pipes that would
    // block a writer for ever.
    const fs::path victim = cwd_.path() / "victim.png";
    std::ofstream(victim) << "precious";
    const fs::path ios_dir = shots_ / "en-US";
    const fs::path android_dir = "output/en-US";
    fs::create_directories(ios_dir);
    fs::create_directories(android_dir);
    const std::vector<fs::path> planted{ios_dir / "iPhone 6.9\" Display-01.png",
                                        ios_dir / "iPhone 6.7\" Display-01.png", android_dir / "android_phone.png",
                                        android_dir / "android_feature.png"};
    // Four entries sit at output names: an absolute link to an outside file, a relative link
    // reaching that file from output/en-US, a named pipe, and a link to /dev/null.
    fs::create_symlink(victim, planted[0]);
    fs::create_symlink("../../victim.png", planted[2]);
    ASSERT_EQ(::mkfifo(planted[1].c_str(), 0644), 0);
    fs::create_symlink("/dev/null", planted[3]);

    // The run succeeds, the linked file keeps its text, and each name holds a regular PNG of its
    // own. symlink_status inspects the entry itself, not where a link leads.
    auto r = run(1, 1, "en-US", {}, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(victim), "precious");
    for (const fs::path& p : planted) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
        EXPECT_EQ(png_facts(p).bit_depth, 8) << p;
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(Export, PathsWithANulByteAreRefusedNotCutShort) {
    // "shots\0x" would otherwise create and fill the folder "shots".
    const fs::path cut = cwd_.path() / "shots";
    // Appending to the native string puts a real NUL in the path. The run fails with Invalid
    // argument, and the part before the NUL is never created.
    const fs::path with_nul(cut.native() + std::string("\0x", 2));
    auto r = export_to_targets(small_, 1, 1, "en-US", with_nul, {}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to create locale dir: Invalid argument");
    EXPECT_FALSE(fs::exists(cut));
}

TEST_F(Export, BytesThatAreNoImageWriteNothing) {
    const std::vector<std::uint8_t> junk{'n', 'o', 'p', 'e'};
    // Decoding comes first, so undecodable bytes fail before any folder is made and output never
    // appears.
    auto r = export_to_targets(junk, 1, 1, "en-US", shots_, {}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to decode image: The image format could not be determined");
    EXPECT_FALSE(fs::exists("output"));
}

}  // namespace
}  // namespace kv::generate
