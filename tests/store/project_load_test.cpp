#include "store/project_load.hpp"

#include <gtest/gtest.h>

#include "file_helpers.hpp"
#include "store/project_file.hpp"
#include "support/temp_dir.hpp"

namespace kv::store {
namespace {

using kv::testing::read_file;
using kv::testing::TempDir;
using kv::testing::write_file;
using Paths = std::vector<std::filesystem::path>;
using Texts = std::vector<ScreenshotText>;
using Strings = std::vector<std::string>;

class ProjectLoad : public ::testing::Test {
protected:
    ProjectState load(const std::string& text) {
        write_file(file(), text);
        return load_project_state(dir_.path());
    }
    std::filesystem::path file() const { return dir_ / "korvalinth.json"; }
    TempDir dir_;
};

TEST_F(ProjectLoad, MissingFileGivesNormalisedDefaultsAndCreatesNothing) {
    ProjectState state = load_project_state(dir_.path());
    ProjectState expected = default_project_state();
    expected.locale_sources = {{"en-US", {}}};
    expected.locale_texts = {{"en-US", {}}};
    EXPECT_EQ(state, expected);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ProjectLoad, BrokenFilesGiveDefaultsAndStayUnchanged) {
    const std::vector<std::string> broken = {
        "\xEF\xBB\xBF{}",                                // byte-order mark
        "{\"app_name\": \"a\xff\"}",                     // not UTF-8
        "{\"app_name\": 1}",                             // wrong kind
        "{\"locales\": [], \"locales\": []}",            // duplicate field
        std::string("{\"app_name\": \"a\"}\0\0\0", 20),  // zero-filled tail
    };
    for (const auto& text : broken) {
        ProjectState state = load(text);
        EXPECT_EQ(state.primary_color, "#3B82F6") << text;
        EXPECT_EQ(state.locales, Strings{"en-US"});
        EXPECT_EQ(read_file(file()), text);
    }
}

TEST_F(ProjectLoad, Languages) {
    struct Case {
        std::string locales;
        Strings expected;
        std::string locale;
    };
    const std::vector<Case> cases = {
        {"[]", {"en-US"}, "en-US"},
        {R"(["fr-FR"])", {"en-US", "fr-FR"}, "en-US"},
        {R"(["fr-FR", "en-US"])", {"fr-FR", "en-US"}, "fr-FR"},
        {R"(["EN-US"])", {"en-US", "EN-US"}, "en-US"},
        {R"(["de", "de"])", {"en-US", "de", "de"}, "en-US"},
    };
    for (const auto& c : cases) {
        ProjectState state = load(R"({"locale": "xx", "locales": )" + c.locales + "}");
        EXPECT_EQ(state.locales, c.expected) << c.locales;
        EXPECT_EQ(state.locale, c.locale) << c.locales;
        for (const auto& locale : c.expected) {
            EXPECT_TRUE(state.locale_sources.contains(locale)) << locale;
            EXPECT_TRUE(state.locale_texts.contains(locale)) << locale;
        }
    }
}

TEST_F(ProjectLoad, TargetListsAreResized) {
    ProjectState state = load(R"({"ios_targets": [false], "android_targets": [],
        "desktop_targets": [false, false, false, false, false]})");
    EXPECT_EQ(state.ios_targets, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(state.android_targets, (std::vector<bool>{true, true}));
    EXPECT_EQ(state.desktop_targets, (std::vector<bool>{false, false, false}));
}

TEST_F(ProjectLoad, LegacySourcesMoveWithoutEqualPathsAndTheFileIsRewritten) {
    ProjectState state = load(R"({"source_paths": ["/s/a.png", "/s//a.png", "/s/b.png", "/s/./b.png/"]})");
    EXPECT_EQ(state.locale_sources.at("en-US"), (Paths{"/s/a.png", "/s/b.png"}));
    EXPECT_TRUE(state.source_paths.empty());
    auto on_disk = deserialize_project_state(read_file(file())).value();
    EXPECT_TRUE(on_disk.source_paths.empty());
    EXPECT_EQ(on_disk.locale_sources.at("en-US"), (Paths{"/s/a.png", "/s/b.png"}));
}

TEST_F(ProjectLoad, LegacySourcesAlreadyPresentStillRewriteTheFile) {
    const std::string text = R"({"source_paths": ["/s/a.png"], "locale_sources": {"en-US": ["/s/x.png", "/s/a.png"]}})";
    ProjectState state = load(text);
    EXPECT_EQ(state.locale_sources.at("en-US"), (Paths{"/s/x.png", "/s/a.png"}));
    EXPECT_NE(read_file(file()), text);
    EXPECT_TRUE(deserialize_project_state(read_file(file())).value().source_paths.empty());
}

TEST_F(ProjectLoad, LegacyCaptionsAreCopiedButNotWritten) {
    const std::string text = R"({"manual_texts": [["A", "a"], ["B", "b"]], "locale_texts": {"en-US": []}})";
    ProjectState state = load(text);
    EXPECT_EQ(state.locale_texts.at("en-US"), (Texts{{"A", "a"}, {"B", "b"}}));
    EXPECT_EQ(state.manual_texts, (Texts{{"A", "a"}, {"B", "b"}}));
    EXPECT_EQ(read_file(file()), text);

    state = load(R"({"manual_texts": [["A", "a"]], "locale_texts": {"en-US": [["K", "k"]]}})");
    EXPECT_EQ(state.locale_texts.at("en-US"), (Texts{{"K", "k"}}));
}

TEST_F(ProjectLoad, CaptionsArePaddedToTheSources) {
    ProjectState state = load(R"({"locales": ["en-US", "de"],
        "locale_sources": {"en-US": ["/1", "/2", "/3"], "de": ["/1"], "xx": ["/9"]},
        "locale_texts": {"en-US": [["T", "S"]], "de": [["1", ""], ["2", ""], ["3", ""], ["4", ""]]}})");
    EXPECT_EQ(state.locale_texts.at("en-US"), (Texts{{"T", "S"}, {"", ""}, {"", ""}}));
    EXPECT_EQ(state.locale_texts.at("de").size(), 4u);
    EXPECT_FALSE(state.locale_texts.contains("xx"));  // not a project language
    EXPECT_EQ(state.locale_sources.at("xx"), Paths{"/9"});
}

TEST_F(ProjectLoad, LegacyBundleIdFillsOnlyEmptySides) {
    struct Case {
        std::string ios, android;
        std::string expected_ios, expected_android;
    };
    const std::vector<Case> cases = {
        {"", "set.android", "com.legacy", "set.android"},
        {"set.ios", "", "set.ios", "com.legacy"},
        {" ", "", " ", "com.legacy"},
        {"", "", "com.legacy", "com.legacy"},
    };
    for (const auto& c : cases) {
        ProjectState state = load(R"({"bundle_id": "com.legacy", "ios_bundle_id": ")" + c.ios +
                                  R"(", "android_bundle_id": ")" + c.android + "\"}");
        EXPECT_EQ(state.ios_bundle_id, c.expected_ios);
        EXPECT_EQ(state.android_bundle_id, c.expected_android);
        EXPECT_EQ(state.bundle_id, "com.legacy");
    }
}

TEST(LocaleAccessors, MissingLanguageGivesEmptyListsWithoutAddingIt) {
    ProjectState state = default_project_state();
    state.locale_sources["de"] = {"/a"};
    state.locale_texts["de"] = {{"t", "s"}};
    EXPECT_EQ(sources_for_locale(state, "de"), Paths{"/a"});
    EXPECT_EQ(texts_for_locale(state, "de"), (Texts{{"t", "s"}}));
    EXPECT_TRUE(sources_for_locale(state, "fr").empty());
    EXPECT_TRUE(texts_for_locale(state, "fr").empty());
    EXPECT_FALSE(state.locale_sources.contains("fr"));
    EXPECT_FALSE(state.locale_texts.contains("fr"));
}

TEST(LocaleAccessors, EnsureSlotsCreatesPadsAndNeverShortens) {
    ProjectState state = default_project_state();
    ensure_locale_text_slots(state, "fr", 0);
    EXPECT_EQ(state.locale_texts.at("fr"), Texts{});
    ensure_locale_text_slots(state, "fr", 2);
    EXPECT_EQ(state.locale_texts.at("fr"), (Texts{{"", ""}, {"", ""}}));
    state.locale_texts["de"] = Texts(5, {"x", "y"});
    ensure_locale_text_slots(state, "de", 3);
    EXPECT_EQ(state.locale_texts.at("de"), Texts(5, {"x", "y"}));
}

}  // namespace
}  // namespace kv::store
