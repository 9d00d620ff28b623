/*
 * Exercises the platform file helpers against real temporary folders: reading a capped regular
 * file, replacing a file through a temporary, file stamps, OS error text, and walking folders
 * without following links. Each test builds the files, links, FIFOs or folders it needs, calls one
 * helper, and checks both the returned value or error code and what is left on disk. Most tests
 * are table driven and put the case name into every failure message.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using kv::platform::read_regular_file;
using kv::platform::replace_file;

namespace {

// These helpers read and write whole files byte for byte with no newline translation; write_text
// does not report failures.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(ReadRegularFile, RefusesWhatIsNotASmallRegularFile) {
    kv::testing::TempDir dir;
    write_text(dir / "plain", "abc");
    fs::create_symlink(dir / "plain", dir / "link-to-plain");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // These links lead to character devices that never run out of bytes, so the reader is expected
    // to refuse them with EINVAL rather than read through the link.
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink("/dev/urandom", dir / "random");
    {
        std::ofstream(dir / "sparse").close();
        // The file's size is far over the cap while it holds no written data, and it is still
        // expected to give EFBIG.
        fs::resize_file(dir / "sparse", std::uintmax_t{3} << 30);  // 3 GiB of holes
    }
    // With a cap of 16, the 16-byte file is read and the 17-byte file gives EFBIG, so the cap is
    // inclusive.
    write_text(dir / "exact", std::string(16, 'x'));
    write_text(dir / "over", std::string(17, 'x'));

    struct Case {
        const char* name;
        fs::path path;
        int error;  // 0: read
    };
    // Among the failures, a FIFO with no writer and a path with an embedded NUL both give EINVAL,
    // and a folder gives EISDIR, so no kind of input leads to a blocking open or a truncated path.
    const Case cases[] = {
        {"regular file", dir / "plain", 0},
        {"link to a regular file", dir / "link-to-plain", 0},
        {"exactly the cap", dir / "exact", 0},
        {"one byte over the cap", dir / "over", EFBIG},
        {"sparse file of 3 GiB", dir / "sparse", EFBIG},
        {"missing", dir / "missing", ENOENT},
        {"folder", dir / "folder", EISDIR},
        {"FIFO without a writer", dir / "fifo", EINVAL},
        {"link to /dev/zero", dir / "zero", EINVAL},
        {"link to /dev/urandom", dir / "random", EINVAL},
        {"path with a NUL", fs::path(std::string((dir / "plain").native()) + std::string("\0x", 2)), EINVAL},
    };
    for (const Case& c : cases) {
        auto got = read_regular_file(c.path, 16);
        if (c.error == 0) {
            EXPECT_TRUE(got.has_value()) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error(), c.error) << c.name;
        }
    }
    EXPECT_EQ(read_regular_file(dir / "plain", 16).value(), "abc");
    // The byte form honours the same inclusive cap and returns all 16 bytes.
    EXPECT_EQ(kv::platform::read_regular_file_bytes(dir / "exact", 16).value().size(), 16u);
}

TEST(ReplaceFile, ReplacesAPlantedLinkInsteadOfItsTarget) {
    kv::testing::TempDir outside;
    kv::testing::TempDir project;
    write_text(outside / "victim.png", "keep me");
    // out.png is a link that points outside the project, and the JSON name is a link to /dev/null.
    // Replacing either must swap the link itself for a regular file and leave both targets
    // untouched.
    fs::create_symlink(outside / "victim.png", project / "out.png");
    fs::create_symlink("/dev/null", project / "korvalinth.json");

    ASSERT_TRUE(replace_file(project / "out.png", std::string_view("new")).has_value());
    ASSERT_TRUE(replace_file(project / "korvalinth.json", std::string_view("{}")).has_value());

    EXPECT_EQ(read_text(outside / "victim.png"), "keep me");
    EXPECT_FALSE(fs::is_symlink(project / "out.png"));
    EXPECT_EQ(read_text(project / "out.png"), "new");
    // /dev/null must still be a character device, showing that the write went to the project entry
    // and not to the device.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(read_text(project / "korvalinth.json"), "{}");
}

// Leftover temporaries of this file, named dot + file name + ".tmp-" + 16 hex digits, are removed.
// A temporary of another file, or one with a different suffix, is kept.
TEST(ReplaceFile, RemovesTemporariesOfAKilledWriteAndNoOthers) {
    kv::testing::TempDir dir;
    write_text(dir / ".state.json.tmp-0123456789abcdef", "half");
    write_text(dir / ".state.json.tmp-fedcba9876543210", "half");
    write_text(dir / ".other.json.tmp-0123456789abcdef", "someone else's");
    write_text(dir / ".state.json.tmp-notours", "not our pattern");

    ASSERT_TRUE(replace_file(dir / "state.json", std::string_view("whole")).has_value());

    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"state.json", ".other.json.tmp-0123456789abcdef", ".state.json.tmp-notours"}));
}

// The temporary's name adds 22 bytes to the file's: names up to NAME_MAX are
// still written, and leave nothing beside them.
TEST(ReplaceFile, NamesUpToTheLongestTheFolderTakes) {
    // 233 + 22 = 255, the longest name NAME_MAX allows on Linux. From 234 bytes on, that naming
    // would no longer fit, yet each write must still succeed and leave a single entry in the
    // folder.
    for (const std::size_t length : {233, 234, 250, 255}) {
        kv::testing::TempDir dir;
        const std::string name = std::string(length - 4, 'n') + ".png";
        write_text(dir / name, "old");
        // The second write replaces a file that the helper itself wrote, so a temporary left
        // behind by either write would raise the entry count above one.
        for (const std::string text : {"first", "second"}) {
            ASSERT_TRUE(replace_file(dir / name, std::string_view(text)).has_value()) << length;
            EXPECT_EQ(read_text(dir / name), text) << length;
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1) << length;
        }
    }
    kv::testing::TempDir dir;
    // A name of 256 bytes is over NAME_MAX for the file itself, so the call fails with
    // ENAMETOOLONG and creates nothing.
    auto too_long = replace_file(dir / std::string(256, 'n'), std::string_view("x"));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error(), ENAMETOOLONG);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 0);
}

TEST(ReplaceFile, ModeOfNewAndReplacedFiles) {
    kv::testing::TempDir dir;
    // With exact_mode set, the new file must end up with exactly owner read and write.
    const kv::platform::ReplaceOptions secret{.mode = 0600, .exact_mode = true};
    ASSERT_TRUE(replace_file(dir / "secret", std::string_view("k"), secret).has_value());
    EXPECT_EQ(fs::status(dir / "secret").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    write_text(dir / "script.sh", "old");
    fs::permissions(dir / "script.sh", fs::perms(0750));
    // keep_existing_mode carries the replaced file's 0750 over to the new content.
    const kv::platform::ReplaceOptions keep{.keep_existing_mode = true};
    ASSERT_TRUE(replace_file(dir / "script.sh", std::string_view("new"), keep).has_value());
    EXPECT_EQ(fs::status(dir / "script.sh").permissions(), fs::perms(0750));
}

TEST(ReplaceFile, FailureLeavesTheOldFileAndNoTemporary) {
    kv::testing::TempDir dir;
    fs::create_directory(dir / "taken");
    // The target is a folder, so the call fails with EISDIR. The folder stays in place and no
    // temporary is left beside it.
    auto got = replace_file(dir / "taken", std::string_view("x"));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), EISDIR);
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(FileStamps, TellVersionsApart) {
    kv::testing::TempDir dir;
    write_text(dir / "f", "one");
    // read_regular_file fills the out-parameter with the stamp of the version it read, which must
    // match a later separate lookup.
    kv::platform::FileStamp read_stamp;
    ASSERT_TRUE(read_regular_file(dir / "f", 16, &read_stamp).has_value());
    EXPECT_EQ(kv::platform::regular_file_stamp(dir / "f"), read_stamp);

    kv::platform::FileStamp written;
    // {} selects the default options, and &written receives the stamp of the file just written.
    ASSERT_TRUE(replace_file(dir / "f", std::string_view("two!"), {}, &written).has_value());
    EXPECT_EQ(kv::platform::regular_file_stamp(dir / "f"), written);
    EXPECT_NE(written, read_stamp);
    // A plain rewrite with other content and another size must also change the stamp.
    write_text(dir / "f", "three");
    EXPECT_NE(kv::platform::regular_file_stamp(dir / "f"), written);

    fs::create_symlink(dir / "f", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A stamp exists only for a regular file reached without a link, so a link to a regular file,
    // a FIFO and a missing path all give nullopt.
    for (const char* name : {"link", "fifo", "missing"}) {
        EXPECT_EQ(kv::platform::regular_file_stamp(dir / name), std::nullopt) << name;
    }
}

// Archives keep whatever times they were given: years past 2262 do not fit
// nanoseconds since 1970 in 64 signed bits.
TEST(FileStamps, FarFutureTimesStillTellVersionsApart) {
    kv::testing::TempDir dir;
    write_text(dir / "f", "one");
    constexpr time_t FAR_FUTURE = 10'000'000'000;  // in the year 2286
    const auto set_time = [&](long nanoseconds) {
        // The access and modification times are set to the same value. The two settings below
        // differ by one nanosecond, at a time too large for a signed 64-bit count of nanoseconds.
        const timespec times[2] = {{FAR_FUTURE, nanoseconds}, {FAR_FUTURE, nanoseconds}};
        return ::utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0) == 0;
    };
    ASSERT_TRUE(set_time(1));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
    // Skips where the file system clamps or rejects a time this far ahead.
    if (st.st_mtim.tv_sec != FAR_FUTURE) GTEST_SKIP() << "the file system cannot hold that time";
    const auto later = kv::platform::regular_file_stamp(dir / "f");
    ASSERT_TRUE(set_time(0));
    kv::platform::FileStamp read_stamp;
    ASSERT_TRUE(read_regular_file(dir / "f", 16, &read_stamp).has_value());
    EXPECT_EQ(kv::platform::regular_file_stamp(dir / "f"), read_stamp);
    EXPECT_NE(later, read_stamp);
}

TEST(OsErrorText, NamesTheCode) {
    // The text is the strerror-style message followed by the numeric code in brackets.
    EXPECT_EQ(kv::platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(OpenFolderBelow, WalksWithoutFollowingLinks) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& root)> arrange;
        const char* below;
        bool create;
        int code;            // 0: opened
        const char* failed;  // the path the error names, relative to root
    };
    // Puts a directory link at `at` that points to root/outside. After each case that folder must
    // still be empty, showing that nothing was created through the link.
    const auto link_to_outside = [](const char* at) {
        return [at](const fs::path& root) {
            fs::create_directories(root / "outside");
            fs::create_directories((root / at).parent_path());
            fs::create_directory_symlink(root / "outside", root / at);
        };
    };
    const auto nothing = [](const fs::path&) {};
    // The walk skips empty and "." components, refuses ".." with EINVAL, and stops at the first
    // level that fails. For example, "missing, not created" reports "a" rather than "a/b".
    const std::vector<Case> cases = {
        {"creates what is missing", nothing, "a/b/c", true, 0, ""},
        {"missing, not created", nothing, "a/b", false, ENOENT, "a"},
        {"empty and dot components", nothing, "./a//b/", true, 0, ""},
        {"link at the first level", link_to_outside("a"), "a/b/c", true, ELOOP, "a"},
        {"link at the middle level", link_to_outside("a/b"), "a/b/c", true, ELOOP, "a/b"},
        {"link at the last level", link_to_outside("a/b/c"), "a/b/c", false, ELOOP, "a/b/c"},
        {"link to a file",
         [](const fs::path& root) {
             fs::create_directories(root / "a");
             write_text(root / "file", "x");
             fs::create_symlink(root / "file", root / "a/b");
         },
         "a/b", true, ELOOP, "a/b"},
        {"dangling link",
         [](const fs::path& root) {
             fs::create_directories(root / "a");
             fs::create_directory_symlink(root / "gone", root / "a/b");
         },
         "a/b", true, ELOOP, "a/b"},
        {"a file on the way", [](const fs::path& root) { write_text(root / "a", "x"); }, "a/b", true, ENOTDIR, "a"},
        {"parent component", nothing, "a/../b", true, EINVAL, "a/.."},
    };
    for (const auto& c : cases) {
        kv::testing::TempDir dir;
        const fs::path root = dir / "root";
        fs::create_directories(root);
        c.arrange(root);
        auto opened = kv::platform::open_folder_below(root, c.below, c.create);
        if (c.code == 0) {
            // On failure the error code is printed to show why the folder did not open.
            ASSERT_TRUE(opened) << c.name << ": " << opened.error().code;
            // The folder opened is the one named: a file made through it shows up there.
            ASSERT_TRUE(kv::platform::replace_file_in(*opened, "f.txt", std::string_view("ok"))) << c.name;
            EXPECT_EQ(read_text(root / c.below / "f.txt"), "ok") << c.name;
        } else {
            ASSERT_FALSE(opened) << c.name;
            EXPECT_EQ(opened.error().code, c.code) << c.name;
            // The error names the path up to the level where the walk stopped, not the whole
            // requested path.
            EXPECT_EQ(opened.error().path, root / c.failed) << c.name;
        }
        if (fs::exists(root / "outside")) EXPECT_TRUE(fs::is_empty(root / "outside")) << c.name;
    }
}

TEST(OpenFolderBelow, TheLinkMessageNamesThePath) {
    const kv::platform::FolderWalkError link{"/p/fastlane", ELOOP};
    // Only ELOOP gets the message about links; other codes fall back to the os_error_text form.
    EXPECT_EQ(kv::platform::folder_walk_error_text(link),
              "/p/fastlane is a symbolic link \u2014 nothing is written through links inside the project.");
    const kv::platform::FolderWalkError missing{"/p/assets", ENOENT};
    EXPECT_EQ(kv::platform::folder_walk_error_text(missing), "No such file or directory (os error 2)");
}
