/*
 * Tests for the settings file under the user's config folder: where it lives, its fixed JSON
 * layout, strict rejection of malformed input, and protection of fal_key with a separate key file.
 * The SettingsFile fixture points XDG_CONFIG_HOME at a temporary folder and restores the
 * environment afterwards. Settings load from there through load_settings and are written through
 * save_settings. Separate tests call deserialize_settings and protect_key/unprotect_key directly.
 */
#include "store/settings.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "file_helpers.hpp"
#include "store/key_protection.hpp"
#include "support/temp_dir.hpp"

namespace kv::store {
namespace {

using kv::testing::read_file;
using kv::testing::TempDir;
using kv::testing::write_file;

// Returns only the permission bits. A failed stat is reported and leaves the zeroed struct, so 0
// comes back.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Points the roaming folder into a temporary folder; FAL_KEY starts unset.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembers only variables that are set, so TearDown can put back exactly the original
        // environment.
        for (const char* name : {"XDG_CONFIG_HOME", "HOME", "FAL_KEY"}) {
            if (const char* value = std::getenv(name)) saved_env_.emplace_back(name, value);
        }
        ::setenv("XDG_CONFIG_HOME", roaming_.path().c_str(), 1);
        ::unsetenv("FAL_KEY");
    }
    void TearDown() override {
        // Unsets all three first, so variables that were unset before the test end up unset again.
        for (const char* name : {"XDG_CONFIG_HOME", "HOME", "FAL_KEY"}) ::unsetenv(name);
        for (const auto& [name, value] : saved_env_) ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::filesystem::path dir() const { return roaming_ / "korvalinth"; }
    std::filesystem::path file() const { return dir() / "settings.json"; }
    // Creates the folder itself, because load_settings may not have run yet to create it.
    Settings load_text(const std::string& text) {
        std::filesystem::create_directories(dir());
        write_file(file(), text);
        return load_settings();
    }

    TempDir roaming_;
    std::vector<std::pair<std::string, std::string>> saved_env_;
};

// The quotes in phone_style exercise escaping, and the "secret" substring lets a test check that
// the key never appears in the saved text.
Settings sample() {
    Settings s;
    s.fal_key = "abc-123:secret";
    s.phone_style = "tablet \"pro\"";
    s.inference_steps = 40;
    s.recent_projects = {"/home/u/App One", "/home/u/b"};
    s.apple_identity = "Apple Distribution: Me (TEAM)";
    s.provisioning_profile = "/p/x.mobileprovision";
    s.ios_short_version = "2.1";
    return s;
}

TEST_F(SettingsFile, PathIsUnderTheRoamingFolderAndCreatesItsFolder) {
    // Asking for the path also creates its folder.
    EXPECT_EQ(settings_path(), file());
    EXPECT_TRUE(std::filesystem::is_directory(dir()));
    EXPECT_EQ(settings_key_path(file()), dir() / "settings.key");
}

TEST_F(SettingsFile, FirstStartTakesFalKeyFromTheEnvironment) {
    ::setenv("FAL_KEY", "from-env", 1);
    Settings s = load_settings();
    Settings expected;
    expected.fal_key = "from-env";
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.phone_style, "modern smartphone");
    EXPECT_EQ(s.inference_steps, 28u);
    EXPECT_EQ(s.ios_short_version, "1.0");
    EXPECT_TRUE(std::filesystem::is_directory(dir()));
    // A first load with no file only reads; it writes no file.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SettingsFile, SavedTextHasTheFixedFormAndTheKeyOnlyProtected) {
    Settings s = sample();
    save_settings(s);
    const std::string text = read_file(file());
    const std::string key_line_start = "{\n  \"fal_key\": \"kvenc1:";
    ASSERT_TRUE(text.starts_with(key_line_start)) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos);
    // Skips past the end of the fal_key line, whose sealed value changes with every save, and
    // compares everything after it exactly.
    const std::string rest = text.substr(text.find("\",\n") + 3);
    EXPECT_EQ(rest,
              "  \"phone_style\": \"tablet \\\"pro\\\"\",\n"
              "  \"inference_steps\": 40,\n"
              "  \"recent_projects\": [\n"
              "    \"/home/u/App One\",\n"
              "    \"/home/u/b\"\n"
              "  ],\n"
              "  \"apple_identity\": \"Apple Distribution: Me (TEAM)\",\n"
              "  \"provisioning_profile\": \"/p/x.mobileprovision\",\n"
              "  \"ios_short_version\": \"2.1\"\n"
              "}");
    EXPECT_EQ(load_settings(), s);
    // Both the settings and the key file are expected to be readable and writable by the owner
    // only.
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_EQ(mode_of(dir() / "settings.key"), 0600u);
    EXPECT_EQ(std::filesystem::file_size(dir() / "settings.key"), 32u);
}

TEST_F(SettingsFile, EmptyKeyAndEmptyListForms) {
    Settings s;
    save_settings(s);
    // An empty key is stored as an empty string with no protection prefix, and an empty list as
    // [].
    EXPECT_EQ(read_file(file()),
              "{\n  \"fal_key\": \"\",\n  \"phone_style\": \"modern smartphone\",\n"
              "  \"inference_steps\": 28,\n  \"recent_projects\": [],\n"
              "  \"apple_identity\": \"\",\n  \"provisioning_profile\": \"\",\n"
              "  \"ios_short_version\": \"1.0\"\n}");
}

TEST_F(SettingsFile, PlainKeyOfAnOlderFileIsReadAndWrittenProtected) {
    Settings s = load_text(R"({"fal_key": "plain-key", "inference_steps": 30})");
    EXPECT_EQ(s.fal_key, "plain-key");
    save_settings(s);
    // Resaving seals a plain key from an older file, while loading it still gives back the same
    // key.
    EXPECT_EQ(read_file(file()).find("plain-key"), std::string::npos);
    EXPECT_EQ(load_settings().fal_key, "plain-key");
}

TEST_F(SettingsFile, ForeignProtectedValueGivesAnEmptyKeyAndKeepsTheRest) {
    save_settings(sample());
    const std::string text = read_file(file());
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"another user's key file", [&] { write_file(dir() / "settings.key", std::string(32, 'k')); }},
        {"no key file", [&] { std::filesystem::remove(dir() / "settings.key"); }},
        {"tampered value",
         [&] {
             std::string changed = text;
             // The first 7 characters are "kvenc1:", so + 10 points three characters into the
             // encoded value. Flipping between 'A' and 'B' always changes that character.
             auto pos = changed.find("kvenc1:") + 10;
             changed[pos] = changed[pos] == 'A' ? 'B' : 'A';
             write_file(file(), changed);
         }},
        {"not base64",
         [&] {
             std::string changed = text;
             // '*' is placed right after the prefix, making the value invalid base64.
             changed.insert(changed.find("kvenc1:") + 7, "*");
             write_file(file(), changed);
         }},
    };
    for (const auto& c : cases) {
        save_settings(sample());
        c.spoil();
        Settings loaded = load_settings();
        Settings expected = sample();
        expected.fal_key.clear();
        // Each spoiled key only empties fal_key, and every other field still loads from the file.
        EXPECT_EQ(loaded, expected) << c.what;
    }
}

TEST_F(SettingsFile, KeyIsKeptAcrossSavesAndEachSealIsFresh) {
    save_settings(sample());
    const std::string key = read_file(dir() / "settings.key");
    const std::string first = read_file(file());
    save_settings(sample());
    // The key file is created once and reused by later saves.
    EXPECT_EQ(read_file(dir() / "settings.key"), key);
    EXPECT_NE(read_file(file()), first);  // a new nonce every time
    EXPECT_EQ(load_settings(), sample());
}

TEST_F(SettingsFile, RejectedFilesLoadAsDefaultsWithTheEnvironmentKey) {
    ::setenv("FAL_KEY", "env", 1);
    // Each text breaks one rule: a required field (fal_key or inference_steps) is missing, a field
    // is duplicated or a name differs in case, or there is a byte-order mark. Others give
    // inference_steps a float, negative, 2^32, string or null value, or carry a non-string list
    // entry, trailing text, invalid UTF-8 or trailing NULs. All of them load as defaults with the
    // environment key.
    const std::vector<std::string> rejected = {
        R"({"fal_key": "k", "recent_projects": ["/a"]})",
        R"({"inference_steps": 20, "recent_projects": ["/a"]})",
        R"({"fal_key": "k", "fal_key": "k", "inference_steps": 20})",
        R"({"Fal_Key": "k", "inference_steps": 20})",
        "\xEF\xBB\xBF{\"fal_key\": \"k\", \"inference_steps\": 20}",
        R"({"fal_key": "k", "inference_steps": 20.0})",
        R"({"fal_key": "k", "inference_steps": 28.0})",
        R"({"fal_key": "k", "inference_steps": -1})",
        R"({"fal_key": "k", "inference_steps": 4294967296})",
        R"({"fal_key": "k", "inference_steps": "28"})",
        R"({"fal_key": "k", "inference_steps": null})",
        R"({"fal_key": null, "inference_steps": 28})",
        R"({"fal_key": "k", "inference_steps": 28, "recent_projects": [1]})",
        R"({"fal_key": "k", "inference_steps": 28} x)",
        "{\"fal_key\": \"k\xff\", \"inference_steps\": 28}",
        std::string("{\"fal_key\": \"k\", \"inference_steps\": 28}\0\0", 41),
    };
    for (const auto& text : rejected) {
        Settings s = load_text(text);
        Settings expected;
        expected.fal_key = "env";
        EXPECT_EQ(s, expected) << text;
    }
}

TEST_F(SettingsFile, UsableFilesLoadAsRead) {
    ::setenv("FAL_KEY", "env", 1);
    struct Case {
        std::string text;
        std::function<void(Settings&)> expect;  // changes to a default record
    };
    // Unknown fields are ignored, 4294967295 is the largest accepted step count, order and empty
    // strings are kept as read, and a positional array of three or seven elements fills fields in
    // declaration order.
    const std::vector<Case> cases = {
        {R"({"fal_key": "", "inference_steps": 28})", [](Settings&) {}},
        {R"({"fal_key": "k", "inference_steps": 100, "extra": {"a": [1]}})",
         [](Settings& s) {
             s.fal_key = "k";
             s.inference_steps = 100;
         }},
        {R"({"fal_key": "k", "inference_steps": 4294967295})",
         [](Settings& s) {
             s.fal_key = "k";
             s.inference_steps = 4294967295u;
         }},
        {R"({"inference_steps": 0, "fal_key": "k", "phone_style": " x ", "ios_short_version": ""})",
         [](Settings& s) {
             s.fal_key = "k";
             s.inference_steps = 0;
             s.phone_style = " x ";
             s.ios_short_version = "";
         }},
        {R"(["k", "style", 12, ["/r"], "id", "prof", "3"])",
         [](Settings& s) { s = {"k", "style", 12, {"/r"}, "id", "prof", "3"}; }},
        {R"(["k", "style", 12])",
         [](Settings& s) {
             s.fal_key = "k";
             s.phone_style = "style";
             s.inference_steps = 12;
         }},
    };
    for (const auto& c : cases) {
        Settings expected;
        c.expect(expected);
        EXPECT_EQ(load_text(c.text), expected) << c.text;
    }
}

TEST(SettingsReader, ErrorTexts) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"inference_steps": 1})", "missing field `fal_key`"},
        {R"({"fal_key": ""})", "missing field `inference_steps`"},
        {"{}", "missing field `fal_key`"},
        {R"({"fal_key": "", "phone_style": "", "phone_style": ""})", "duplicate field `phone_style`"},
        {"[]", "invalid length 0, expected struct Settings with 7 elements"},
        {R"(["k"])", "invalid length 2, expected struct Settings with 7 elements"},
        {R"(["k", "s"])", "invalid length 2, expected struct Settings with 7 elements"},
        {"28", "invalid type: integer `28`, expected struct Settings"},
        {"null", "invalid type: null, expected struct Settings"},
    };
    for (const auto& c : cases) {
        auto result = deserialize_settings(c.text);
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }
    // Eight positional elements are rejected as well.
    EXPECT_FALSE(deserialize_settings(R"(["k", "s", 1, [], "", "", "", ""])").has_value());
}

TEST_F(SettingsFile, RecentProjectsThatAreNotUtf8AreLeftOut) {
    Settings s = sample();
    s.recent_projects = {"/ok/one", std::filesystem::path("/bad/\xff"), "/ok/two"};
    save_settings(s);
    Settings loaded = load_settings();
    // A recent path that is not UTF-8 is dropped on load and the others keep their order; a later
    // save and load still work.
    EXPECT_EQ(loaded.recent_projects, (std::vector<std::filesystem::path>{"/ok/one", "/ok/two"}));
    s.phone_style = "changed";
    save_settings(s);
    EXPECT_EQ(load_settings().phone_style, "changed");
}

TEST_F(SettingsFile, UnparsableFileSurvivesTheNextSaveAsBackup) {
    const std::string mine = R"({"fal_key": "k", "recent_projects": ["/mine"]})";
    // The file lacks inference_steps, so it loads as defaults and the next save treats it as
    // unreadable.
    Settings s = load_text(mine);
    ::testing::internal::CaptureStderr();
    save_settings(s);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Before replacing it, the save writes exactly one warning line and keeps the old text in a
    // ".bak" next to it.
    EXPECT_EQ(err, "[Korvalinth] \u26A0\uFE0F  Kept the unreadable file \"" + file().string() + "\" as \"" +
                       file().string() + ".bak\" before replacing it\n");
    EXPECT_EQ(read_file(dir() / "settings.json.bak"), mine);
    EXPECT_TRUE(deserialize_settings(read_file(file())).has_value());
}

TEST_F(SettingsFile, FailedSaveKeepsTheOldFile) {
    save_settings(sample());
    const std::string before = read_file(file());
    Settings big = sample();
    big.phone_style = std::string(8000, 's');
    EXPECT_FALSE([&] {
        // Caps the size of written files so the 8000-character style cannot be saved; the save
        // must fail without touching the old file or leaving extra files.
        kv::testing::FileSizeLimit limit(4096);
        return save_settings_to(file(), big);
    }());
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(kv::testing::file_names(dir()), (std::vector<std::string>{"settings.json", "settings.key"}));
}

TEST_F(SettingsFile, WithoutXdgConfigHomeTheFileIsUnderHomeConfig) {
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", (roaming_ / "home").c_str(), 1);
    // Without XDG_CONFIG_HOME the folder falls back to HOME/.config and is created there too.
    EXPECT_EQ(settings_path(), roaming_ / "home" / ".config" / "korvalinth" / "settings.json");
    EXPECT_TRUE(std::filesystem::is_directory(roaming_ / "home" / ".config" / "korvalinth"));
}

TEST(KeyProtection, RoundTripAndPlainValues) {
    TempDir dir;
    const auto key_file = dir / "k.key";
    // An empty key is sealed as empty text without creating a key file.
    EXPECT_EQ(protect_key("", key_file).value(), "");
    EXPECT_FALSE(std::filesystem::exists(key_file));  // no key needed for nothing
    const std::vector<std::string> plains = {"a", "fal-0123:abcdef", "ключ ✓", std::string(300, 'z')};
    for (const auto& plain : plains) {
        auto sealed = protect_key(plain, key_file);
        ASSERT_TRUE(sealed.has_value());
        EXPECT_TRUE(sealed->starts_with(PROTECTED_KEY_PREFIX));
        // Only values of at least 8 characters are checked, since a shorter one could appear by
        // chance in the encoded text.
        if (plain.size() >= 8) {
            EXPECT_EQ(sealed->find(plain), std::string::npos);
        }
        EXPECT_EQ(unprotect_key(*sealed, key_file), plain);
    }
    // Values without the prefix pass through unchanged, and a bare prefix yields an empty key.
    EXPECT_EQ(unprotect_key("an old plain key", key_file), "an old plain key");
    EXPECT_EQ(unprotect_key("kvenc1:", key_file), "");
    // Sealing fails when the key file's folder does not exist.
    EXPECT_EQ(protect_key("x", dir / "missing" / "k.key").has_value(), false);
}

TEST(KeyProtection, DamagedKeyFileIsReplaced) {
    TempDir dir;
    const auto key_file = dir / "k.key";
    kv::testing::write_file(key_file, "short");
    auto sealed = protect_key("secret", key_file);
    ASSERT_TRUE(sealed.has_value());
    // A key file of the wrong size is replaced by a new 32-byte one in place, leaving no other
    // files behind.
    EXPECT_EQ(std::filesystem::file_size(key_file), 32u);
    EXPECT_EQ(unprotect_key(*sealed, key_file), "secret");
    EXPECT_EQ(kv::testing::file_names(dir.path()), std::vector<std::string>{"k.key"});
}

}  // namespace
}  // namespace kv::store
