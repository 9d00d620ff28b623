// Which files each upload picks: saved outputs first, the fallback folder's
// sort and filters, and the Google Play language rules.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "release/upload_files.hpp"
#include "support/temp_dir.hpp"

namespace kv::release {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string L69 = "iPhone 6.9\" Display";
const std::string LPAD = "iPad Pro (12.9-inch)";

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

struct Folder {
    testing::TempDir dir;
    fs::path ios = dir / "fastlane" / "screenshots" / "ios";
    fs::path file(const std::string& locale, const std::string& name, bool create = true) {
        fs::path p = ios / locale / name;
        if (create) touch(p);
        return p;
    }
};

TEST(AppStoreFiles, SavedOutputsFirstAndTheFallbackOnlyWithoutThem) {
    Folder f;
    const auto saved = f.file("en-US", L69 + "-01.png");
    f.file("en-US", L69 + "-02.png");  // in the folder too, but a saved output exists
    const auto gone = f.file("en-US", LPAD + "-07.png", false);
    const auto fb2 = f.file("en-US", LPAD + "-02.png");
    const auto fb1 = f.file("en-US", LPAD + "-01.png");
    f.file("en-US", LPAD + "-01.PNG");
    f.file("en-US", LPAD + "-03.png.bak");
    f.file("en-US", "x" + LPAD + "-04.png");
    fs::create_directories(f.ios / "en-US" / (LPAD + "-05.png"));  // a folder passes the name test
    const std::vector<store::OutputEntry> outputs = {
        {"iOS " + L69 + " [en-US] #1", saved},
        {"iOS " + LPAD + " [en-US] #7", gone},
    };
    EXPECT_THAT(select_app_store_files(outputs, f.ios, L69, "en-US"), ElementsAre(saved));
    EXPECT_THAT(select_app_store_files(outputs, f.ios, LPAD, "en-US"),
                ElementsAre(fb1, fb2, f.ios / "en-US" / (LPAD + "-05.png")));
    EXPECT_THAT(select_app_store_files(outputs, f.ios, "iPhone 6.5\" Display", "en-US"), IsEmpty());
    EXPECT_THAT(select_app_store_files(outputs, f.ios, LPAD, "fr-FR"), IsEmpty()) << "no folder";
}

TEST(AppStoreFiles, LabelsMatchBySubstring) {
    Folder f;
    const auto us = f.file("en-US", L69 + "-01.png");
    const auto en = f.file("en", L69 + "-01.png");
    const std::vector<store::OutputEntry> outputs = {{"iOS " + L69 + " [en-US] #1", us},
                                                     {"iOS " + L69 + " [en] #1", en}};
    EXPECT_THAT(collect_app_store_upload_files(outputs, L69, "en"), ElementsAre(us, en));
    EXPECT_THAT(collect_app_store_upload_files(outputs, L69, "en-US"), ElementsAre(us));
    EXPECT_THAT(collect_app_store_upload_files(outputs, "iPhone 6.9", "EN-us"), IsEmpty());
}

TEST(AppStoreFiles, DisplayTypeNameRule) {
    struct Case {
        std::string name;
        bool kept;
    };
    const std::vector<Case> cases = {
        {LPAD + "-01.png", true},
        {LPAD + ".png", true},
        {LPAD + "-01.PNG", false},
        {LPAD + "-01.png ", false},
        {"a" + LPAD + "-01.png", false},
        {LPAD + "-\xff.png", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_display_type_png(fs::path("/f") / c.name, LPAD), c.kept) << c.name;
    }
    EXPECT_FALSE(is_display_type_png(fs::path("/f/" + LPAD + "-01.png/"), LPAD)) << "no file name";
}

TEST(AppStoreFiles, NamesShownAndAPathWithANulNeverExists) {
    EXPECT_EQ(display_file_name("/x/a\xff"
                                "b.png"),
              "a\xEF\xBF\xBD"
              "b.png");
    EXPECT_EQ(display_file_name("/x/"), "");
    Folder f;
    const auto real = f.file("en-US", L69 + "-01.png");
    std::string with_nul = real.string() + std::string(1, '\0') + "ignored";
    const std::vector<store::OutputEntry> outputs = {{"iOS " + L69 + " [en-US] #1", fs::path(with_nul)}};
    EXPECT_THAT(collect_app_store_upload_files(outputs, L69, "en-US"), IsEmpty());
}

TEST(PlayFiles, CandidatesAreAndroidEntriesThatExist) {
    testing::TempDir dir;
    const auto phone = dir / "output" / "android_phone.png";
    const auto feature = dir / "output" / "android_feature.png";
    touch(phone);
    touch(feature);
    fs::create_directories(dir / "folder");
    const std::vector<store::OutputEntry> outputs = {
        {"Android Phone", phone},
        {"iOS " + L69 + " [en-US] #1", phone},
        {"Screen 2 → Android Feature", feature},
        {"Android Phone", dir / "missing.png"},
        {"Android Phone", dir / "folder"},
        {"Android Phone", phone},
        {"android phone", phone},
    };
    const auto kept = collect_play_upload_files(outputs);
    std::vector<fs::path> paths;
    paths.reserve(kept.size());
    for (const auto& e : kept) paths.push_back(e.path);
    EXPECT_THAT(paths, ElementsAre(phone, feature, dir / "folder", phone));
}

TEST(PlayFiles, ALanguageTakesItsOwnPathsElseEverythingByLabel) {
    const std::vector<store::OutputEntry> candidates = {
        {"Screen 1 → Android Phone", "/p/de-DE/phone1.png"},
        {"Screen 2 → Android Phone", "/p/shared/phone2.png"},
        {"Android Feature", "/p/shared/feature.png"},
        {"Android Feature", "/p/fr-FR/feature.png"},
    };
    auto de = select_play_files(candidates, "de-DE");
    EXPECT_THAT(de.phone, ElementsAre("/p/de-DE/phone1.png"));
    EXPECT_THAT(de.feature, IsEmpty());
    auto fr = select_play_files(candidates, "fr-FR");
    EXPECT_THAT(fr.phone, IsEmpty());
    EXPECT_THAT(fr.feature, ElementsAre("/p/fr-FR/feature.png"));
    auto en = select_play_files(candidates, "en-US");
    EXPECT_THAT(en.phone, ElementsAre("/p/de-DE/phone1.png", "/p/shared/phone2.png"));
    EXPECT_THAT(en.feature, ElementsAre("/p/shared/feature.png", "/p/fr-FR/feature.png"));
    EXPECT_TRUE(is_phone_screenshot_for_locale("de", candidates[0]));
    EXPECT_FALSE(is_feature_graphic_for_locale("de-DE", candidates[0]));
}

}  // namespace
}  // namespace kv::release
