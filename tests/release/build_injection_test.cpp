// Hostile typed values through the real generated scripts in real bash: the
// tools and the files they edit get exactly the typed text, and nothing of it
// runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>

#include "build_stub_project.hpp"
#include "release/build_scripts.hpp"
#include "release/build_text.hpp"

namespace kv::release {
namespace {

using stubs::read_text;
using stubs::ScriptRun;
using stubs::StubProject;
using stubs::write_text;

// Lower-case only, so a payload that went through the key alias's lower-casing
// would still hit it.
std::string canary_path() {
    // The counter is static and atomic because rows run on parallel threads and each needs its own
    // path. The pid keeps separate test processes apart.
    static std::atomic<int> next{0};
    return "/tmp/kv-canary-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

// The text of a Kotlin string literal that starts right after `prefix` in
// `source`, with its escapes resolved; nothing when it is not one.
std::optional<std::string> kotlin_literal_after(const std::string& source, const std::string& prefix) {
    // Only the first occurrence of the prefix is read. A literal that continues past the end of
    // the source is rejected at the end of the function.
    std::size_t pos = source.find(prefix);
    if (pos == std::string::npos) return std::nullopt;
    pos += prefix.size();
    std::string value;
    for (; pos < source.size(); ++pos) {
        const char c = source[pos];
        if (c == '"') return value;
        if (c == '\n' || c == '$') return std::nullopt;  // a raw line break or a template: not a plain literal
        if (c != '\\') {
            value += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, so the text is not a literal.
        if (++pos >= source.size()) return std::nullopt;
        switch (source[pos]) {
            case '\\':
                value += '\\';
                break;
            case '"':
                value += '"';
                break;
            case '$':
                value += '$';
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// Decodes pairs of hex digits into bytes; an odd trailing digit is ignored. For example, "410a"
// becomes "A\n".
std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return out;
}

// The manifest's package and application label as an XML parser reads them.
std::pair<std::string, std::string> manifest_values(const std::filesystem::path& manifest) {
    // Python prints each value as hex of its UTF-8 bytes, so a line break or carriage return in a
    // value cannot split the two output lines that the check counts.
    platform::Command command;
    command.program = "/usr/bin/python3";
    command.arguments = {"-c",
                         "import sys, xml.etree.ElementTree as E\n"
                         "root = E.parse(sys.argv[1]).getroot()\n"
                         "label = root.find('application').get('{http://schemas.android.com/apk/res/android}label')\n"
                         "print(root.get('package').encode().hex())\n"
                         "print(label.encode().hex())\n",
                         manifest.string()};
    auto out = platform::run_and_collect(command);
    // Anything other than exactly two lines from a clean exit records a failure and returns empty
    // strings, so the callers' comparisons fail too.
    if (!out || out->status.code != 0 || out->out.lines.size() != 2) {
        ADD_FAILURE() << "the manifest does not parse: " << read_text(manifest);
        return {};
    }
    return {from_hex(out->out.lines[0]), from_hex(out->out.lines[1])};
}

struct Hostile {
    const char* what;
    std::string value;  // {c} stands for the canary's path
};

// Each value aims at one quoting or parsing context. The {c} marker becomes a touch of the canary,
// which exists afterwards only if a typed command ran.
std::vector<Hostile> hostile_values() {
    return {
        {"double quotes and a command substitution", R"(My "App" $(touch {c}))"},
        {"single quotes", R"(it's '; touch {c}; ')"},
        {"backticks", "back`touch {c}`tick"},
        {"backslashes", R"(back\slash\\ \$(touch {c}) \)"},
        {"ampersands", "Tom & Jerry &amp; &&touch {c}"},
        {"slashes", "a/b/../c s/x/y/g"},
        {"a pipe", "pipe | touch {c}"},
        {"a semicolon", "semi; touch {c};"},
        {"a line break", "line\ntouch {c}\nbreak"},
        {"expansions", "$HOME ${PATH} $((6*7)) $'x' !!"},
        {"a closing quote then a command", "\"; touch {c}; echo \""},
        {"markup", "<x y=\"1\">&lt;</x>"},
        {"a Kotlin template", "${File(\"{c}\").writeText(\"\")} $x"},
        {"tab and carriage return", "tab\tcr\rend"},
    };
}

struct Row {
    std::string what;
    std::string canary;
    BuildScriptInputs inputs;
};

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const auto& h : hostile_values()) {
        // Every row gets a fresh canary, so a command run by one row cannot be blamed on another.
        Row row{h.what, canary_path(), {}};
        std::string v = h.value;
        // The search restarts from the start after each replacement. This ends because the canary
        // path holds no "{c}".
        for (std::size_t at = v.find("{c}"); at != std::string::npos; at = v.find("{c}")) {
            v.replace(at, 3, row.canary);
        }
        // The slug names folders and files of the scripts' own paths, where "/"
        // and a line break would break their searches rather than the escaping.
        std::string slug = "s" + v;
        for (char& c : slug) {
            if (c == '/' || c == '\n') c = '_';
        }
        // Each field gets the same hostile text behind its own prefix. provisioning_profile stays
        // empty here; the iOS test sets it to a real file.
        row.inputs = {
            .app_name = "App " + v,
            .project_slug = slug,
            .ios_bundle_id = "com.ios." + v,
            .android_bundle_id = "com.android." + v,
            .apple_identity = "Identity " + v,
            .provisioning_profile = "",
            .ios_short_version = "1." + v,
        };
        out.push_back(std::move(row));
    }
    return out;
}

// The rows are independent (a folder each); they run side by side, as bash
// start-up dominates their time.
void for_each_row(const std::function<void(const Row&)>& check) {
    // The rows stay alive in `all` until every future has been waited on, which keeps the
    // std::cref references valid. get() rethrows any exception from a check. An ASSERT inside a
    // check ends only that row.
    const std::vector<Row> all = rows();
    std::vector<std::future<void>> running;
    running.reserve(all.size());
    for (const auto& row : all) running.push_back(std::async(std::launch::async, check, std::cref(row)));
    for (auto& r : running) r.get();
}

void expect_no_canary(const Row& row, std::string_view script) {
    EXPECT_FALSE(std::filesystem::exists(row.canary)) << row.what << ": " << script << " ran a typed command";
    // The canary is removed whether or not it appeared, so a leftover file cannot fail a later run
    // with the same path.
    std::filesystem::remove(row.canary);
}

TEST(BuildInjection, IosScript) {
    for_each_row([](const Row& row) {
        StubProject project(row.inputs);
        std::string profile_name = "profile " + row.inputs.app_name;
        // Slashes in the app name would turn the profile file name into nested folders, so they
        // become underscores.
        for (char& c : profile_name) {
            if (c == '/') c = '_';
        }
        // The profile path is set on the project's inputs, and the file is created, before the
        // scripts are written and run.
        project.edit_inputs().provisioning_profile = (project.root() / profile_name).string();
        write_text(project.inputs().provisioning_profile, "p");
        // The icons carry no typed value; leaving them out saves twenty tool starts.
        std::filesystem::remove(project.project() / "assets/icon.png");
        // Four scripts are expected from the renderer; the test stops here if that count differs.
        ASSERT_EQ(project.write_scripts().size(), 4u);
        const auto& in = project.inputs();
        const ScriptRun run = project.run("build_ios_distribution.sh");
        expect_no_canary(row, "build_ios_distribution.sh");

        const bool name_has_slash = in.app_name.find('/') != std::string::npos;
        if (name_has_slash) {
            // "App a/b/..ipa" names a folder that does not exist: zip stops the script.
            EXPECT_NE(run.status.code, 0) << row.what;
        } else {
            EXPECT_EQ(run.status.code, 0) << row.what << "\n" << run.output();
        }
        const std::string out = run.output();
        EXPECT_NE(out.find("✅ Found App Bundle: target/dx/" + in.project_slug + "/release/ios/App.app\n"),
                  std::string::npos)
            << row.what;
        EXPECT_NE(out.find("📄 Using global profile: " + in.provisioning_profile + "\n"), std::string::npos) << row.what;
        const auto plutil = run.calls_of("plutil");
        // The plutil calls are compared by position: the first sets the bundle id, the second the
        // app name, the fourth the short version, each as the fourth argument. The third call is
        // not checked.
        ASSERT_GE(plutil.size(), 4u) << row.what;
        EXPECT_EQ(plutil[0].args[3], in.ios_bundle_id) << row.what;
        EXPECT_EQ(plutil[1].args[3], in.app_name) << row.what;
        EXPECT_EQ(plutil[3].args[3], in.ios_short_version) << row.what;
        const auto codesign = run.calls_of("codesign");
        ASSERT_FALSE(codesign.empty()) << row.what;
        EXPECT_EQ(codesign[0].args[3], in.apple_identity) << row.what;
        const auto zip = run.calls_of("zip");
        ASSERT_EQ(zip.size(), 1u) << row.what;
        EXPECT_EQ(zip[0].args[1], "./" + in.app_name + ".ipa") << row.what;
        // open is checked only when the script ran to its end, which a slash in the name prevents.
        if (!name_has_slash) {
            const auto open = run.calls_of("open");
            ASSERT_EQ(open.size(), 1u) << row.what;
            EXPECT_EQ(open[0].args[1], "./" + in.app_name + ".ipa") << row.what;
        }
    });
}

// Reads back what the scripts wrote into the Android project and compares it with the typed
// values. The Gradle strings are decoded as Kotlin literals, the manifest through an XML parser,
// and the activity source as exact text.
void expect_android_project(const Row& row, const StubProject& project, bool signing) {
    const auto& in = project.inputs();
    const auto app = project.android_app();
    const std::string gradle = read_text(app / "app/build.gradle.kts");
    EXPECT_EQ(kotlin_literal_after(gradle, "namespace = \""), in.android_bundle_id) << row.what << "\n" << gradle;
    EXPECT_EQ(kotlin_literal_after(gradle, "applicationId = \""), in.android_bundle_id) << row.what;
    if (signing) {
        // The key alias is compared with the lower-cased slug, and only when the script signs.
        EXPECT_EQ(kotlin_literal_after(gradle, "keyAlias = \""), unicode_lower(in.project_slug)) << row.what;
    }
    const auto [package, label] = manifest_values(app / "app/src/main/AndroidManifest.xml");
    EXPECT_EQ(package, in.android_bundle_id) << row.what;
    EXPECT_EQ(label, in.app_name) << row.what;
    EXPECT_EQ(read_text(app / "app/src/main/kotlin/dev/MainActivity.kt"),
              "package " + in.android_bundle_id + "\n\nclass MainActivity\n")
        << row.what;
}

TEST(BuildInjection, AndroidReleaseScript) {
    for_each_row([](const Row& row) {
        StubProject project(row.inputs);
        ASSERT_EQ(project.write_scripts().size(), 4u);
        const auto& in = project.inputs();
        const ScriptRun run = project.run("build_android_release.sh");
        expect_no_canary(row, "build_android_release.sh");
        ASSERT_EQ(run.status.code, 0) << row.what << "\n" << run.output();
        EXPECT_NE(run.output().find("   Package: " + in.android_bundle_id + "\n"), std::string::npos) << row.what;
        expect_android_project(row, project, true);
        const auto jarsigner = run.calls_of("jarsigner");
        ASSERT_EQ(jarsigner.size(), 1u) << row.what;
        EXPECT_EQ(jarsigner[0].args[3], "./" + in.project_slug + "_release.aab") << row.what;
        // Two open calls are expected; only the first, the bundle, is checked.
        const auto open = run.calls_of("open");
        ASSERT_EQ(open.size(), 2u) << row.what;
        EXPECT_EQ(open[0].args[1], "./" + in.project_slug + "_release.aab") << row.what;
    });
}

// The keystore path comes from the environment at build time (.env): the
// release script writes it into the Gradle file as a Kotlin string.
TEST(BuildInjection, KeystorePathFromTheEnvironment) {
    // The characters that mean something to bash, sed or Kotlin inside a string.
    std::vector<Hostile> values = hostile_values();
    // Values with none of these characters are dropped. For example, "a pipe" and "a semicolon"
    // are not run here.
    std::erase_if(values, [](const Hostile& h) {
        const std::string_view v = h.value;
        return v.find_first_of("\"\\$\n\r\t") == std::string_view::npos;
    });
    std::vector<std::future<void>> running;
    running.reserve(values.size());
    for (const auto& h : values) {
        // h refers to an element of values, which outlives every task because all futures are
        // waited on before the test returns.
        running.push_back(std::async(std::launch::async, [&h] {
            const std::string canary = canary_path();
            std::string name = h.value;
            for (std::size_t at = name.find("{c}"); at != std::string::npos; at = name.find("{c}")) {
                name.replace(at, 3, canary);
            }
            // Slashes become underscores, so the keystore file sits directly in the project root
            // whatever the value holds.
            for (char& c : name) {
                if (c == '/') c = '_';
            }
            // The first row's hostile inputs are reused with a plain slug, so only the other
            // fields and the keystore path carry hostile text.
            BuildScriptInputs inputs = rows().front().inputs;
            inputs.project_slug = "pelto";
            StubProject project(inputs);
            ASSERT_EQ(project.write_scripts().size(), 4u);
            const auto keystore = project.root() / ("key " + name + ".keystore");
            write_text(keystore, "k");
            // The path reaches the script only through the ANDROID_KEYSTORE_PATH environment
            // variable.
            const ScriptRun run =
                project.run("build_android_release.sh", {{"ANDROID_KEYSTORE_PATH", keystore.string()}});
            EXPECT_FALSE(std::filesystem::exists(canary)) << h.what << ": ran a command from the path";
            std::filesystem::remove(canary);
            ASSERT_EQ(run.status.code, 0) << h.what << "\n" << run.output();
            const std::string gradle = read_text(project.android_app() / "app/build.gradle.kts");
            // The Gradle file must hold the whole keystore path as one plain Kotlin literal, with
            // no template and no unescaped line break.
            EXPECT_EQ(kotlin_literal_after(gradle, "storeFile = file(\""), keystore.string()) << h.what << "\n"
                                                                                              << gradle;
        }));
    }
    for (auto& r : running) r.get();
}

TEST(BuildInjection, ApkScript) {
    for_each_row([](const Row& row) {
        StubProject project(row.inputs);
        ASSERT_EQ(project.write_scripts().size(), 4u);
        const auto& in = project.inputs();
        const ScriptRun run = project.run("build_apk.sh");
        expect_no_canary(row, "build_apk.sh");
        ASSERT_EQ(run.status.code, 0) << row.what << "\n" << run.output();
        EXPECT_NE(run.output().find("🔧 Ensuring App Name is '" + in.app_name + "'...\n"), std::string::npos)
            << row.what;
        expect_android_project(row, project, false);
        const auto apksigner = run.calls_of("apksigner");
        ASSERT_EQ(apksigner.size(), 2u) << row.what;
        // The ninth argument of the first apksigner call must be the signed APK named after the
        // slug.
        EXPECT_TRUE(apksigner[0].args[8].ends_with("/" + in.project_slug + "-signed.apk")) << apksigner[0].args[8];
        const auto open = run.calls_of("open");
        ASSERT_EQ(open.size(), 2u) << row.what;
        EXPECT_EQ(open[0].args[1], "./" + in.project_slug + "-debug.apk") << row.what;
    });
}

TEST(BuildInjection, AssembleScript) {
    for_each_row([](const Row& row) {
        StubProject project(row.inputs);
        ASSERT_EQ(project.write_scripts().size(), 4u);
        const ScriptRun run = project.run("build_android.sh");
        expect_no_canary(row, "build_android.sh");
        ASSERT_EQ(run.status.code, 0) << row.what << "\n" << run.output();
        const auto gradlew = run.calls_of("gradlew");
        ASSERT_EQ(gradlew.size(), 1u) << row.what;
        // Gradle must be started once, from the Android app folder.
        EXPECT_EQ(gradlew[0].cwd, project.android_app().string()) << row.what;
    });
}

// Every typed value stays inside its comment or string: a shell that only
// parses each script (bash -n) accepts it.
TEST(BuildInjection, EveryScriptParses) {
    // The scripts are rendered directly from each row's inputs; no stub project or tools are
    // needed to parse them.
    for (const auto& row : rows()) {
        for (const auto& script : render_build_scripts(row.inputs)) {
            platform::Command command;
            command.program = "/bin/bash";
            // bash -n reads and parses the whole script without running any of it, so a syntax
            // error shows as a nonzero status.
            command.arguments = {"-n", "-c", script.text};
            auto out = platform::run_and_collect(command);
            // Failing to start bash at all stops the test, since no status could then be checked.
            ASSERT_TRUE(out) << out.error().message;
            EXPECT_EQ(out->status.code, 0) << row.what << ": " << script.file_name;
        }
    }
}

}  // namespace
}  // namespace kv::release
