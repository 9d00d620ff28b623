/*
 * Tests for loading a project's state from its folder, where it is read from "korvalinth.json".
 * The tests cover a missing or unreadable file falling back to defaults, locale and target
 * normalisation, moving legacy fields into per-language maps, and per-list size limits with their
 * standard-error reports. Each test writes raw JSON through the fixture's load helper and checks
 * the returned ProjectState. Where it matters, the tests also check whether the file on disk was
 * rewritten or left byte for byte. The locale accessors and slot padding are tested directly on a
 * default state.
 */
#include "store/project_load.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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
    // Writes the text over the project file and loads the folder, so each call within one test
    // replaces the previous file.
    ProjectState load(const std::string& text) {
        write_file(file(), text);
        return load_project_state(dir_.path());
    }
    std::filesystem::path file() const { return dir_ / "korvalinth.json"; }
    TempDir dir_;
};

TEST_F(ProjectLoad, MissingFileGivesNormalisedDefaultsAndCreatesNothing) {
    // Nothing is written first, so the loader sees an empty folder; normalisation still adds an
    // empty "en-US" source list and text list.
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
        // Any of these inputs makes the whole read fail, so the default colour and language come
        // back, and the loader must not rewrite or repair the file.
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
        // "xx" is not in any case's list, so the expected locale is always the first entry of the
        // normalised list: "en-US" is put in front when missing. The match is case-sensitive
        // ("EN-US" does not count) and duplicates ("de", "de") are kept.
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
    // Each target list is brought to a fixed length, four, two and three here. Short lists are
    // padded with true, and long lists are cut from the end.
    EXPECT_EQ(state.ios_targets, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(state.android_targets, (std::vector<bool>{true, true}));
    EXPECT_EQ(state.desktop_targets, (std::vector<bool>{false, false, false}));
}

TEST_F(ProjectLoad, LegacySourcesMoveWithoutEqualPathsAndTheFileIsRewritten) {
    // "/s//a.png" and "/s/./b.png/" name the same files as "/s/a.png" and "/s/b.png", so only two
    // paths survive the move into "en-US".
    ProjectState state = load(R"({"source_paths": ["/s/a.png", "/s//a.png", "/s/b.png", "/s/./b.png/"]})");
    EXPECT_EQ(state.locale_sources.at("en-US"), (Paths{"/s/a.png", "/s/b.png"}));
    EXPECT_TRUE(state.source_paths.empty());
    // The move is saved at once; the rewritten file parses and holds no legacy source list.
    auto on_disk = deserialize_project_state(read_file(file())).value();
    EXPECT_TRUE(on_disk.source_paths.empty());
    EXPECT_EQ(on_disk.locale_sources.at("en-US"), (Paths{"/s/a.png", "/s/b.png"}));
}

TEST_F(ProjectLoad, LegacySourcesAlreadyPresentStillRewriteTheFile) {
    const std::string text = R"({"source_paths": ["/s/a.png"], "locale_sources": {"en-US": ["/s/x.png", "/s/a.png"]}})";
    ProjectState state = load(text);
    // "/s/a.png" is already present, so nothing is added and the existing order stays, yet the
    // file is still rewritten without source_paths.
    EXPECT_EQ(state.locale_sources.at("en-US"), (Paths{"/s/x.png", "/s/a.png"}));
    EXPECT_NE(read_file(file()), text);
    EXPECT_TRUE(deserialize_project_state(read_file(file())).value().source_paths.empty());
}

TEST_F(ProjectLoad, LegacyCaptionsAreCopiedButNotWritten) {
    const std::string text = R"({"manual_texts": [["A", "a"], ["B", "b"]], "locale_texts": {"en-US": []}})";
    ProjectState state = load(text);
    // The legacy captions fill the empty "en-US" list only in memory, and the file text stays
    // identical.
    EXPECT_EQ(state.locale_texts.at("en-US"), (Texts{{"A", "a"}, {"B", "b"}}));
    EXPECT_EQ(state.manual_texts, (Texts{{"A", "a"}, {"B", "b"}}));
    EXPECT_EQ(read_file(file()), text);

    state = load(R"({"manual_texts": [["A", "a"]], "locale_texts": {"en-US": [["K", "k"]]}})");
    // A non-empty "en-US" caption list wins over manual_texts.
    EXPECT_EQ(state.locale_texts.at("en-US"), (Texts{{"K", "k"}}));
}

TEST_F(ProjectLoad, CaptionsArePaddedToTheSources) {
    ProjectState state = load(R"({"locales": ["en-US", "de"],
        "locale_sources": {"en-US": ["/1", "/2", "/3"], "de": ["/1"], "xx": ["/9"]},
        "locale_texts": {"en-US": [["T", "S"]], "de": [["1", ""], ["2", ""], ["3", ""], ["4", ""]]}})");
    // "en-US" has three sources but one caption, so two empty pairs are appended. "de" has four
    // captions for one source and keeps all four.
    EXPECT_EQ(state.locale_texts.at("en-US"), (Texts{{"T", "S"}, {"", ""}, {"", ""}}));
    EXPECT_EQ(state.locale_texts.at("de").size(), 4u);
    EXPECT_FALSE(state.locale_texts.contains("xx"));  // not a project language
    // Sources of a language outside "locales" are kept as read, even though it gets no caption
    // slot.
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
    // Both accessors read without inserting: a missing language yields an empty list and the maps
    // stay unchanged.
    EXPECT_EQ(sources_for_locale(state, "de"), Paths{"/a"});
    EXPECT_EQ(texts_for_locale(state, "de"), (Texts{{"t", "s"}}));
    EXPECT_TRUE(sources_for_locale(state, "fr").empty());
    EXPECT_TRUE(texts_for_locale(state, "fr").empty());
    EXPECT_FALSE(state.locale_sources.contains("fr"));
    EXPECT_FALSE(state.locale_texts.contains("fr"));
}

TEST(LocaleAccessors, EnsureSlotsCreatesPadsAndNeverShortens) {
    ProjectState state = default_project_state();
    // Slots are created even for zero, padded with empty pairs to the requested count, and never
    // cut: "de" keeps five pairs when three are asked for.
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

namespace kv::store {
namespace {

// Builds a JSON array of n strings made of prefix plus index, for example n = 2 and prefix "t"
// give ["t0","t1"].
std::string json_strings(std::size_t n, const std::string& prefix) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + prefix + std::to_string(i) + "\"";
    return out + "]";
}

// Builds a JSON array of n two-string arrays, for example n = 1 and prefix "x" give
// [["x0","/p/0"]].
std::string json_pairs(std::size_t n, const std::string& prefix) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        out += (i ? ",[\"" : "[\"") + prefix + std::to_string(i) + "\",\"/p/" + std::to_string(i) + "\"]";
    }
    return out + "]";
}

// A crafted file's long lists: each is cut to its limit, the first entries
// kept, with one standard-error line naming the list; loading still works.
TEST_F(ProjectLoad, LongListsAreCutToTheirLimits) {
    const ProjectListLimits limits;
    struct Case {
        std::string member;  // the member's JSON
        std::function<std::size_t(const ProjectState&)> kept;
        std::size_t expected;
        std::string line;
    };
    // Every list goes 7 entries past its limit. The expected messages spell out the default
    // limits, so they assume ProjectListLimits is default-constructed.
    const std::size_t over = 7;
    const auto sources_of = [](const char* locale) {
        // at() throws if the loader left no entry for that language, which would fail the case
        // loudly.
        return [locale](const ProjectState& s) { return s.locale_sources.at(locale).size(); };
    };
    std::string many_languages = "{";
    // Builds an object of languages + 7 keys "l0", "l1" and so on, each with one caption pair, to
    // overflow the number of caption languages rather than any one list.
    for (std::size_t i = 0; i < limits.languages + over; ++i) {
        many_languages += (i ? ",\"l" : "\"l") + std::to_string(i) + "\":[[\"t\",\"s\"]]";
    }
    many_languages += "}";
    const std::vector<Case> cases = {
        {"\"locales\":" + json_strings(limits.locales + over, "xx-"),
         [](const ProjectState& s) { return s.locales.size(); }, limits.locales + 1,  // and "en-US" in front
         "dropped 7 of the 1007 entries of locales (at most 1000 are loaded)"},
        {"\"theme_history\":" + json_strings(limits.theme_history + over, "theme "),
         [](const ProjectState& s) { return s.theme_history.size(); }, limits.theme_history,
         "dropped 7 of the 1007 entries of theme_history (at most 1000 are loaded)"},
        {"\"generated_urls\":" + json_strings(limits.outputs + over, "/localimg/"),
         [](const ProjectState& s) { return s.generated_urls.size(); }, limits.outputs,
         "dropped 7 of the 100007 entries of generated_urls (at most 100000 are loaded)"},
        {"\"output_paths\":" + json_pairs(limits.outputs + over, "Android Phone "),
         [](const ProjectState& s) { return s.output_paths.size(); }, limits.outputs,
         "dropped 7 of the 100007 entries of output_paths (at most 100000 are loaded)"},
        {"\"manual_texts\":" + json_pairs(limits.per_language + over, "title "),
         [](const ProjectState& s) { return s.manual_texts.size(); }, limits.per_language,
         "dropped 7 of the 1007 entries of manual_texts (at most 1000 are loaded)"},
        {"\"locale_sources\":{\"en-US\":" + json_strings(limits.per_language + over, "/s/") + "}", sources_of("en-US"),
         limits.per_language, "dropped 7 entries of locale_sources beyond 1000 per language"},
        {"\"locale_texts\":" + many_languages, [](const ProjectState& s) { return s.locale_texts.size(); },
         limits.languages + 1,  // and "en-US", added for the one language listed
         "dropped 7 of the 1007 languages of locale_texts (at most 1000 are loaded)"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const ProjectState state = load("{" + c.member + "}");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.kept(state), c.expected) << c.line;
        // Each case overflows one list, so exactly one report line is expected.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("Project file \"" + file().string() + "\": " + c.line), std::string::npos) << err;
    }
}

TEST_F(ProjectLoad, TheFirstEntriesAreKeptAndAnEntryPastTheLimitStillFailsTheRead) {
    // 1500 valid entries against a limit of 1000 keep "t0" through "t999" in order.
    const ProjectState state = load("{\"theme_history\":" + json_strings(1500, "t") + "}");
    ASSERT_EQ(state.theme_history.size(), 1000u);
    EXPECT_EQ(state.theme_history.front(), "t0");
    EXPECT_EQ(state.theme_history.back(), "t999");

    // An entry of the wrong kind past the limit still makes the file unreadable: the defaults.
    std::string bad = json_strings(1500, "t");
    // Inserts ",1" before the closing bracket, so entry 1501, beyond the kept part, is an integer.
    bad.insert(bad.size() - 1, ",1");
    // The cut does not skip validation of dropped entries: the bad entry fails the whole read, and
    // app_name falls back to the default empty text.
    EXPECT_EQ(load("{\"theme_history\":" + bad + ",\"app_name\":\"a\"}").app_name, "");
    // The same shape with a valid list proves that app_name is read when the list is fine.
    EXPECT_EQ(load("{\"theme_history\":[\"a\"],\"app_name\":\"a\"}").app_name, "a");
}

}  // namespace
}  // namespace kv::store
