/*
 * Tests how a ProjectState becomes the pretty-printed project file and back. The default record
 * must match a golden text byte for byte, and escapes and nested pairs must print in a fixed
 * shape. The reader must take both the object form and a positional array while refusing duplicate
 * fields, wrong types and loose syntax with exact messages. The save tests run in a temporary
 * folder and check stderr and the folder: bad paths and failed writes leave the old file as it
 * was, an unreadable file is kept as a numbered backup, and permissions survive a replace.
 */
#include "store/project_file.hpp"

#include <gtest/gtest.h>

#include "file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kv::store {
namespace {

using kv::testing::read_file;
using kv::testing::TempDir;
using kv::testing::write_file;

// This golden text pins the field order, the two-space indent, empty containers as {} and [], null
// for an absent logo and the absence of a trailing newline.
constexpr std::string_view DEFAULT_PROJECT_FILE = R"({
  "source_paths": [],
  "locale_sources": {},
  "manual_texts": [],
  "locale_texts": {},
  "primary_color": "#3B82F6",
  "secondary_color": "#FFFFFF",
  "theme_prompt": "",
  "theme_history": [],
  "locale": "en-US",
  "locales": [
    "en-US"
  ],
  "generated_urls": [],
  "output_paths": [],
  "logo_path": null,
  "app_name": "",
  "project_slug": "",
  "ios_bundle_id": "",
  "android_bundle_id": "",
  "platform_type": "ios_android",
  "export_ios": true,
  "export_android": true,
  "ios_targets": [
    true,
    true,
    true,
    true
  ],
  "android_targets": [
    true,
    true
  ],
  "desktop_targets": [
    true,
    true,
    true
  ]
})";

// Parses text that must succeed. On failure the test records the error and continues with an empty
// state, so later checks fail instead of throwing from value().
ProjectState read_ok(std::string_view text) {
    auto state = deserialize_project_state(text);
    EXPECT_TRUE(state.has_value()) << text << " -> " << state.error();
    return state.value_or(ProjectState{});
}

TEST(ProjectFileText, DefaultRecordIsTheGoldenFile) {
    TempDir dir;
    save_project_state(dir.path(), default_project_state());
    const std::string written = read_file(dir / "korvalinth.json");
    EXPECT_EQ(written.size(), 658u);
    EXPECT_EQ(written, DEFAULT_PROJECT_FILE);
    EXPECT_EQ(written.back(), '}');
}

TEST(ProjectFileText, CaptionMapSpansLinesAndPairsAreNestedArrays) {
    ProjectState state = default_project_state();
    // One caption pair in one locale forces the nested layout, while the empty locale_sources must
    // still print inline as {}.
    state.locale_texts["en-US"] = {{"Welcome", "Short description"}};
    state.output_paths = {{"iOS x", "/p/a.png"}};
    const std::string text = serialize_project_state(state).value();
    EXPECT_NE(text.find("  \"locale_sources\": {},\n"), std::string::npos);
    EXPECT_NE(text.find("  \"locale_texts\": {\n"
                        "    \"en-US\": [\n"
                        "      [\n"
                        "        \"Welcome\",\n"
                        "        \"Short description\"\n"
                        "      ]\n"
                        "    ]\n"
                        "  },\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  \"output_paths\": [\n    [\n      \"iOS x\",\n      \"/p/a.png\"\n    ]\n  ],"),
              std::string::npos);
}

TEST(ProjectFileText, Escapes) {
    struct Case {
        std::string title;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"a\nb", R"("a\nb")"},   {std::string("x\x1fy"), R"("x\u001fy")"},
        {"q\"\\", R"("q\"\\")"}, {"\b\t\f\r", R"("\b\t\f\r")"},
        {"é/", "\"é/\""},        {"\x7f", "\"\x7f\""},
    };
    for (const auto& c : cases) {
        ProjectState state = default_project_state();
        state.app_name = c.title;
        const std::string text = serialize_project_state(state).value();
        EXPECT_NE(text.find("\"app_name\": " + c.written + ",\n"), std::string::npos) << c.written;
        EXPECT_EQ(read_ok(text).app_name, c.title);
    }
}

TEST(ProjectFileText, BundleIdIsReadButNeverWritten) {
    // bundle_id is accepted on read and kept in the state, yet serialization leaves it out.
    ProjectState state = read_ok(R"({"bundle_id": "com.company.app"})");
    EXPECT_EQ(state.bundle_id, "com.company.app");
    EXPECT_EQ(serialize_project_state(state).value().find("\"bundle_id\""), std::string::npos);
}

// Every field is moved off its default, including a quote and brackets inside a label, and reading
// the written text must give back an equal state.
TEST(ProjectFileText, FullRecordRoundTrips) {
    ProjectState state = default_project_state();
    state.locale_sources = {{"en-US", {"/a b/1.png", "/c.png"}}, {"fr-FR", {}}};
    state.locale_texts = {{"en-US", {{"T", "S"}, {"", ""}}}};
    state.manual_texts = {{"old", "caption"}};
    state.theme_prompt = "neon";
    state.theme_history = {"neon", "forest"};
    state.locales = {"en-US", "fr-FR"};
    state.generated_urls = {"/localimg/%2Fa.png"};
    state.output_paths = {{"iOS iPhone 6.9\" Display [en-US] #1", "/o/1.png"}};
    // An empty path is present, not absent, so it is written as an empty string rather than null.
    state.logo_path = std::filesystem::path("");
    state.app_name = "App";
    state.project_slug = "app";
    state.ios_bundle_id = "com.a";
    state.android_bundle_id = "com.b";
    state.platform_type = PlatformType::Android;
    state.export_ios = false;
    // Two targets instead of the default list shows that lengths are kept as given.
    state.ios_targets = {false, true};
    const std::string text = serialize_project_state(state).value();
    EXPECT_NE(text.find("\"logo_path\": \"\","), std::string::npos);
    EXPECT_NE(text.find("\"platform_type\": \"android\","), std::string::npos);
    EXPECT_EQ(read_ok(text), state);
}

TEST(ProjectFileReader, EmptyObjectAndEmptyArrayGiveAbsentValues) {
    // Absent fields take their defaults, except the two colors, which read back empty. A
    // positional array with no entries, here wrapped in whitespace, gives the same record.
    ProjectState expected = default_project_state();
    expected.primary_color.clear();
    expected.secondary_color.clear();
    EXPECT_EQ(read_ok("{}"), expected);
    EXPECT_EQ(read_ok(" \t\r\n[] \n"), expected);
}

TEST(ProjectFileReader, AcceptedValues) {
    struct Case {
        std::string text;
        std::function<void(const ProjectState&)> check;
    };
    // Unknown fields are skipped whatever they hold, and platform_type also takes a one-key object
    // whose value is null. A repeated key inside locale_sources keeps the later list. Null leaves
    // logo_path absent, while an empty string gives a present empty path. A top-level array is
    // read by position: its first entry is source_paths, its fifth primary_color and its sixteenth
    // bundle_id.
    const std::vector<Case> cases = {
        {R"({"extra": [{"a": 1}, null], "app_name": "x"})", [](const auto& s) { EXPECT_EQ(s.app_name, "x"); }},
        {R"({"platform_type": {"ios": null}})", [](const auto& s) { EXPECT_EQ(s.platform_type, PlatformType::Ios); }},
        {R"({"platform_type": "desktop"})", [](const auto& s) { EXPECT_EQ(s.platform_type, PlatformType::Desktop); }},
        {R"({"ios_targets": [false]})", [](const auto& s) { EXPECT_EQ(s.ios_targets, std::vector<bool>{false}); }},
        {R"({"locale_sources": {"de": ["/a"], "de": ["/b", "/c"]}})",
         [](const auto& s) {
             ASSERT_EQ(s.locale_sources.size(), 1u);
             EXPECT_EQ(s.locale_sources.at("de"), (std::vector<std::filesystem::path>{"/b", "/c"}));
         }},
        {R"({"logo_path": null})", [](const auto& s) { EXPECT_FALSE(s.logo_path); }},
        {R"({"logo_path": ""})", [](const auto& s) { EXPECT_EQ(s.logo_path, std::filesystem::path()); }},
        {R"([["/legacy.png"]])",
         [](const auto& s) { EXPECT_EQ(s.source_paths, std::vector<std::filesystem::path>{"/legacy.png"}); }},
        {R"([[], {}, [], {}, "#1", "#2", "", [], "x", ["x"], [], [], null, "", "", "legacy.id"])",
         [](const auto& s) {
             EXPECT_EQ(s.bundle_id, "legacy.id");
             EXPECT_EQ(s.primary_color, "#1");
             EXPECT_EQ(s.platform_type, PlatformType::IosAndroid);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c.check(read_ok(c.text));
    }
}

TEST(ProjectFileReader, RejectedTextsWithTheirMessages) {
    struct Case {
        std::string text;
        std::string error;  // empty: any message
    };
    // A field named twice is refused even with equal values, unlike repeated map keys, and
    // variants match case-sensitively. A long unknown variant, whether a string or an object key,
    // is quoted to 300 bytes plus an ellipsis and the remaining count (1000 minus 300 gives 700).
    // Tuples need exactly two entries, and type errors name the value met. Trailing text, trailing
    // commas, stray leading bytes and NUL bytes are refused.
    const std::vector<Case> cases = {
        {R"({"app_name": "a", "app_name": "a"})", "duplicate field `app_name`"},
        {R"({"logo_path": null, "logo_path": null})", "duplicate field `logo_path`"},
        {R"({"bundle_id": "", "bundle_id": ""})", "duplicate field `bundle_id`"},
        {R"({"platform_type": "IOS"})",
         "unknown variant `IOS`, expected one of `desktop`, `ios`, `android`, `ios_android`"},
        {R"({"platform_type": {"ios": 1}})", "invalid type: integer `1`, expected unit"},
        // A cloned file's value is quoted bounded, as a string or as a key.
        {R"({"platform_type": ")" + std::string(1000, 'x') + "\"}",
         "unknown variant `" + std::string(300, 'x') +
             "\u2026 (700 more bytes)`, expected one of `desktop`, `ios`, `android`, `ios_android`"},
        {R"({"platform_type": {")" + std::string(1000, 'y') + "\": null}}",
         "unknown variant `" + std::string(300, 'y') +
             "\u2026 (700 more bytes)`, expected one of `desktop`, `ios`, `android`, `ios_android`"},
        {R"({"manual_texts": [["only"]]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"manual_texts": [[]]})", "invalid length 0, expected a tuple of size 2"},
        {R"({"manual_texts": [["a", "b", "c"]]})", ""},
        {R"({"manual_texts": ["a"]})", R"(invalid type: string "a", expected a tuple of size 2)"},
        {R"({"app_name": null})", "invalid type: null, expected a string"},
        {R"({"export_ios": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"locales": "en-US"})", R"(invalid type: string "en-US", expected a sequence)"},
        {R"({"locale_texts": []})", "invalid type: sequence, expected a map"},
        {R"({"source_paths": [false]})", "invalid type: boolean `false`, expected path string"},
        {R"({"primary_color": 1.5})", "invalid type: floating point `1.5`, expected a string"},
        {"\"text\"", R"(invalid type: string "text", expected struct ProjectState)"},
        {"", ""},
        {"{} x", ""},
        {"{},", ""},
        {"{\"locales\": [\"a\",]}", ""},
        {"\xEF\xBB\xBF{}", ""},
        {std::string{"{}\0", 3}, ""},
        {std::string("{\"app_name\": \"a\"}\0junk", 22), ""},
    };
    for (const auto& c : cases) {
        auto result = deserialize_project_state(c.text);
        ASSERT_FALSE(result.has_value()) << c.text;
        // An empty expected message means any error text will do, so only the failure itself is
        // checked.
        if (!c.error.empty()) {
            EXPECT_EQ(result.error(), c.error) << c.text;
        }
    }
    // Twenty-five entries are more than the positional form has fields, so this array must be
    // refused.
    std::string long_array = "[";
    for (int i = 0; i < 25; ++i) long_array += i ? ",null" : "null";
    EXPECT_FALSE(deserialize_project_state(long_array + "]").has_value());
    // Deep unclosed nesting must come back as an error result.
    EXPECT_FALSE(deserialize_project_state(std::string(10000, '[')).has_value());
}

// Each of the four path fields with ill-formed UTF-8 makes serialization fail. The save then
// prints one fixed line and leaves the existing file's bytes as they were.
TEST(ProjectSave, InvalidUtf8PathReportsAndLeavesTheFile) {
    TempDir dir;
    write_file(dir / "korvalinth.json", "{\"app_name\": \"old\"}");
    for (const auto& set_bad_path : std::vector<std::function<void(ProjectState&)>>{
             [](ProjectState& s) { s.logo_path = std::filesystem::path("/a\xff.png"); },
             [](ProjectState& s) { s.source_paths = {"/b\xc3"}; },
             [](ProjectState& s) { s.locale_sources["en-US"] = {"/\x80"}; },
             [](ProjectState& s) {
                 s.output_paths = {{"l", "/\xfe"}};
             },
         }) {
        ProjectState state = default_project_state();
        set_bad_path(state);
        ::testing::internal::CaptureStderr();
        save_project_state(dir.path(), state);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[Korvalinth] \u26A0\uFE0F  Failed to serialize project state: "
                  "path contains invalid UTF-8 characters\n");
        EXPECT_EQ(read_file(dir / "korvalinth.json"), "{\"app_name\": \"old\"}");
    }
}

TEST(ProjectSave, MissingFolderReportsQuotedPathAndCreatesNothing) {
    TempDir dir;
    const auto missing = dir / "no\"such";
    ::testing::internal::CaptureStderr();
    // The save must not create the missing folder. The message quotes the full file path with its
    // inner quote escaped, followed by the system's error text and code.
    save_project_state(missing, default_project_state());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Korvalinth] \u26A0\uFE0F  Failed to save project state to \"" + dir.path().string() +
                  "/no\\\"such/korvalinth.json\": No such file or directory (os error 2)\n");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(ProjectSave, FailedWriteKeepsTheOldFileWhole) {
    TempDir dir;
    ProjectState old_state = default_project_state();
    old_state.app_name = "Old";
    save_project_state(dir.path(), old_state);
    const std::string before = read_file(dir / "korvalinth.json");

    ProjectState big = old_state;
    big.theme_prompt = std::string(5000, 'x');
    ::testing::internal::CaptureStderr();
    {
        // Under this limit, writing the 5000-byte prompt fails with File too large. The old file
        // must stay identical, and the folder must hold only the project file, so no partial
        // output remains. The braces lift the limit before the file is read back.
        kv::testing::FileSizeLimit limit(1024);
        save_project_state(dir.path(), big);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to save project state to"), std::string::npos) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_EQ(read_file(dir / "korvalinth.json"), before);
    EXPECT_EQ(kv::testing::file_names(dir.path()), std::vector<std::string>{"korvalinth.json"});
}

TEST(ProjectSave, UnparsableFileSurvivesAsBackup) {
    TempDir dir;
    const std::string broken = "{\"app_name\": \"mine\", oops";
    // A project file that does not parse is copied to the first free numbered backup name, and the
    // existing plain .bak stays untouched; then the new text is written.
    write_file(dir / "korvalinth.json", broken);
    write_file(dir / "korvalinth.json.bak", "an older backup");

    ::testing::internal::CaptureStderr();
    save_project_state(dir.path(), default_project_state());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[Korvalinth] \u26A0\uFE0F  Kept the unreadable file \"" + (dir / "korvalinth.json").string() +
                       "\" as \"" + (dir / "korvalinth.json.bak.1").string() + "\" before replacing it\n");
    EXPECT_EQ(read_file(dir / "korvalinth.json.bak.1"), broken);
    EXPECT_EQ(read_file(dir / "korvalinth.json.bak"), "an older backup");
    EXPECT_EQ(read_file(dir / "korvalinth.json"), DEFAULT_PROJECT_FILE);

    // The file is valid now: later saves make no further copies.
    ::testing::internal::CaptureStderr();
    save_project_state(dir.path(), default_project_state());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The three files are the project file, the older backup and the numbered copy.
    EXPECT_EQ(kv::testing::file_names(dir.path()).size(), 3u);
}

TEST(ProjectSave, ReplacedFileKeepsItsPermissions) {
    TempDir dir;
    save_project_state(dir.path(), default_project_state());
    // Mode 0640 is set between saves, and the second save, which replaces the file, must keep it.
    std::filesystem::permissions(dir / "korvalinth.json", std::filesystem::perms(0640));
    save_project_state(dir.path(), default_project_state());
    EXPECT_EQ(std::filesystem::status(dir / "korvalinth.json").permissions(), std::filesystem::perms(0640));
}

}  // namespace
}  // namespace kv::store
