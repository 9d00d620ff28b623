/*
 * Tests how the four shell build scripts are made from the project inputs and written into a
 * project folder. It covers how the Android package and keystore are derived from the slug, and
 * how each template marker is escaped for the place it stands in. Rendered texts are compared with
 * golden files and with byte-level rules. Writing is checked for order, kept file modes, symlinks
 * and FIFOs at a script's place, and the digest file that tells a script this code wrote from one
 * a user edited. An edited script is moved or copied to "<script>.bak" before it is replaced. When
 * that backup cannot be made, the script is left as it is and its name is left out of the returned
 * list.
 */
#include "release/build_scripts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <set>

#include "build_stub_project.hpp"
#include "platform/utf8.hpp"
#include "release/build_templates.hpp"
#include "release/script_backup.hpp"
#include "support/temp_dir.hpp"

namespace kv::release {
namespace {

using stubs::read_text;
using stubs::sample_inputs;
using stubs::write_text;
using testing::TempDir;

// The table pins the derivation down by example. The package is "com.example." plus the slug with
// its first character upper-cased by full Unicode mapping, so "ßtraße" gives "SStraße", one
// character becoming two. The alias is the lower-cased slug. Any casing of "pelto" instead takes
// the keystore path from the environment and the alias "upload". An empty slug gives an empty
// alias and a package that ends in the dot.
TEST(BuildScripts, DerivedPackageAndKeystore) {
    struct Case {
        const char* slug;
        const char* package;
        const char* keystore_path;
        const char* alias;
    };
    // Lower-casing is Unicode-aware, not per byte. "İ" becomes "i" followed by a combining dot, so
    // the alias of "İstanbul" is one code point longer than the slug. "éLAN" gives "élan", while
    // its package upper-cases the accented first letter to "É".
    const Case cases[] = {
        {"myapp", "com.example.Myapp", "$HOME/code/dioxus/keystores/quendary-release.keystore", "myapp"},
        {"MyApp", "com.example.MyApp", "$HOME/code/dioxus/keystores/quendary-release.keystore", "myapp"},
        {"pelto", "com.example.Pelto", "$ANDROID_KEYSTORE_PATH", "upload"},
        {"Pelto", "com.example.Pelto", "$ANDROID_KEYSTORE_PATH", "upload"},
        {"PELTO", "com.example.PELTO", "$ANDROID_KEYSTORE_PATH", "upload"},
        {"pelto2", "com.example.Pelto2", "$HOME/code/dioxus/keystores/quendary-release.keystore", "pelto2"},
        {"ßtraße", "com.example.SStraße", "$HOME/code/dioxus/keystores/quendary-release.keystore", "ßtraße"},
        {"", "com.example.", "$HOME/code/dioxus/keystores/quendary-release.keystore", ""},
        {"éLAN", "com.example.ÉLAN", "$HOME/code/dioxus/keystores/quendary-release.keystore", "élan"},
        {"ǆemal", "com.example.Ǆemal", "$HOME/code/dioxus/keystores/quendary-release.keystore", "ǆemal"},
        // Full lower-casing knows the final sigma.
        {"ΟΔΟΣ", "com.example.ΟΔΟΣ", "$HOME/code/dioxus/keystores/quendary-release.keystore",
         "\u03bf\u03b4\u03bf\u03c2"},
        {"İstanbul", "com.example.İstanbul", "$HOME/code/dioxus/keystores/quendary-release.keystore", "i̇stanbul"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(old_package(c.slug), c.package) << c.slug;
        // ReleaseKeystore is compared as a whole, so the path and the alias must both match; the
        // slug is printed to tell failing rows apart.
        EXPECT_EQ(release_keystore(c.slug), (ReleaseKeystore{c.keystore_path, c.alias})) << c.slug;
    }
}

TEST(BuildScripts, MarkersAreEscapedForWhereTheyStand) {
    // Only "path" carries the raw flag, which is why "{path|raw}" renders with $HOME left for the
    // shell to expand while "{name|raw}" is refused.
    const std::vector<TemplateValue> values = {{"name", "a\"$`\\'&/\nb"}, {"path", "$HOME/x", true}};
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"N=\"{name}\"", "N=\"a\\\"\\$\\`\\\\'&/\nb\""},
        {"# {name|comment}", "# a\"$`\\'&/\\nb"},
        {"'{name|sq}'", "'a\"$`\\'\\''&/\nb'"},
        {"\"s/x/{name|sed_replacement}/\"", "\"s/x/a\\\"\\$\\`\\\\\\\\'\\\\&\\\\/\\\\\nb/\""},
        {"P=\"{path|raw}\"", "P=\"$HOME/x\""},
        {"{ not a marker } ${HOME} {print $2} {} {Upper}", "{ not a marker } ${HOME} {print $2} {} {Upper}"},
    };
    for (const auto& c : cases) {
        auto rendered = render_template(c.text, values);
        // ASSERT ends the test at the first failure, so a refused text prints its error instead of
        // dereferencing an empty result.
        ASSERT_TRUE(rendered) << c.text << ": " << rendered.error();
        EXPECT_EQ(*rendered, c.expected) << c.text;
    }
    // The first three are refusals: a name with no value, raw on a value without the raw flag, and
    // a filter that does not exist.
    const char* refused[] = {"{missing}", "{name|raw}", "{name|shell}", "{name|}"};
    EXPECT_FALSE(render_template(refused[0], values));
    EXPECT_FALSE(render_template(refused[1], values));
    EXPECT_FALSE(render_template(refused[2], values));
    // "{name|}" is no marker at all and stays as written.
    EXPECT_EQ(render_template(refused[3], values).value_or(""), "{name|}");
}

// The values each template names, in the order of first use.
TEST(BuildScripts, EachTemplateNamesItsValues) {
    struct Case {
        std::string_view text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {IOS_DISTRIBUTION_TEMPLATE,
         {"app_name", "ios_bundle_id", "apple_identity", "project_slug", "ios_short_version", "provisioning_profile"}},
        {ANDROID_RELEASE_TEMPLATE,
         {"project_slug", "keystore_path", "key_alias", "old_package", "android_bundle_id", "app_name"}},
        {ANDROID_ASSEMBLE_TEMPLATE, {"project_slug"}},
        {APK_DEBUG_TEMPLATE, {"app_name", "project_slug", "old_package", "android_bundle_id"}},
    };
    // Mirrors the marker syntax, a lower-case name followed by zero or more "|filter" parts. Group
    // 1 is the bare name, so "{app_name}" and "{app_name|sq}" count as the same value.
    const std::regex marker(R"(\{([a-z_]+)((\|[a-z_]+)*)\})");
    for (const auto& c : cases) {
        std::vector<std::string> seen;
        const std::string text(c.text);
        for (std::sregex_iterator it(text.begin(), text.end(), marker), end; it != end; ++it) {
            const std::string name = (*it)[1];
            // Keeps only the first use of each name, which is what makes the expected lists
            // ordered and free of duplicates.
            if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
        }
        EXPECT_EQ(seen, c.names);
    }
    const std::string ios(IOS_DISTRIBUTION_TEMPLATE);
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        // Counts every occurrence of the prefix, filtered forms included. The search restarts one
        // past each match, so overlapping hits would also count.
        for (std::size_t pos = ios.find(what); pos != std::string::npos; pos = ios.find(what, pos + 1)) ++n;
        return n;
    };
    // The iOS template uses app_name four times and project_slug three times. A template edit that
    // drops or adds a use changes these counts even when the name list stays the same.
    EXPECT_EQ(count("{app_name"), 4u);
    EXPECT_EQ(count("{project_slug"), 3u);
}

// Uses an app name with accents and an emoji so that escaping cannot split a multibyte character
// without the UTF-8 check noticing.
TEST(BuildScripts, RenderedTextsAreUtf8WithLfAndAFinalLineFeed) {
    BuildScriptInputs inputs = sample_inputs();
    inputs.app_name = "Ünïcødé 🚀 App";
    const auto scripts = render_build_scripts(inputs);
    // BUILD_SCRIPT_FILES fixes both the count and the order; index i of the rendered list must
    // name the same file.
    ASSERT_EQ(scripts.size(), 4u);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const auto& s = scripts[i];
        EXPECT_EQ(s.file_name, BUILD_SCRIPT_FILES[i]);
        EXPECT_TRUE(s.text.starts_with("#!/bin/bash\n\n")) << s.file_name;
        EXPECT_TRUE(s.text.ends_with("\n")) << s.file_name;
        // Exactly one trailing line feed: a text ending in a blank line fails, as does one with no
        // final newline.
        EXPECT_FALSE(s.text.ends_with("\n\n")) << s.file_name;
        EXPECT_EQ(s.text.find('\r'), std::string::npos) << s.file_name;
        EXPECT_TRUE(platform::is_valid_utf8(s.text)) << s.file_name;
        // A leftover marker of the same shape as the one in EachTemplateNamesItsValues would mean
        // a value was never substituted.
        EXPECT_EQ(std::regex_search(s.text, std::regex(R"(\{[a-z_]+(\|[a-z_]+)*\})")), false) << s.file_name;
    }
}

// One golden file per script for the sample project. KV_UPDATE_GOLDEN=1
// rewrites them from the templates.
TEST(BuildScripts, GoldenTexts) {
    // KV_SOURCE_DIR names the source tree, so the golden files are read from and rewritten into
    // the sources rather than the build folder.
    const auto golden_dir = std::filesystem::path(KV_SOURCE_DIR) / "tests/release/build_golden";
    // Only the presence of the variable is tested, so even KV_UPDATE_GOLDEN=0 turns rewriting on.
    const bool update = std::getenv("KV_UPDATE_GOLDEN") != nullptr;
    for (const auto& script : render_build_scripts(sample_inputs())) {
        const auto file = golden_dir / script.file_name;
        // When updating, the file is written just before it is read back, so the comparison passes
        // and only shows that the write succeeded.
        if (update) write_text(file, script.text);
        EXPECT_EQ(script.text, read_text(file)) << script.file_name << " differs from its golden file";
    }
}

TEST(BuildScripts, WritesAllFourInOrderAndReplacesWhatWasThere) {
    TempDir dir;
    // A hand-edited executable script and a symlink at another script's name are planted. Neither
    // matches the rendered text, so both must be kept as backups.
    write_text(dir / "build_apk.sh", "#!/bin/bash\necho hand-edited\n");
    ::chmod((dir / "build_apk.sh").c_str(), 0755);
    std::filesystem::create_directory(dir / "elsewhere");
    write_text(dir / "elsewhere/target.sh", "keep me\n");
    std::filesystem::create_symlink(dir / "elsewhere/target.sh", dir / "build_android.sh");

    // The returned list holds the names actually written, in writing order, which is also the
    // order of render_build_scripts.
    const auto written = write_build_scripts(dir.path(), sample_inputs());
    EXPECT_THAT(written, ::testing::ElementsAre("build_ios_distribution.sh", "build_android_release.sh",
                                                "build_android.sh", "build_apk.sh"));
    const auto rendered = render_build_scripts(sample_inputs());
    for (const auto& s : rendered) {
        EXPECT_EQ(read_text(dir / s.file_name), s.text) << s.file_name;
    }
    // A planted link is replaced by the script; its target is untouched.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "build_android.sh"));
    EXPECT_EQ(read_text(dir / "elsewhere/target.sh"), "keep me\n");
    // A replaced script keeps its mode; a new one gets no executable bit.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "build_apk.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((dir / "build_ios_distribution.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    // No temporary files are left beside them.
    std::set<std::string> names;
    // Listing the whole folder shows that any temporary files used while writing were renamed or
    // removed, not left behind.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
    // What was there is kept: the edited script copied, the link moved as it is.
    EXPECT_EQ(names, (std::set<std::string>{"build_ios_distribution.sh", "build_android_release.sh", "build_android.sh",
                                            "build_apk.sh", "elsewhere", "build_apk.sh.bak", "build_android.sh.bak",
                                            std::string(SCRIPT_DIGESTS_FILE)}));
    EXPECT_EQ(read_text(dir / "build_apk.sh.bak"), "#!/bin/bash\necho hand-edited\n");
    // read_symlink returns the stored target, which shows the link itself was renamed to the
    // backup rather than its target's text being copied.
    EXPECT_EQ(std::filesystem::read_symlink(dir / "build_android.sh.bak"), dir / "elsewhere/target.sh");
}

// The write is all or nothing: when the folder refuses new files, the result is an empty list and
// the old script is untouched.
TEST(BuildScripts, AFolderThatCannotBeWrittenGivesAnEmptyListAndChangesNothing) {
    // Root writes into any folder it may reach; /proc/self takes no new files from anyone.
    if (::geteuid() == 0) {
        // Root ignores permission bits, so a chmod'd folder would not stop it; /proc/self refuses
        // file creation even for root.
        EXPECT_TRUE(write_build_scripts("/proc/self", sample_inputs()).empty());
        return;
    }
    TempDir dir;
    write_text(dir / "build_apk.sh", "old\n");
    ::chmod(dir.path().c_str(), 0555);
    EXPECT_TRUE(write_build_scripts(dir.path(), sample_inputs()).empty());
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(read_text(dir / "build_apk.sh"), "old\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "build_ios_distribution.sh"));
}

TEST(BuildScripts, AMissingFolderOrAFolderAtOneNameLeavesThatNameOut) {
    TempDir dir;
    // A missing project folder is not created, and nothing is written.
    EXPECT_TRUE(write_build_scripts(dir / "missing", sample_inputs()).empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    // A directory standing at one script's name drops only that name; the other three are still
    // written in order.
    std::filesystem::create_directory(dir / "build_android_release.sh");
    EXPECT_THAT(write_build_scripts(dir.path(), sample_inputs()),
                ::testing::ElementsAre("build_ios_distribution.sh", "build_android.sh", "build_apk.sh"));
}

// An edit made between two builds survives the second one in "<script>.bak".
TEST(BuildScripts, AScriptEditedBetweenBuildsIsKeptAsItsBackup) {
    TempDir dir;
    std::vector<std::string> warnings;
    // The first write into an empty folder has nothing to back up, so it gives no warning.
    ASSERT_THAT(write_build_scripts(dir.path(), sample_inputs(), &warnings), ::testing::SizeIs(4));
    EXPECT_THAT(warnings, ::testing::IsEmpty());
    // The digests are sha256sum's own lines.
    EXPECT_EQ(std::system(("cd '" + dir.path().string() + "' && sha256sum --quiet -c .build_scripts.sha256").c_str()),
              0);

    // Appends a line, so the file no longer matches the digest recorded by the first write.
    const std::string edited = read_text(dir / "build_apk.sh") + "echo my own step\n";
    write_text(dir / "build_apk.sh", edited);
    BuildScriptInputs renamed = sample_inputs();
    // Changing the app name changes the rendered text of all four scripts, yet only build_apk.sh
    // gets a backup. A differing new text alone does not count as an edit; only a disk text that
    // differs from its recorded digest does.
    renamed.app_name = "Quill Pro";  // every script's text changes, only one by hand
    warnings.clear();
    EXPECT_THAT(write_build_scripts(dir.path(), renamed, &warnings), ::testing::SizeIs(4));
    // The warning names the script and its backup, with the warning sign followed by two spaces.
    EXPECT_THAT(warnings, ::testing::ElementsAre("⚠️  build_apk.sh was changed since it was last written: your "
                                                 "version is kept as build_apk.sh.bak"));
    EXPECT_EQ(read_text(dir / "build_apk.sh.bak"), edited);
    for (const auto& script : render_build_scripts(renamed)) {
        EXPECT_EQ(read_text(dir / script.file_name), script.text) << script.file_name;
        if (script.file_name != APK_SCRIPT) {
            EXPECT_FALSE(std::filesystem::exists(dir / (std::string(script.file_name) + ".bak"))) << script.file_name;
        }
    }

    // Unchanged since: no new backup, the old one stays.
    warnings.clear();
    // The second write recorded the digest of the text it wrote, so returning to the sample inputs
    // finds build_apk.sh unedited: no warning, and the older backup is neither replaced nor
    // removed.
    write_build_scripts(dir.path(), sample_inputs(), &warnings);
    EXPECT_THAT(warnings, ::testing::IsEmpty());
    EXPECT_EQ(read_text(dir / "build_apk.sh.bak"), edited);
    // A later edit replaces the older backup.
    write_text(dir / "build_apk.sh", "echo second edit\n");
    // A new edit makes the next write replace the existing backup with the newer user text.
    write_build_scripts(dir.path(), sample_inputs(), &warnings);
    EXPECT_EQ(read_text(dir / "build_apk.sh.bak"), "echo second edit\n");
}

TEST(BuildScripts, WithoutDigestsOnlyTheSameTextCountsAsOurs) {
    // build_apk.sh is the last script in writing order, hence back().
    const std::string apk = render_build_scripts(sample_inputs()).back().text;
    struct Case {
        const char* what;
        // An empty digests value means the digest file is not created for that case.
        std::string digests;  // the file's text; empty: no file
        std::string on_disk;
        bool kept;
    };
    const Case cases[] = {
        {"no digests, the text we write", "", apk, false},
        {"no digests, another text", "", "echo older\n", true},
        {"a digest of another text", sha256_hex("echo older\n") + "  build_apk.sh\n", "echo newer\n", true},
        {"the digest of what is there", sha256_hex("echo older\n") + "  build_apk.sh\n", "echo older\n", false},
        {"a digest line without its two blanks", sha256_hex("echo older\n") + " build_apk.sh\n", "echo older\n", true},
        {"a digest of another script", sha256_hex("echo older\n") + "  build_android.sh\n", "echo older\n", true},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder so no digest or backup carries over.
        TempDir dir;
        if (!c.digests.empty()) write_text(dir / std::string(SCRIPT_DIGESTS_FILE), c.digests);
        write_text(dir / "build_apk.sh", c.on_disk);
        std::vector<std::string> warnings;
        write_build_scripts(dir.path(), sample_inputs(), &warnings);
        // A backup and its warning always come together: one warning when the text is kept, none
        // otherwise.
        EXPECT_EQ(warnings.size(), c.kept ? 1u : 0u) << c.what;
        EXPECT_EQ(std::filesystem::exists(dir / "build_apk.sh.bak"), c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(read_text(dir / "build_apk.sh.bak"), c.on_disk) << c.what;
        }
        // In every case the script itself ends up holding the rendered text.
        EXPECT_EQ(read_text(dir / "build_apk.sh"), apk) << c.what;
    }
}

// Hostile things at a script's or its backup's place: nothing is lost, nothing
// outside the project folder is written, nothing blocks.
TEST(BuildScripts, PlantedBackupsDigestsAndScriptsLoseNothing) {
    namespace fs = std::filesystem;
    // 5 << 20 is 5,242,880 bytes of 'x'.
    const std::string big(5 << 20, 'x');  // above what is read to compare
    struct Case {
        const char* what;
        std::function<void(const fs::path& project, const fs::path& victim)> plant;
        std::function<void(const fs::path& project)> check;
    };
    const Case cases[] = {
        {"the backup a link to a file outside",
         [](const fs::path& p, const fs::path& victim) {
             write_text(p / "build_apk.sh", "echo mine\n");
             // The backup name is a link to a file outside the project; writing the backup must
             // replace the link rather than write through it to the victim.
             fs::create_symlink(victim, p / "build_apk.sh.bak");
         },
         [](const fs::path& p) {
             EXPECT_FALSE(fs::is_symlink(p / "build_apk.sh.bak"));
             EXPECT_EQ(read_text(p / "build_apk.sh.bak"), "echo mine\n");
         }},
        {"the digests a link to a file outside",
         [](const fs::path& p, const fs::path& victim) {
             // A linked digest file must be replaced, not followed, so the victim keeps its text.
             fs::create_symlink(victim, p / std::string(SCRIPT_DIGESTS_FILE));
         },
         [](const fs::path& p) { EXPECT_FALSE(fs::is_symlink(p / std::string(SCRIPT_DIGESTS_FILE))); }},
        {"the digests a folder",
         [](const fs::path& p, const fs::path&) {
             // A folder at the digest name cannot be read as digests, so the unknown script text
             // counts as edited and is backed up.
             fs::create_directory(p / std::string(SCRIPT_DIGESTS_FILE));
             write_text(p / "build_apk.sh", "echo mine\n");
         },
         [](const fs::path& p) { EXPECT_EQ(read_text(p / "build_apk.sh.bak"), "echo mine\n"); }},
        {"the script a pipe",
         [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo((p / "build_apk.sh").c_str(), 0644), 0); },
         [](const fs::path& p) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(p / "build_apk.sh.bak"))); }},
        {"the script too large to compare",
         [&](const fs::path& p, const fs::path&) { write_text(p / "build_apk.sh", big); },
         [&](const fs::path& p) { EXPECT_EQ(read_text(p / "build_apk.sh.bak"), big); }},
        {"the script a link to a file outside",
         [](const fs::path& p, const fs::path& victim) { fs::create_symlink(victim, p / "build_apk.sh"); },
         [](const fs::path& p) { EXPECT_TRUE(fs::is_symlink(p / "build_apk.sh.bak")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path project = dir / "project";
        const fs::path victim = dir / "outside" / "victim.txt";
        fs::create_directories(project);
        write_text(victim, "not ours\n");
        c.plant(project, victim);
        std::vector<std::string> warnings;
        // Every planted case still writes all four scripts; only
        // AnEditThatCannotBeKeptIsLeftInPlace drops one.
        EXPECT_THAT(write_build_scripts(project, sample_inputs(), &warnings), ::testing::SizeIs(4));
        for (const auto& script : render_build_scripts(sample_inputs())) {
            EXPECT_EQ(read_text(project / script.file_name), script.text) << script.file_name;
        }
        c.check(project);
        EXPECT_EQ(read_text(victim), "not ours\n");
        // The outside folder still holds only the victim, so nothing was created beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);
    }
}

// Where the user's version cannot be kept, the script is not replaced either.
TEST(BuildScripts, AnEditThatCannotBeKeptIsLeftInPlace) {
    TempDir dir;
    write_text(dir / "build_apk.sh", "echo mine\n");
    // write_text creates the parent folders, so this makes build_apk.sh.bak a directory with a
    // file in it.
    write_text(dir / "build_apk.sh.bak/inside.txt", "a folder in the way");
    std::vector<std::string> warnings;
    // build_apk.sh is left out of the list because its edit could not be kept; the three other
    // scripts are still written.
    EXPECT_THAT(write_build_scripts(dir.path(), sample_inputs(), &warnings),
                ::testing::ElementsAre("build_ios_distribution.sh", "build_android_release.sh", "build_android.sh"));
    ASSERT_THAT(warnings, ::testing::SizeIs(1));
    // The warning carries the system's error text and says the script was left as it is.
    EXPECT_EQ(warnings[0],
              "⚠️  build_apk.sh was changed since it was last written, and could not be kept as build_apk.sh.bak: "
              "Is a directory (os error 21). It is left as it is.");
    EXPECT_EQ(read_text(dir / "build_apk.sh"), "echo mine\n");
    // The directory in the way and its content are not removed to make room for the backup.
    EXPECT_EQ(read_text(dir / "build_apk.sh.bak/inside.txt"), "a folder in the way");
}

}  // namespace
}  // namespace kv::release
