// The files a new project starts with, their escaping, and the refusals that
// keep a new project from overwriting or escaping its folder.

#include "shell/new_project_files.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "shell/project_templates.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kv::store::PlatformType;
using kv::testing::TempDir;

std::string read(const fs::path& p) { return kv::testing::read_text(p); }

// Runs /usr/bin/python3 with the script on standard input; its standard output.
std::string python(const std::string& script) {
    TempDir dir;
    // The script is passed as a file argument rather than on standard input, and the TempDir
    // deletes it when the function returns.
    const fs::path file = dir / "script.py";
    // The temporary stream is flushed and closed at the end of this statement, before python reads
    // the file.
    std::ofstream(file) << script;
    const std::string command = "/usr/bin/python3 " + file.string();
    std::FILE* pipe = ::popen(command.c_str(), "r");
    // A failed popen returns a text that no expected JSON matches, so the caller's comparison
    // fails instead of crashing.
    if (pipe == nullptr) return "popen failed";
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    ::pclose(pipe);
    return out;
}

// A Python string literal holding the path.
std::string py_path(const fs::path& p) {
    // Inside a single-quoted Python literal only the quote and the backslash need escaping, so
    // /tmp/it's becomes '/tmp/it\'s'.
    std::string out = "'";
    for (char c : p.string()) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// Expected bytes for IosAndroid with the name "My App" and slug "myapp". The slug fills the
// package and application names, while the display name fills the title and bundle name.
const char* const CARGO_IOS_ANDROID =
    "[package]\n"
    "name = \"myapp\"\n"
    "version = \"0.1.0\"\n"
    "edition = \"2021\"\n"
    "\n"
    "[dependencies]\n"
    "dioxus = { version = \"0.6\", features = [\"mobile\", \"router\"] }\n";

const char* const DIOXUS_IOS_ANDROID =
    "[application]\n"
    "name = \"myapp\"\n"
    "default_platform = \"mobile\"\n"
    "\n"
    "[web.app]\n"
    "title = \"My App\"\n"
    "\n"
    "[web.resource]\n"
    "style = []\n"
    "script = []\n"
    "\n"
    "[bundle]\n"
    "identifier = \"com.quendary.myapp\"\n"
    "publisher = \"Quendary\"\n"
    "icon = [\"assets/icon.png\"]\n"
    "name = \"My App\"\n";

const char* const MAIN_RS =
    "use dioxus::prelude::*;\n"
    "\n"
    "fn main() {\n"
    "    dioxus::launch(App);\n"
    "}\n"
    "\n"
    "#[component]\n"
    "fn App() -> Element {\n"
    "    rsx! {\n"
    "        div {\n"
    "            h1 { \"My App\" }\n"
    "            p { \"Hello, world!\" }\n"
    "        }\n"
    "    }\n"
    "}\n";

// The bundle id appears as the application-identifier, and get-task-allow is false.
const char* const ENTITLEMENTS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\"\n"
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>application-identifier</key>\n"
    "\t<string>com.quendary.myapp</string>\n"
    "\t<key>get-task-allow</key>\n"
    "\t<false/>\n"
    "</dict>\n"
    "</plist>\n";

// The project folder is two levels below an existing directory, so creation must also make the
// missing parents. The assets folder is created and left empty.
TEST(CreateProjectFiles, WritesTheScaffoldByteForByte) {
    TempDir dir;
    const fs::path project = dir / "nested" / "myapp";
    ASSERT_TRUE(
        kv::shell::create_project_files(project, "My App", "myapp", "com.quendary.myapp", PlatformType::IosAndroid));
    EXPECT_EQ(read(project / "Cargo.toml"), CARGO_IOS_ANDROID);
    EXPECT_EQ(read(project / "Dioxus.toml"), DIOXUS_IOS_ANDROID);
    EXPECT_EQ(read(project / "src" / "main.rs"), MAIN_RS);
    EXPECT_EQ(read(project / "Entitlements.plist"), ENTITLEMENTS);
    EXPECT_EQ(read(project / "build_number.txt"), "1\n");
    EXPECT_EQ(read(project / ".gitignore"), "/target\nkorvalinth.json\n.env\n");
    EXPECT_EQ(read(project / ".gitignore").size(), 29u);
    EXPECT_TRUE(fs::is_directory(project / "assets"));
    EXPECT_TRUE(fs::is_empty(project / "assets"));
}

// Desktop uses the desktop feature. The three mobile choices share the "mobile" platform word, and
// only IosAndroid adds router. Only the two choices that include iOS get Entitlements.plist and
// build_number.txt.
TEST(CreateProjectFiles, FeaturesAndIosFilesByPlatform) {
    const struct {
        PlatformType platform;
        const char* features;
        const char* word;
        bool ios_files;
    } cases[] = {
        {PlatformType::Desktop, R"(["desktop"])", "desktop", false},
        {PlatformType::Ios, R"(["mobile"])", "mobile", true},
        {PlatformType::Android, R"(["mobile"])", "mobile", false},
        {PlatformType::IosAndroid, R"(["mobile", "router"])", "mobile", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_TRUE(kv::shell::create_project_files(dir.path(), "A", "a", "com.x.a", c.platform));
        EXPECT_NE(read(dir / "Cargo.toml").find(std::string("features = ") + c.features + " }\n"), std::string::npos)
            << c.word;
        EXPECT_NE(read(dir / "Dioxus.toml").find(std::string("default_platform = \"") + c.word + "\"\n"),
                  std::string::npos);
        EXPECT_EQ(fs::exists(dir / "Entitlements.plist"), c.ios_files) << c.features;
        EXPECT_EQ(fs::exists(dir / "build_number.txt"), c.ios_files) << c.features;
    }
}

// The same values are written into TOML, XML and Rust. Reading the TOML and the plist back with
// Python's standard parsers and printing them as JSON shows that each escaping round-trips
// exactly.
TEST(CreateProjectFiles, AnyNameReadsBackUnchanged) {
    TempDir dir;
    // Quotes, backslash, braces, markup, a placeholder's own text, controls, and text outside ASCII.
    const std::string name = "He said \"hi\" \\ {x} {slug} <b>&amp;</b> tab\tcr\rnl\nnul\x01 \u00E9\U0001F680";
    const std::string slug = "my\"slug\\";
    const std::string bundle = "com.<x>&\"y\"\r]]>";
    ASSERT_TRUE(kv::shell::create_project_files(dir.path(), name, slug, bundle, PlatformType::Ios));

    const std::string script =
        "import tomllib, xml.etree.ElementTree as ET, json\n"
        "c = tomllib.load(open(" +
        py_path(dir / "Cargo.toml") +
        ", 'rb'))\n"
        "d = tomllib.load(open(" +
        py_path(dir / "Dioxus.toml") +
        ", 'rb'))\n"
        "e = ET.parse(" +
        py_path(dir / "Entitlements.plist") +
        ").getroot()\n"
        "print(json.dumps([c['package']['name'], c['dependencies']['dioxus']['features'],\n"
        "  d['application']['name'], d['web']['app']['title'], d['bundle']['name'], d['bundle']['identifier'],\n"
        "  e.find('dict/string').text, e.find('dict/key').text]))\n";
    const std::string expected =
        std::string("[\"my\\\"slug\\\\\", [\"mobile\"], \"my\\\"slug\\\\\", ") +
        "\"He said \\\"hi\\\" \\\\ {x} {slug} <b>&amp;</b> tab\\tcr\\rnl\\nnul\\u0001 "
        "\\u00e9\\ud83d\\ude80\", " +
        "\"He said \\\"hi\\\" \\\\ {x} {slug} <b>&amp;</b> tab\\tcr\\rnl\\nnul\\u0001 "
        "\\u00e9\\ud83d\\ude80\", " +
        "\"com.<x>&\\\"y\\\"\\r]]>\", \"com.<x>&\\\"y\\\"\\r]]>\", \"application-identifier\"]\n";
    EXPECT_EQ(python(script), expected);

    // A Rust string literal that is also a format string: braces doubled, escapes for the rest.
    const std::string main_rs = read(dir / "src" / "main.rs");
    EXPECT_NE(main_rs.find("            h1 { \"He said \\\"hi\\\" \\\\ {{x}} {{slug}} <b>&amp;</b> "
                           "tab\\tcr\\rnl\\nnul\\u{1} \u00E9\U0001F680\" }\n"),
              std::string::npos)
        << main_rs;
    // The carriage return in the name may appear only as the \r escape, never as a raw byte.
    EXPECT_EQ(main_rs.find('\r'), std::string::npos);
}

// An existing .gitignore is never replaced. A symlink counts as existing even when its target is
// missing, so no file is created through it outside the project.
TEST(CreateProjectFiles, AnExistingGitignoreStaysEvenAsADanglingLink) {
    TempDir dir;
    std::ofstream(dir / ".gitignore") << "mine\n";
    ASSERT_TRUE(kv::shell::create_project_files(dir.path(), "A", "a", "b", PlatformType::Android));
    EXPECT_EQ(read(dir / ".gitignore"), "mine\n");

    TempDir other;
    const fs::path outside = other / "outside.txt";
    // The link points at a file in another temporary folder that does not exist yet.
    fs::create_symlink(outside, other / ".gitignore");
    ASSERT_TRUE(kv::shell::create_project_files(other.path(), "A", "a", "b", PlatformType::Android));
    EXPECT_TRUE(fs::is_symlink(other / ".gitignore"));
    EXPECT_FALSE(fs::exists(outside)) << "nothing is written through the link";
}

// Errors read "Cannot <verb> <relative path>: <system message> (os error N)". src/ is created
// before assets/, and a failed required write stops creation before the iOS files.
TEST(CreateProjectFiles, FailuresNameTheStepAndTheSystemError) {
    {
        TempDir dir;
        std::ofstream(dir / "file") << "x";
        // The parent is a regular file, so making src/ under it fails with ENOTDIR at the first
        // directory step.
        auto r = kv::shell::create_project_files(dir / "file" / "p", "A", "a", "b", PlatformType::Ios);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Cannot create src/: Not a directory (os error 20)");
    }
    {
        TempDir dir;
        std::ofstream(dir / "assets") << "x";
        auto r = kv::shell::create_project_files(dir.path(), "A", "a", "b", PlatformType::Ios);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Cannot create assets/: Not a directory (os error 20)");
        EXPECT_TRUE(fs::is_directory(dir / "src")) << "what was made stays";
    }
    const struct {
        const char* blocker;
        const char* message;
    } writes[] = {
        {"Cargo.toml", "Cannot write Cargo.toml: Is a directory (os error 21)"},
        {"Dioxus.toml", "Cannot write Dioxus.toml: Is a directory (os error 21)"},
        {"src/main.rs", "Cannot write src/main.rs: Is a directory (os error 21)"},
    };
    for (const auto& w : writes) {
        TempDir dir;
        // A directory standing at a required file's path makes the write fail with EISDIR.
        fs::create_directories(dir / w.blocker / "inside");
        auto r = kv::shell::create_project_files(dir.path(), "A", "a", "b", PlatformType::Ios);
        ASSERT_FALSE(r) << w.blocker;
        EXPECT_EQ(r.error(), w.message);
        EXPECT_FALSE(fs::exists(dir / "Entitlements.plist")) << "creation stopped at " << w.blocker;
    }
    {
        TempDir dir;
        // A path with an embedded NUL must fail with EINVAL instead of being cut short to dir/a.
        auto r = kv::shell::create_project_files(dir / std::string("a\0b", 3), "A", "a", "b", PlatformType::Ios);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Cannot create src/: Invalid argument (os error 22)");
        EXPECT_FALSE(fs::exists(dir / "a")) << "the path is not cut short at the NUL";
    }
}

// Entitlements.plist and build_number.txt are best effort. A failure writing one is not returned
// and does not skip the other.
TEST(CreateProjectFiles, TheOptionalFilesFailSilentlyAndApart) {
    TempDir dir;
    fs::create_directories(dir / "Entitlements.plist" / "inside");
    auto r = kv::shell::create_project_files(dir.path(), "A", "a", "b", PlatformType::Ios);
    EXPECT_TRUE(r) << "a failed Entitlements.plist is not reported";
    EXPECT_TRUE(fs::is_directory(dir / "Entitlements.plist"));
    EXPECT_EQ(read(dir / "build_number.txt"), "1\n") << "and does not stop build_number.txt";
}

// Any one of these six files makes the folder count as a project, even as a dangling symlink.
// Directories and other files, such as .gitignore and README.md, do not count.
TEST(ProjectFolderRefusal, AnExistingProjectOrGeneratedFileIsNeverOverwritten) {
    const char* taken[] = {"korvalinth.json", "Cargo.toml",         "Dioxus.toml",
                           "src/main.rs",     "Entitlements.plist", "build_number.txt"};
    for (const char* name : taken) {
        TempDir dir;
        const fs::path project = dir / "myapp";
        fs::create_directories((project / name).parent_path());
        std::ofstream(project / name) << "someone's work";
        EXPECT_EQ(kv::shell::project_folder_refusal(dir.path(), project),
                  project.string() + " already holds a project \u2014 choose another folder or slug.")
            << name;
    }
    TempDir dir;
    fs::create_directories(dir / "myapp" / "src");
    std::ofstream(dir / "myapp" / ".gitignore") << "x";
    std::ofstream(dir / "myapp" / "README.md") << "x";
    EXPECT_EQ(kv::shell::project_folder_refusal(dir.path(), dir / "myapp"), std::nullopt)
        << "folders and other files are no project";
    fs::create_symlink(dir / "nowhere", dir / "myapp" / "Dioxus.toml");
    EXPECT_TRUE(kv::shell::project_folder_refusal(dir.path(), dir / "myapp")) << "a dangling link counts";
}

// A symlink anywhere between the chosen folder and the project, including at the project's src
// folder, is refused, because files would land elsewhere. The refusal names the first link found.
// The chosen folder itself may be a link.
TEST(ProjectFolderRefusal, ALinkOnTheWayWouldTakeTheFilesElsewhere) {
    TempDir dir;
    TempDir elsewhere;
    fs::create_directories(dir / "a");
    fs::create_directory_symlink(elsewhere.path(), dir / "a" / "b");
    EXPECT_EQ(kv::shell::project_folder_refusal(dir.path(), dir / "a" / "b" / "c"),
              (dir / "a" / "b").string() + " is a symbolic link \u2014 choose another folder or slug.");

    fs::create_directories(dir / "p");
    fs::create_directory_symlink(elsewhere.path(), dir / "p" / "src");
    EXPECT_TRUE(kv::shell::project_folder_refusal(dir.path(), dir / "p"));

    // The chosen folder itself may be a link: the user picked it.
    fs::create_directory_symlink(elsewhere.path(), dir / "chosen");
    EXPECT_EQ(kv::shell::project_folder_refusal(dir / "chosen", dir / "chosen" / "x"), std::nullopt);
}

TEST(FillTemplate, ReplacesInOnePassAndKeepsOtherBraces) {
    // Replacement is one pass over the original text. {x} becomes a literal {y} that is not
    // replaced again, unknown {z} is kept, and braces next to a placeholder stay, so "{x}}" gives
    // "{y}}" and "{{x}" gives "{{y}".
    EXPECT_EQ(kv::shell::fill_template("a {x} {y} {z} {x}} {{x}", {{"x", "{y}"}, {"y", "2"}}), "a {y} 2 {z} {y}} {{y}");
}

}  // namespace
