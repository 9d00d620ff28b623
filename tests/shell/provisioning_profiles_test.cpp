// Installed provisioning profiles from a profiles folder under a temporary HOME.

#include "shell/provisioning_profiles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kv::shell::profile_sort_less;

// What a signed profile looks like: binary container bytes around a plist.
std::string profile_bytes(const std::string& name_entry) {
    // The fixed-length prefix and suffix are non-text bytes around the plist, so the reader has to
    // find the Name entry inside binary data. The AppIDName entry comes first with its own string,
    // so a reader that took the first string after any key would return "Other" instead of the
    // name.
    return std::string("0\x82\x1f\x9a\x06\t*\x86H\x86\xf7\r\x01\x07\x02\xa0", 16) +
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>AppIDName</key>\n\t<string>Other</string>\n" +
           name_entry + "\t<key>TeamName</key>\n\t<string>Team</string>\n</dict>\n</plist>\n" +
           std::string("\xa0\x82\x03\xff\xfe", 5);
}

// Passing an empty string to profile_bytes instead of this helper gives a profile with no Name key
// at all.
std::string name_entry(const std::string& name) { return "\t<key>Name</key>\n\t<string>" + name + "</string>\n"; }

// Members initialise in declaration order. home must come before env, because env points HOME at
// home.path(), and folder is built from home. SetUp then creates the profiles folder where
// list_provisioning_profiles looks under that HOME.
struct Profiles : ::testing::Test {
    kv::testing::TempDir home;
    kv::testing::ScopedEnv env{"HOME", home.path().c_str()};
    fs::path folder = home / "Library" / "MobileDevice" / "Provisioning Profiles";

    void SetUp() override { fs::create_directories(folder); }
    // The ofstream is a temporary that closes at the end of the statement, so the bytes are on
    // disk before the path is returned and read.
    fs::path add(const std::string& file, const std::string& bytes) const {
        std::ofstream(folder / file, std::ios::binary) << bytes;
        return folder / file;
    }
    // Only the names, in the order list_provisioning_profiles returns them, so the tests can
    // compare order as well as content.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : kv::shell::list_provisioning_profiles()) out.push_back(p.name);
        return out;
    }
};

// The name is the Name string trimmed of Unicode white space (no-break and ideographic spaces
// included). A name that is only blanks stays empty. A missing key, a missing string or an
// unclosed string falls back to the file name without ".mobileprovision", so "a.b.mobileprovision"
// gives "a.b". Entities are not decoded.
TEST_F(Profiles, NamesFromTheProfileOrItsFile) {
    const struct {
        const char* file;
        std::string bytes;
        const char* name;
    } cases[] = {
        {"plain.mobileprovision", profile_bytes(name_entry("Quendary App Store")), "Quendary App Store"},
        {"blanks.mobileprovision", profile_bytes(name_entry(" \t\n\u00A0 Spaced Out \u3000\n")), "Spaced Out"},
        {"empty.mobileprovision", profile_bytes(name_entry("   ")), ""},
        {"nameless.mobileprovision", profile_bytes(""), "nameless"},
        {"no-string.mobileprovision", "<key>Name</key> and nothing after", "no-string"},
        {"no-close.mobileprovision", "<key>Name</key><string>never closed", "no-close"},
        {"a.b.mobileprovision", "junk", "a.b"},
        {"caf\xE9.mobileprovision", "junk", "caf\uFFFD"},
        {"entities.mobileprovision", profile_bytes(name_entry("A &amp; B")), "A &amp; B"},
    };
    // Each case is read directly from its file. value_or puts "(unread)" in the name, so a file
    // the reader refused fails the name check with a visible value.
    for (const auto& c : cases) {
        const auto file = add(c.file, c.bytes);
        const auto profile =
            kv::shell::read_provisioning_profile(file).value_or(kv::shell::ProvisioningProfile{"(unread)", ""});
        EXPECT_EQ(profile.name, c.name) << c.file;
        // The file name "caf\xE9" holds an ill-formed byte, which the reported path shows as
        // U+FFFD, so the expected path swaps it in for that case only.
        const std::string shown_file = std::string(c.file).starts_with("caf") ? "caf\uFFFD.mobileprovision" : c.file;
        EXPECT_EQ(profile.path, folder.string() + "/" + shown_file);
    }
    // Every file from the cases is listed, junk contents included, because each falls back to its
    // file name.
    EXPECT_EQ(names().size(), std::size(cases));
}

// Only "kept" passes. The extension must match in lower case and be the last one. A bare
// ".mobileprovision" has no name before its extension. Directories, FIFOs and dangling symlinks
// are left out, and the FIFO must be skipped because opening it for reading would block.
TEST_F(Profiles, OnlyReadableFilesWithTheExactExtension) {
    add("kept.mobileprovision", profile_bytes(name_entry("Kept")));
    add("UPPER.MOBILEPROVISION", profile_bytes(name_entry("Upper")));
    add("Mixed.MobileProvision", profile_bytes(name_entry("Mixed")));
    add(".mobileprovision", profile_bytes(name_entry("Hidden, no extension")));
    add("other.txt", profile_bytes(name_entry("Text")));
    add("kept.mobileprovision.bak", profile_bytes(name_entry("Backup")));
    fs::create_directories(folder / "folder.mobileprovision");
    ASSERT_EQ(::mkfifo((folder / "pipe.mobileprovision").c_str(), 0600), 0) << "a reader would block on it";
    fs::create_symlink(folder / "missing", folder / "dangling.mobileprovision");
    EXPECT_EQ(names(), std::vector<std::string>{"Kept"});
}

// A name containing "distribution" or "appstore" in any case sorts first. Within each group the
// order is by bytes, so "A AppStore" (0x41) comes before "b Distribution" (0x62).
TEST_F(Profiles, PreferredNamesFirstThenByteOrder) {
    add("1.mobileprovision", profile_bytes(name_entry("a")));
    add("2.mobileprovision", profile_bytes(name_entry("b Distribution")));
    add("3.mobileprovision", profile_bytes(name_entry("A AppStore")));
    EXPECT_EQ(names(), (std::vector<std::string>{"A AppStore", "b Distribution", "a"}));
}

// Six equal names must come back in directory_iterator's order, so the listing follows that order
// and the sort keeps equal names where they were.
TEST_F(Profiles, EqualNamesKeepTheFoldersOrder) {
    for (int i = 0; i < 6; ++i) add("same" + std::to_string(i) + ".mobileprovision", profile_bytes(name_entry("Same")));
    std::vector<std::string> listed_order;
    for (const auto& e : fs::directory_iterator(folder)) listed_order.push_back(e.path().string());
    std::vector<std::string> paths;
    for (const auto& p : kv::shell::list_provisioning_profiles()) paths.push_back(p.path);
    EXPECT_EQ(paths, listed_order);
}

// A missing folder gives an empty list. A regular file where the folder would be also gives an
// empty list rather than an error.
TEST_F(Profiles, NoFolderNoProfiles) {
    fs::remove_all(folder);
    EXPECT_TRUE(kv::shell::list_provisioning_profiles().empty());
    std::ofstream(folder) << "a file where the folder would be";
    EXPECT_TRUE(kv::shell::list_provisioning_profiles().empty());
}

TEST(ProfileSortLess, PreferenceThenBytes) {
    const struct {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"A AppStore", "b Distribution", true},  // both preferred: 'A' < 'b'
        {"b Distribution", "a", true},
        {"a", "b Distribution", false},
        {"App Store", "Zed", true},  // not preferred: plain bytes
        {"Zed", "App Store", false},
        {"zzz DISTRIBUTION", "a", true},  // any letter case
        {"appSTORE", "Aaa", true},
        {"DİSTRIBUTION", "A", false},  // İ lowers to i and a dot: no "distribution"
        {"ab", "abc", true},
        {"abc", "ab", false},
        {"same", "same", false},
        {"\u00E9", "z", false},  // bytes, not letters
    };
    // The message names both sides, so a failing pair can be told apart from its reverse.
    for (const auto& c : cases) EXPECT_EQ(profile_sort_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
