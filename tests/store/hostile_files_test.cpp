// Project folders come from clones and archives: the files the store reads and
// writes may be devices, pipes, huge, planted links, or named with a NUL.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "file_helpers.hpp"
#include "store/dotenv.hpp"
#include "store/key_protection.hpp"
#include "store/project_file.hpp"
#include "store/project_load.hpp"
#include "store/settings.hpp"
#include "support/temp_dir.hpp"

namespace kv::store {
namespace {

namespace fs = std::filesystem;
using kv::testing::file_names;
using kv::testing::read_file;
using kv::testing::runs_bounded;
using kv::testing::TempDir;
using kv::testing::write_file;

// 64 MiB of extra address space for the child in runs_bounded; the sparse entry just over 64 MiB
// could not be read whole inside it.
constexpr std::size_t SMALL_BUDGET = std::size_t{64} << 20;

// plant gets the exact path where the hostile entry must appear.
struct Hostile {
    const char* name;
    std::function<void(const fs::path&)> plant;
};

// Creates an empty file and extends it with resize_file, so the size is reached without writing
// its blocks.
void make_sparse(const fs::path& path, std::uintmax_t size) {
    std::ofstream(path).close();
    fs::resize_file(path, size);
}

// What may stand at the name of a file the store reads.
std::vector<Hostile> hostile_entries() {
    // Each entry defeats a plain read: the device links never reach an end, opening the FIFO for
    // reading waits for a writer, and the sparse files exceed the child's budget.
    return {
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"link to /dev/urandom", [](const fs::path& p) { fs::create_symlink("/dev/urandom", p); }},
        {"FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"sparse file of 3 GiB", [](const fs::path& p) { make_sparse(p, std::uintmax_t{3} << 30); }},
        {"sparse file just over 64 MiB", [](const fs::path& p) { make_sparse(p, (std::uintmax_t{64} << 20) + 1); }},
    };
}

// Defaults passed through the same normalization are what a load of a project with no usable file
// is compared against.
ProjectState loaded_defaults() {
    ProjectState state = default_project_state();
    normalize_project_state(state);
    return state;
}

TEST(HostileProjectFile, LoadsAsDefaultsAtOnceAndStaysUntouched) {
    for (const auto& hostile : hostile_entries()) {
        SCOPED_TRACE(hostile.name);
        TempDir dir;
        hostile.plant(dir / "korvalinth.json");
        // The load must give the defaults inside the child's time and memory limits.
        EXPECT_TRUE(runs_bounded([&] { return load_project_state(dir.path()) == loaded_defaults(); }, SMALL_BUDGET));
        // Loading neither moves the entry to a backup nor leaves a temporary file beside it.
        EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"korvalinth.json"});
    }
}

TEST(HostileSettingsFile, LoadsAsDefaultsAtOnce) {
    for (const auto& hostile : hostile_entries()) {
        SCOPED_TRACE(hostile.name);
        TempDir dir;
        hostile.plant(dir / "settings.json");
        EXPECT_TRUE(runs_bounded([&] { return load_settings_from(dir / "settings.json") == default_settings(); },
                                 SMALL_BUDGET));
    }
}

TEST(HostileSettingsFile, KeyFileThatIsNotASmallRegularFile) {
    for (const auto& hostile : hostile_entries()) {
        SCOPED_TRACE(hostile.name);
        TempDir dir;
        const auto key_file = dir / "settings.key";
        // A real key file is written first so that `sealed` holds valid output; only then is that
        // file swapped for the hostile entry.
        auto sealed = protect_key("secret", key_file);
        ASSERT_TRUE(sealed.has_value());
        fs::remove(key_file);
        hostile.plant(key_file);
        // Unprotecting gives the empty key; protecting puts a fresh key in place of the entry.
        EXPECT_TRUE(runs_bounded([&] { return unprotect_key(*sealed, key_file).empty(); }, SMALL_BUDGET));
        EXPECT_TRUE(runs_bounded(
            [&] {
                auto again = protect_key("secret", key_file);
                // The entry must have been replaced by a regular 32-byte file, not written
                // through, and the fresh key must open what it sealed.
                return again && unprotect_key(*again, key_file) == "secret" && fs::is_regular_file(key_file) &&
                       !fs::is_symlink(key_file) && fs::file_size(key_file) == 32;
            },
            SMALL_BUDGET));
    }
}

TEST(HostileDotenv, GivesNothingAtOnce) {
    auto entries = hostile_entries();
    // Besides the shared entries, a regular file of 1 MiB plus 6 bytes: its first line is valid,
    // but its size alone rejects the file.
    entries.push_back({"regular file over 1 MiB",
                       [](const fs::path& p) { write_file(p, "BIG=1\n" + std::string((std::size_t{1} << 20), '#')); }});
    for (const auto& hostile : entries) {
        SCOPED_TRACE(hostile.name);
        TempDir dir;
        hostile.plant(dir / ".env");
        EXPECT_TRUE(runs_bounded(
            [&] {
                // Both the direct parse and the collection, where the file is the working folder's
                // .env and an explicit file at once, must give nothing.
                return parse_dotenv(dir / ".env").empty() &&
                       collect_dotenv_from(dir.path(), std::nullopt, {dir / ".env"}).empty();
            },
            SMALL_BUDGET));
    }
    TempDir dir;
    // 7 bytes of "FITS=1\n" plus 2^20 − 8 '#' make 2^20 − 1 bytes, just under 1 MiB, so this file
    // is read and the comment line ignored.
    write_file(dir / ".env", "FITS=1\n" + std::string((std::size_t{1} << 20) - 8, '#'));
    EXPECT_EQ(parse_dotenv(dir / ".env"), (DotenvMap{{"FITS", "1"}}));
}

// A NUL would cut the path short and open another file.
TEST(PathsWithNul, AreUnreadableAndUnwritable) {
    TempDir dir;
    ProjectState other = default_project_state();
    other.app_name = "another project";
    // A real project with a changed name is saved first, so a load that followed the cut path
    // would not return defaults, and a save through it would change these bytes.
    save_project_state(dir.path(), other);
    const std::string other_text = read_file(dir / "korvalinth.json");
    write_file(dir / ".env", "OTHER=1\n");

    // Building the string with an explicit length keeps the NUL inside the path; cut at the NUL,
    // the text would name the saved project file.
    const fs::path cut_project(dir.path().native() + "/korvalinth.json" + std::string("\0/x", 3));
    EXPECT_EQ(load_project_state(cut_project), loaded_defaults());

    ::testing::internal::CaptureStderr();
    save_project_state(cut_project, default_project_state());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to save project state to"), std::string::npos) << err;
    // Errno 22 is EINVAL; the failed save is reported on standard error rather than thrown.
    EXPECT_NE(err.find("Invalid argument (os error 22)"), std::string::npos) << err;
    EXPECT_EQ(read_file(dir / "korvalinth.json"), other_text);

    const fs::path cut_env(dir.path().native() + "/.env" + std::string("\0x", 2));
    EXPECT_TRUE(parse_dotenv(cut_env).empty());
    EXPECT_TRUE(collect_dotenv_from(std::nullopt, std::nullopt, {cut_env}).empty());

    const fs::path cut_key(dir.path().native() + "/k.key" + std::string("\0x", 2));
    // No key is sealed, and neither the key nor its .new temporary appears under the truncated
    // name.
    EXPECT_FALSE(protect_key("secret", cut_key).has_value());
    EXPECT_FALSE(fs::exists(dir / "k.key"));
    EXPECT_FALSE(fs::exists(dir / "k.key.new"));

    const fs::path cut_settings(dir.path().native() + "/settings.json" + std::string("\0x", 2));
    // Settings with non-default values sit at the truncated name, so a read that followed it would
    // not give default_settings().
    write_file(dir / "settings.json", R"({"fal_key": "other", "inference_steps": 3})");
    EXPECT_EQ(load_settings_from(cut_settings), default_settings());
    EXPECT_FALSE(save_settings_to(cut_settings, Settings{}));
    EXPECT_EQ(read_file(dir / "settings.json"), R"({"fal_key": "other", "inference_steps": 3})");
}

// ---- writes ----

class PlantedLinks : public ::testing::Test {
protected:
    // The victim lives in a separate temporary folder, so listing either folder afterwards shows
    // any stray file a save makes.
    fs::path victim() const { return outside_ / "victim"; }
    TempDir outside_;
    TempDir dir_;
};

TEST_F(PlantedLinks, ProjectFileLinkIsReplacedAndItsTargetKept) {
    for (const std::string& victim_text : {std::string(R"({"app_name": "victim"})"), std::string("not a project")}) {
        SCOPED_TRACE(victim_text);
        write_file(victim(), victim_text);
        // The previous round's save left a regular file here, so it is removed before the link is
        // planted again.
        fs::remove(dir_ / "korvalinth.json");
        fs::create_symlink(victim(), dir_ / "korvalinth.json");
        ::testing::internal::CaptureStderr();
        save_project_state(dir_.path(), default_project_state());
        // Nothing of ours is lost when the link goes, so nothing is kept.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(read_file(victim()), victim_text);
        EXPECT_FALSE(fs::is_symlink(dir_ / "korvalinth.json"));
        // The saved file is byte for byte the serializer's output for the default state.
        EXPECT_EQ(read_file(dir_ / "korvalinth.json"), serialize_project_state(default_project_state()).value());
        // No backup is taken of the link target, whether or not its text parses as a project.
        EXPECT_EQ(file_names(dir_.path()), std::vector<std::string>{"korvalinth.json"});
        EXPECT_EQ(file_names(outside_.path()), std::vector<std::string>{"victim"});
    }
}

TEST_F(PlantedLinks, SettingsFileAndKeyFileLinksAreReplaced) {
    write_file(victim(), "outside bytes");
    write_file(outside_ / "victim.key", "short key");
    write_file(outside_ / "victim.new", "outside new");
    fs::create_symlink(victim(), dir_ / "settings.json");
    fs::create_symlink(outside_ / "victim.key", dir_ / "settings.key");
    // The key's temporary name is a link as well, so writing the key through settings.key.new
    // would also reach outside.
    fs::create_symlink(outside_ / "victim.new", dir_ / "settings.key.new");
    Settings settings;
    settings.fal_key = "secret";
    ASSERT_TRUE(save_settings_to(dir_ / "settings.json", settings));
    EXPECT_EQ(read_file(victim()), "outside bytes");
    EXPECT_EQ(read_file(outside_ / "victim.key"), "short key");
    EXPECT_EQ(read_file(outside_ / "victim.new"), "outside new");
    for (const char* name : {"settings.json", "settings.key"}) {
        EXPECT_FALSE(fs::is_symlink(dir_ / name)) << name;
        EXPECT_TRUE(fs::is_regular_file(dir_ / name)) << name;
    }
    // The settings, key included, come back intact from the replaced files.
    EXPECT_EQ(load_settings_from(dir_ / "settings.json"), settings);
}

TEST_F(PlantedLinks, BackupNamesThatAreLinksAreSkipped) {
    write_file(victim(), "outside");
    // The first backup name is a link, so the backup of the broken file must go to the next
    // numbered name.
    fs::create_symlink(victim(), dir_ / "korvalinth.json.bak");
    write_file(dir_ / "korvalinth.json", "mine, broken");
    ::testing::internal::CaptureStderr();
    save_project_state(dir_.path(), default_project_state());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(victim()), "outside");
    EXPECT_EQ(read_file(dir_ / "korvalinth.json.bak.1"), "mine, broken");
}

// As root the old behaviour replaced the device node itself.
TEST_F(PlantedLinks, DeviceLinksAndPipesAreReplacedNotWrittenInto) {
    struct stat null_before {};
    ASSERT_EQ(::stat("/dev/null", &null_before), 0);
    fs::create_symlink("/dev/null", dir_ / "korvalinth.json");
    fs::create_symlink("/dev/null", dir_ / "settings.json");
    TempDir fifo_dir;
    // A FIFO in a second folder covers the pipe case, where opening for writing with no reader
    // would block.
    ASSERT_EQ(::mkfifo((fifo_dir / "korvalinth.json").c_str(), 0600), 0);

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(runs_bounded([&] {
        save_project_state(dir_.path(), default_project_state());
        save_project_state(fifo_dir.path(), default_project_state());
        return save_settings_to(dir_ / "settings.json", Settings{});
    }));
    // None of these replacements loses data of ours, so nothing is printed.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    struct stat null_after {};
    ASSERT_EQ(::stat("/dev/null", &null_after), 0);
    EXPECT_TRUE(S_ISCHR(null_after.st_mode));
    // The same inode and still a character device: the save did not unlink or replace /dev/null
    // itself.
    EXPECT_EQ(null_after.st_ino, null_before.st_ino);
    for (const auto& file : {dir_ / "korvalinth.json", dir_ / "settings.json", fifo_dir / "korvalinth.json"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
    }
    // The FIFO is replaced in place, with no backup left beside it.
    EXPECT_EQ(file_names(fifo_dir.path()), std::vector<std::string>{"korvalinth.json"});
}

TEST(UnreadableProjectFile, TooLargeIsKeptWithoutBeingRead) {
    TempDir dir;
    make_sparse(dir / "korvalinth.json", std::uintmax_t{3} << 30);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(runs_bounded(
        [&] {
            save_project_state(dir.path(), default_project_state());
            return true;
        },
        SMALL_BUDGET));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Kept the unreadable file"), std::string::npos) << err;
    // The oversize file is renamed to .bak whole, its size unchanged, instead of being read.
    EXPECT_EQ(fs::file_size(dir / "korvalinth.json.bak"), std::uintmax_t{3} << 30);
    EXPECT_EQ(read_file(dir / "korvalinth.json"), serialize_project_state(default_project_state()).value());
}

TEST(KilledSaves, TheirTemporariesGoWithTheNextSave) {
    TempDir dir;
    // Names of the form .<store file>.tmp- followed by 16 hex digits count as leftovers of a
    // killed save; a different suffix or base name is kept.
    const std::vector<std::string> ours = {".korvalinth.json.tmp-0123456789abcdef",
                                           ".settings.json.tmp-00000000deadbeef"};
    const std::vector<std::string> others = {".korvalinth.json.tmp-notours", ".other.json.tmp-0123456789abcdef"};
    for (const auto& name : ours) write_file(dir / name, "{\"half");
    for (const auto& name : others) write_file(dir / name, "keep");
    save_project_state(dir.path(), default_project_state());
    ASSERT_TRUE(save_settings_to(dir / "settings.json", Settings{}));
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {"korvalinth.json", "settings.json"});
    std::sort(expected.begin(), expected.end());
    // After both saves, the folder holds only the two foreign files and the two saved files.
    EXPECT_EQ(file_names(dir.path()), expected);
}

TEST(Backups, WhenEveryNameIsTakenTheNewestTakesTheLast) {
    TempDir dir;
    TempDir outside;
    const auto project = dir / "korvalinth.json";
    auto backup = [&](int i) {
        fs::path name = project;
        name += i == 0 ? std::string(".bak") : ".bak." + std::to_string(i);
        return name;
    };
    // Fills .bak and .bak.1 to .bak.99, all 100 backup names, so no free name is left for the next
    // backup.
    for (int i = 0; i < 100; ++i) write_file(backup(i), "backup " + std::to_string(i));
    write_file(outside / "victim", "outside");

    struct Round {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> check_last;
    };
    // Each round leaves a file that cannot be loaded, so the save must back it up; with no free
    // name it overwrites .bak.99 and keeps .bak to .bak.98.
    const std::vector<Round> rounds = {
        {"broken file", [&] { write_file(project, "mine, broken"); },
         [&] { EXPECT_EQ(read_file(backup(99)), "mine, broken"); }},
        {"another broken file", [&] { write_file(project, "mine again"); },
         [&] { EXPECT_EQ(read_file(backup(99)), "mine again"); }},
        {"a link planted at the last name",
         [&] {
             write_file(project, "third");
             fs::remove(backup(99));
             // A link at the last name must be replaced, not written through to the victim.
             fs::create_symlink(outside / "victim", backup(99));
         },
         [&] {
             EXPECT_FALSE(fs::is_symlink(backup(99)));
             EXPECT_EQ(read_file(backup(99)), "third");
             EXPECT_EQ(read_file(outside / "victim"), "outside");
         }},
        {"a file too large to read", [&] { make_sparse(project, std::uintmax_t{3} << 30); },
         [&] { EXPECT_EQ(fs::file_size(backup(99)), std::uintmax_t{3} << 30); }},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        round.prepare();
        ::testing::internal::CaptureStderr();
        save_project_state(dir.path(), default_project_state());
        // Every round prints the same single warning, naming the project file and .bak.99, even
        // for the oversize file.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Korvalinth] \u26A0\uFE0F  Kept the unreadable file \"" +
                                                                project.string() + "\" as \"" + backup(99).string() +
                                                                "\" before replacing it\n");
        EXPECT_EQ(read_file(project), serialize_project_state(default_project_state()).value());
        round.check_last();
        for (int i = 0; i < 99; ++i) EXPECT_EQ(read_file(backup(i)), "backup " + std::to_string(i));
        // 100 backups plus the project file: no new names appear in any round.
        EXPECT_EQ(file_names(dir.path()).size(), 101u);
    }
}

// ---- standard error that cannot be written ----

struct BrokenStderr {
    const char* name;
    std::function<int()> open;  // the descriptor to put at 2, or -1 for none
};

// Four ways standard error fails: /dev/full reports no space, a closed descriptor, a pipe whose
// read end is closed, and a full pipe that would block any write.
std::vector<BrokenStderr> broken_stderrs() {
    return {
        {"a full device", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }},
        {"closed", [] { return -1; }},
        {"a pipe without a reader",
         [] {
             int fds[2];
             if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
             ::close(fds[0]);
             return fds[1];
         }},
        {"a full pipe nobody reads",
         [] {
             int fds[2];
             if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
             ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
             const std::string chunk(4096, 'x');
             // Writes 4096-byte chunks without blocking until the pipe is full, then turns
             // blocking back on, so the next write to standard error would wait forever.
             while (::write(fds[1], chunk.data(), chunk.size()) > 0) {}
             ::fcntl(fds[1], F_SETFL, 0);
             return fds[1];  // the read end stays open and unread
         }},
    };
}

TEST(BrokenStderr, SavesStillDoWhatTheyShouldAndNothingThrows) {
    for (const auto& broken : broken_stderrs()) {
        SCOPED_TRACE(broken.name);
        TempDir dir;
        write_file(dir / "korvalinth.json", "mine, broken");
        write_file(dir / "settings.json", "settings, broken");
        ProjectState bad_path = default_project_state();
        // A byte that is not valid UTF-8 in the logo path gives the third save a value that is not
        // plain text.
        bad_path.logo_path = fs::path("/a\xff.png");
        EXPECT_TRUE(runs_bounded([&] {
            // The redirection is made inside the forked child, so the parent's standard error and
            // the test's own output are untouched.
            kv::testing::RedirectedStderr redirected(broken.open());
            try {
                save_project_state(dir.path(), default_project_state());  // keeps a backup, then saves
                // Saving into a folder that does not exist must fail without creating it, as
                // checked below.
                save_project_state(dir / "missing", default_project_state());
                save_project_state(dir.path(), bad_path);
                if (!save_settings_to(dir / "settings.json", Settings{})) return false;
            } catch (...) {
                return false;
            }
            return true;
        }));
        // These checks run after the child exits, so they show the backups and the saves completed
        // despite the broken standard error.
        EXPECT_EQ(read_file(dir / "korvalinth.json.bak"), "mine, broken");
        EXPECT_EQ(read_file(dir / "korvalinth.json"), serialize_project_state(default_project_state()).value());
        EXPECT_EQ(read_file(dir / "settings.json.bak"), "settings, broken");
        EXPECT_FALSE(fs::exists(dir / "missing"));
    }
}

// ---- sizes that used to take minutes ----

// The loader keeps the first 1000 legacy sources (ProjectListLimits), so the
// first 500 pairs of equal paths are moved, each once.
TEST(LargeProjects, ManyLegacySourcesAreDeduplicated) {
    std::string text = R"({"source_paths": [)";
    constexpr int UNIQUE = 30000;
    for (int i = 0; i < UNIQUE; ++i) {
        // Each of 30000 indices appears in two spellings of one path, and a trailing-slash form of
        // /shots/0.png closes the list.
        text += fmt::format(R"("/shots/{}.png", "/shots//./{}.png",)", i, i);
    }
    text += R"("/shots/0.png/"], "locale_sources": {"en-US": ["/shots/7.png"]}})";
    TempDir dir;
    write_file(dir / "korvalinth.json", text);
    // 1000 kept sources in pairs give 500 distinct paths, /shots/0.png to /shots/499.png.
    constexpr int KEPT = 1000 / 2;
    EXPECT_TRUE(runs_bounded([&] {
        const ProjectState state = load_project_state(dir.path());
        const auto& sources = state.locale_sources.at("en-US");
        // The locale's own /shots/7.png stays first, and its legacy twin is not added again, so
        // /shots/0.png follows and /shots/499.png is last.
        return sources.size() == KEPT && sources[0] == "/shots/7.png" && sources[1] == "/shots/0.png" &&
               sources.back() == fs::path(fmt::format("/shots/{}.png", KEPT - 1));
    }));
    // The file on disk no longer has legacy source_paths, so the load saved the project back with
    // that list emptied.
    EXPECT_TRUE(deserialize_project_state(read_file(dir / "korvalinth.json")).value().source_paths.empty());
}

TEST(LargeProjects, ManyLocalesAreSaved) {
    ProjectState state = default_project_state();
    // 200000 locales, each with one source and one text entry, make a large file whose save must
    // finish within the hang guard.
    constexpr int LOCALES = 200000;
    for (int i = 0; i < LOCALES; ++i) {
        const std::string locale = fmt::format("x-{}", i);
        state.locales.push_back(locale);
        state.locale_sources[locale] = {fs::path("/s/" + locale + ".png")};
        state.locale_texts[locale] = {{locale, ""}};
    }
    TempDir dir;
    EXPECT_TRUE(runs_bounded([&] {
        save_project_state(dir.path(), state);
        return true;
    }));
    auto read_back = deserialize_project_state(read_file(dir / "korvalinth.json"));
    ASSERT_TRUE(read_back.has_value()) << read_back.error();
    // Reading the file back gives exactly the state that was saved.
    EXPECT_EQ(*read_back, state);
}

TEST(LargeProjects, HugeValuesAreSkippedOrRefusedInBoundedMemory) {
    std::string junk = "[";
    while (junk.size() < (std::size_t{20} << 20)) junk += "0,[],{},";
    junk += "null]";
    const std::string unknown = R"({"junk": )" + junk + R"(, "app_name": "kept"})";
    const std::string wrong_kind = R"({"app_name": )" + junk + "}";
    // The junk appears as an unknown project key that must be skipped, as the value of a known key
    // that must be refused, and as an unknown settings key. All three are parsed within 64 MiB,
    // about three times the junk's size.
    const std::string settings = R"({"junk": )" + junk + R"(, "fal_key": "k", "inference_steps": 9})";
    EXPECT_TRUE(runs_bounded(
        [&] {
            auto state = deserialize_project_state(unknown);
            return state && state->app_name == "kept" && !deserialize_project_state(wrong_kind) &&
                   deserialize_settings(settings).value().inference_steps == 9;
        },
        SMALL_BUDGET));
}

}  // namespace
}  // namespace kv::store
