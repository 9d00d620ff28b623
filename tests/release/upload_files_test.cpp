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

TEST(PlayFiles, ALanguageTakesItsOwnFolderElseWhatBelongsToNoLanguageByLabel) {
    const std::vector<store::OutputEntry> candidates = {
        {"Screen 1 → Android Phone", "/p/de-DE/phone1.png"},
        {"Screen 2 → Android Phone", "/p/shared/phone2.png"},
        {"Android Feature", "/p/shared/feature.png"},
        {"Android Feature", "/p/fr-FR/feature.png"},
    };
    const std::vector<std::string> locales = {"de-DE", "fr-FR", "en-US"};
    auto de = select_play_files(candidates, "de-DE", locales);
    EXPECT_THAT(de.phone, ElementsAre("/p/de-DE/phone1.png"));
    EXPECT_THAT(de.feature, IsEmpty());
    auto fr = select_play_files(candidates, "fr-FR", locales);
    EXPECT_THAT(fr.phone, IsEmpty());
    EXPECT_THAT(fr.feature, ElementsAre("/p/fr-FR/feature.png"));
    // Nothing of its own: what is in no listed language's folder, by label.
    auto en = select_play_files(candidates, "en-US", locales);
    EXPECT_THAT(en.phone, ElementsAre("/p/shared/phone2.png"));
    EXPECT_THAT(en.feature, ElementsAre("/p/shared/feature.png"));
    EXPECT_FALSE(is_phone_screenshot_for_locale("de", candidates[0]));
    EXPECT_TRUE(is_phone_screenshot_for_locale("de-DE", candidates[0]));
    EXPECT_FALSE(is_feature_graphic_for_locale("de-DE", candidates[0]));
}

// Language codes that also occur in project folders and file names.
TEST(PlayFiles, OnlyTheFolderNamedAfterTheLanguageCounts) {
    struct Case {
        std::string name;
        std::string project;  // the output folder is <project>/output
        std::vector<std::string> locales;
        std::string locale;
        std::vector<std::string> phone;  // file names under <project>/output
        std::vector<std::string> feature;
    };
    const std::vector<Case> cases = {
        {"hi inside philharmonic",
         "/srv/philharmonic/app",
         {"en-US", "hi"},
         "hi",
         {"hi/screen_1_android_phone.png"},
         {"hi/screen_1_android_feature.png"}},
        {"en-US beside it",
         "/srv/philharmonic/app",
         {"en-US", "hi"},
         "en-US",
         {"en-US/screen_1_android_phone.png"},
         {"en-US/screen_1_android_feature.png"}},
        {"tr inside Tracker",
         "/home/ana/Tracker",
         {"en-US", "tr"},
         "tr",
         {"tr/screen_1_android_phone.png"},
         {"tr/screen_1_android_feature.png"}},
        {"ur inside /usr and arthur",
         "/usr/local/arthur",
         {"en-US", "ur"},
         "ur",
         {"ur/screen_1_android_phone.png"},
         {"ur/screen_1_android_feature.png"}},
        // Every Android file name holds "android", and so "id".
        {"id in every name",
         "/work/app",
         {"en-US", "id"},
         "id",
         {"id/screen_1_android_phone.png"},
         {"id/screen_1_android_feature.png"}},
        {"id in relative paths",
         "relative",
         {"en-US", "id"},
         "id",
         {"id/screen_1_android_phone.png"},
         {"id/screen_1_android_feature.png"}},
        // A language without a folder takes only what belongs to no listed language.
        {"fr without a folder",
         "/srv/philharmonic/app",
         {"en-US", "hi", "tr", "ur", "id", "fr"},
         "fr",
         {"android_phone.png"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = c.project == "relative" ? fs::path("output") : fs::path(c.project) / "output";
        std::vector<store::OutputEntry> candidates;
        for (const std::string folder : {"en-US", "hi", "tr", "ur", "id"}) {
            candidates.push_back({"Screen 1 → Android Phone", out / folder / "screen_1_android_phone.png"});
            candidates.push_back({"Screen 1 → Android Feature", out / folder / "screen_1_android_feature.png"});
        }
        candidates.push_back({"Android Phone", out / "android_phone.png"});  // written before language folders
        auto files = select_play_files(candidates, c.locale, c.locales);
        std::vector<fs::path> phone, feature;
        for (const auto& name : c.phone) phone.push_back(out / name);
        for (const auto& name : c.feature) feature.push_back(out / name);
        EXPECT_EQ(files.phone, phone);
        EXPECT_EQ(files.feature, feature);
    }
}

}  // namespace
}  // namespace kv::release
