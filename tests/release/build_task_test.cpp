/*
 * Tests the build task behind the iOS, AAB and APK buttons. It covers the checks that refuse a
 * build before anything is written, and whole builds that write the scripts and run one in bash
 * against the recording stub tools. A small component wires the three buttons to on_build_*_click
 * with a BuildScreen whose signals hold the project, settings, status, log and output tab. Fixture
 * builds that screen from BuildScriptInputs, writes a .env that puts the stubs first on PATH, and
 * drives the UI harness. Because the script runs as a real child process, waiting sleeps in real
 * time while advancing the harness clock, until the status leaves Running.
 */
#include "release/build_task.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "build_stub_project.hpp"
#include "generate/png_encode.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::release {
namespace {

using namespace std::chrono_literals;
using stubs::read_text;
using stubs::sample_inputs;
using stubs::write_text;
using ::testing::ElementsAre;
using ui_test::UiHarness;

// Blank fields are checked first: an app name or slug that is empty or only whitespace, including
// the ideographic space U+3000, or no non-blank bundle id at all. Either bundle id alone is
// enough. Apple identity and provisioning profile are checked only for the iOS script, after the
// blank-field check, as the "both missing" case shows.
TEST(BuildTask, Checks) {
    const auto missing = std::optional<std::string_view>(BUILD_FIELDS_MISSING);
    const auto ios = std::optional<std::string_view>(IOS_SIGNING_MISSING);
    // An empty optional means the check passes.
    const std::optional<std::string_view> pass;
    struct Case {
        const char* what;
        std::function<void(BuildScriptInputs&)> change;
        std::optional<std::string_view> ios_result, aab_result, apk_result;
    };
    const Case cases[] = {
        {"complete", [](BuildScriptInputs&) {}, pass, pass, pass},
        {"app name of spaces", [](BuildScriptInputs& i) { i.app_name = " \t\u3000 "; }, missing, missing, missing},
        {"no slug", [](BuildScriptInputs& i) { i.project_slug = ""; }, missing, missing, missing},
        {"no bundle id",
         [](BuildScriptInputs& i) {
             i.ios_bundle_id = " ";
             i.android_bundle_id = "";
         },
         missing, missing, missing},
        {"only the Android id", [](BuildScriptInputs& i) { i.ios_bundle_id = ""; }, pass, pass, pass},
        {"only the iOS id", [](BuildScriptInputs& i) { i.android_bundle_id = ""; }, pass, pass, pass},
        {"no identity", [](BuildScriptInputs& i) { i.apple_identity = ""; }, ios, pass, pass},
        {"profile of spaces", [](BuildScriptInputs& i) { i.provisioning_profile = "   "; }, ios, pass, pass},
        {"both missing and no bundle id",
         [](BuildScriptInputs& i) { i.ios_bundle_id = i.android_bundle_id = i.apple_identity = ""; }, missing, missing,
         missing},
        {"spaces around values pass", [](BuildScriptInputs& i) { i.app_name = "  App  "; }, pass, pass, pass},
    };
    for (const auto& c : cases) {
        BuildScriptInputs inputs = sample_inputs();
        c.change(inputs);
        EXPECT_EQ(build_check_failure(inputs, IOS_SCRIPT), c.ios_result) << c.what;
        EXPECT_EQ(build_check_failure(inputs, ANDROID_RELEASE_SCRIPT), c.aab_result) << c.what;
        EXPECT_EQ(build_check_failure(inputs, APK_SCRIPT), c.apk_result) << c.what;
    }
}

TEST(BuildTask, ASlugOrAppNameThatWouldChangeTheScriptsPathsIsRefused) {
    using namespace std::string_literals;
    const auto slug = std::optional<std::string_view>(UNSAFE_SLUG);
    const auto name = std::optional<std::string_view>(UNSAFE_APP_NAME);
    const std::optional<std::string_view> pass;
    struct Case {
        std::string app_name, project_slug;
        std::optional<std::string_view> result;
    };
    // The slug is stricter than the app name. Any ".." in it is refused, as in "quill..old", along
    // with separators, "." alone, NUL, CR, LF and absolute paths. In the app name, dots are
    // refused only when the whole name is "." or "..", or when they come with a separator.
    const Case cases[] = {
        {"Quill", "../../home", slug},
        {"Quill", "a/b", slug},
        {"Quill", "..", slug},
        {"Quill", ".", slug},
        {"Quill", "quill..old", slug},
        {"Quill", "qu\0ill"s, slug},
        {"Quill", "/tmp", slug},
        {"Quill", "quill\nother", slug},
        {"Quill", "quill\r", slug},
        {"../../Quill", "quill", name},
        {"Quill/Ink", "quill", name},
        {"..", "quill", name},
        {".", "quill", name},
        {"Qu\0ill"s, "quill", name},
        {"Quill\nInk", "quill", name},
        {"Quill\r\n", "quill", name},
        // Dots inside a name are only dots.
        {"Notes...", "quill", pass},
        {"Wait.. what", "quill-2", pass},
        {".hidden app", "quill.app", pass},
    };
    for (const auto& c : cases) {
        BuildScriptInputs inputs = sample_inputs();
        inputs.app_name = c.app_name;
        inputs.project_slug = c.project_slug;
        // Each case is checked directly and through build_check_failure for all three buttons, so
        // no script skips this check.
        EXPECT_EQ(unsafe_path_value(inputs), c.result) << c.app_name << " / " << c.project_slug;
        for (auto script : {IOS_SCRIPT, ANDROID_RELEASE_SCRIPT, APK_SCRIPT}) {
            EXPECT_EQ(build_check_failure(inputs, script), c.result) << c.app_name << " / " << c.project_slug;
        }
    }
    // The empty-field check still comes first.
    BuildScriptInputs inputs = sample_inputs();
    // An empty slug together with an unsafe app name reports the missing field, not the unsafe
    // name.
    inputs.project_slug = "";
    inputs.app_name = "a/b";
    EXPECT_EQ(build_check_failure(inputs, APK_SCRIPT), std::optional<std::string_view>(BUILD_FIELDS_MISSING));
}

// Three buttons, as the build view wires them, on a component that owns the build.
struct ButtonsProps {
    BuildScreen screen;
    bool operator==(const ButtonsProps&) const = default;
};

// Each click handler captures a copy of the screen, so it does not depend on the props outliving
// the render. The class names are what find() looks up.
ui::Node Buttons(const ButtonsProps& p) {
    const BuildScreen screen = p.screen;
    return ui::el("div").add(ui::el("button").cls("ios").on_click([screen] { on_build_ios_click(screen); }),
                             ui::el("button").cls("aab").on_click([screen] { on_build_aab_click(screen); }),
                             ui::el("button").cls("apk").on_click([screen] { on_build_apk_click(screen); }));
}

// Only the name, slug and both bundle ids come from the inputs; the rest keeps the store defaults,
// such as having no logo.
store::ProjectState project_of(const BuildScriptInputs& inputs) {
    store::ProjectState state = store::default_project_state();
    state.app_name = inputs.app_name;
    state.project_slug = inputs.project_slug;
    state.ios_bundle_id = inputs.ios_bundle_id;
    state.android_bundle_id = inputs.android_bundle_id;
    return state;
}

// Signing and the iOS version live in the settings rather than the project, matching where
// build_check_failure reads them from.
store::Settings settings_of(const BuildScriptInputs& inputs) {
    store::Settings settings;
    settings.apple_identity = inputs.apple_identity;
    settings.provisioning_profile = inputs.provisioning_profile;
    settings.ios_short_version = inputs.ios_short_version;
    return settings;
}

// A project folder whose .env puts the stub tools first on the build's PATH.
struct Fixture {
    // The .env carries the same variables StubProject::run sets, so a build started from the
    // button sees the stub tools, the stub home and the call log.
    explicit Fixture(const BuildScriptInputs& inputs = sample_inputs()) : stub(inputs) {
        write_text(stub.project() / ".env",
                   "PATH=" + stubs::stub_dir().string() + ":/usr/bin:/bin\n" + "HOME=" + stub.home().string() + "\n" +
                       "STUB_DIR=" + stubs::stub_dir().string() + "\n" + "STUB_LOG=" + stub.log().string() + "\n" +
                       "STUB_SLUG=" + inputs.project_slug + "\n" +
                       "STUB_OLD_PACKAGE=" + old_package(inputs.project_slug) + "\n");
        // Removed so the tests can tell whether a build wrote an icon there.
        std::filesystem::remove(stub.project() / "assets/icon.png");
        // The log starts with "old line", which shows whether a build cleared it or a refused
        // check left it alone.
        screen = BuildScreen{stub.project(),
                             ui::Signal<store::ProjectState>(project_of(inputs)),
                             ui::Signal<store::Settings>(settings_of(inputs)),
                             ui::Signal<BuildStatus>(BuildStatus::idle()),
                             ui::Signal<BuildLog>(BuildLog{"old line"}),
                             ui::Signal<OutputTab>(OutputTab::Progress)};
        h = std::make_unique<UiHarness>(ui::component(Buttons, ButtonsProps{screen}));
    }

    // Clicks and lets real time pass for the runner until the status leaves Running.
    void build(const char* button) {
        h->click(h->find(button));
        wait();
    }

    void wait() {
        h->run_until_idle();
        const auto deadline = std::chrono::steady_clock::now() + 600s;
        // Each round sleeps 5 ms so the child can make progress, then advances the harness clock
        // by BUILD_POLL_INTERVAL so the task's poll fires and updates the status. A build that
        // never ends stops the loop after 600 seconds.
        while (screen.build_status.peek().is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            h->advance(BUILD_POLL_INTERVAL);
            h->run_until_idle();
        }
    }

    std::vector<std::string> log() const { return screen.build_log.peek().items(); }
    void add_to_env(const std::string& line) {
        // Appends rather than rewrites. The "no bash on the build's PATH" case only fails to spawn
        // because the later PATH line wins.
        write_text(stub.project() / ".env", read_text(stub.project() / ".env") + line + "\n");
    }

    stubs::StubProject stub;
    BuildScreen screen;
    std::unique_ptr<UiHarness> h;
};

// A refused check sets the error and switches to the Build tab, but neither clears the log nor
// writes a script.
TEST(BuildTask, AFailedCheckSetsTheErrorAndTheTabAndKeepsTheLog) {
    BuildScriptInputs inputs = sample_inputs();
    inputs.apple_identity = "";
    Fixture f(inputs);
    f.h->click(f.h->find("ios"));
    f.h->run_until_idle();
    EXPECT_EQ(f.screen.build_status.peek(), BuildStatus::error(std::string(IOS_SIGNING_MISSING)));
    EXPECT_EQ(f.screen.output_tab.peek(), OutputTab::Build);
    EXPECT_THAT(f.log(), ElementsAre("old line"));
    EXPECT_FALSE(std::filesystem::exists(f.stub.project() / "build_ios_distribution.sh"));

    // The next click reads the updated project signal, so a blank app name is now reported as a
    // missing field.
    f.screen.project.update([](store::ProjectState& s) { s.app_name = "  "; });
    f.h->click(f.h->find("apk"));
    f.h->run_until_idle();
    EXPECT_EQ(f.screen.build_status.peek(), BuildStatus::error(std::string(BUILD_FIELDS_MISSING)));
}

TEST(BuildTask, AnUnsafeSlugWritesAndRemovesNothing) {
    BuildScriptInputs inputs = sample_inputs();
    // This slug is unsafe, so the check must refuse it before the APK script's cleanup could reach
    // outside the project.
    inputs.project_slug = "../../victim";
    Fixture f(inputs);
    // What rm -rf "target/dx/<slug>/release/android" would reach from the project folder.
    const auto victim = f.stub.project() / "target/dx/../../victim/release/android";
    write_text(victim / "keep.txt", "mine");
    f.h->click(f.h->find("apk"));
    f.wait();
    EXPECT_EQ(f.screen.build_status.peek(), BuildStatus::error(std::string(UNSAFE_SLUG)));
    EXPECT_EQ(f.screen.output_tab.peek(), OutputTab::Build);
    EXPECT_THAT(f.log(), ElementsAre("old line"));
    EXPECT_EQ(read_text(victim / "keep.txt"), "mine");
    // No script is written either; the refusal comes before writing.
    for (auto script : BUILD_SCRIPT_FILES) {
        EXPECT_FALSE(std::filesystem::exists(f.stub.project() / script)) << script;
    }
    // The stubs create the call log on their first call, so its absence shows no tool ran.
    EXPECT_FALSE(std::filesystem::exists(f.stub.log())) << "no tool ran";
}

TEST(BuildTask, ApkBuildStreamsItsLogAndSucceeds) {
    Fixture f;
    // The one pixel is RGBA with alpha 0. After the build, byte 25 of icon.png, the colour type in
    // the PNG header, must be 2 (RGB), showing the alpha was dropped.
    const std::vector<unsigned char> rgba = {1, 2, 3, 0};
    const auto png = generate::encode_png(rgba, 1, 1, generate::PngColour::Rgba).value();
    write_text(f.stub.project() / "assets/logo.png", std::string(png.begin(), png.end()));
    f.screen.project.update([&](store::ProjectState& s) { s.logo_path = f.stub.project() / "assets/logo.png"; });
    // The stub dx prints these lines with ANSI escapes, one of them only an escape and blanks. The
    // log must strip the escapes and drop blank lines but keep leading indentation, as "
    // indented" shows.
    f.add_to_env("STUB_DX_SAY=\\033[1;32mcompiled\\033[0m\\n \\033[0m  \\n  indented");

    f.h->click(f.h->find("apk"));
    // At the click: Running, the old log gone, the Build tab.
    EXPECT_EQ(f.screen.build_status.peek(), BuildStatus::running("build_apk.sh"));
    EXPECT_EQ(f.screen.output_tab.peek(), OutputTab::Build);
    EXPECT_THAT(f.log(), ::testing::Not(::testing::Contains("old line")));
    f.wait();

    EXPECT_EQ(f.screen.build_status.peek(), BuildStatus::success("build_apk.sh"));
    const auto log = f.log();
    ASSERT_GE(log.size(), 7u);
    EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 6),
                ElementsAre("🖼️  Logo saved as true PNG to assets/icon.png", "📝 Created build_ios_distribution.sh",
                            "📝 Created build_android_release.sh", "📝 Created build_android.sh",
                            "📝 Created build_apk.sh", "▶ Running build_apk.sh…"));
    EXPECT_EQ(log[6], "=== Building Android APK (Debug) for quill ===");
    EXPECT_THAT(log, ::testing::Contains("compiled"));
    EXPECT_THAT(log, ::testing::Contains("  indented"));
    EXPECT_THAT(log, ::testing::Contains("📦 APK copied to: ./quill-debug.apk"));
    for (const auto& line : log) {
        EXPECT_EQ(line.find('\x1B'), std::string::npos) << line;
        // A line made only of spaces or tabs counts as blank and must not be shown.
        EXPECT_FALSE(line.find_first_not_of(" \t") == std::string::npos) << "a blank line was shown";
    }
    EXPECT_EQ(read_text(f.stub.project() / "assets/icon.png")[25], 2) << "an RGB PNG";
    EXPECT_TRUE(std::filesystem::exists(f.stub.project() / "quill-debug.apk"));
}

// A hand edit between two builds is kept beside the rewritten script, and the log says where.
TEST(BuildTask, AScriptEditedBetweenBuildsIsKeptAsItsBackup) {
    Fixture f;
    // The first build writes all four scripts and records their digests, so only the hand edit
    // below differs on the second build.
    f.build("apk");
    ASSERT_EQ(f.screen.build_status.peek(), BuildStatus::success("build_apk.sh"));
    const auto script = f.stub.project() / "build_android_release.sh";
    const std::string edited = read_text(script) + "echo signed with my own key\n";
    write_text(script, edited);

    f.build("apk");
    EXPECT_EQ(f.screen.build_status.peek(), BuildStatus::success("build_apk.sh"));
    const auto log = f.log();
    ASSERT_GE(log.size(), 5u);
    // The backup warning comes before the "Created" lines, and "Created" is logged for the
    // replaced script too.
    EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 5),
                ElementsAre("⚠️  build_android_release.sh was changed since it was last written: your version is "
                            "kept as build_android_release.sh.bak",
                            "📝 Created build_ios_distribution.sh", "📝 Created build_android_release.sh",
                            "📝 Created build_android.sh", "📝 Created build_apk.sh"));
    EXPECT_EQ(read_text(f.stub.project() / "build_android_release.sh.bak"), edited);
    // Index 1 is build_android_release.sh in writing order.
    EXPECT_EQ(read_text(script), render_build_scripts(f.stub.inputs())[1].text);
}

TEST(BuildTask, EndingsOfABuild) {
    const std::vector<std::string> created = {"📝 Created build_ios_distribution.sh",
                                              "📝 Created build_android_release.sh", "📝 Created build_android.sh",
                                              "📝 Created build_apk.sh"};
    auto write_logo = [](const std::filesystem::path& file) {
        const std::vector<unsigned char> rgb = {1, 2, 3};
        const auto png = generate::encode_png(rgb, 1, 1, generate::PngColour::Rgb).value();
        write_text(file, std::string(png.begin(), png.end()));
    };
    struct Case {
        const char* what;
        std::function<void(Fixture&)> arrange;
        const char* button;
        BuildStatus result;
        // An empty first_line means the log must stay empty, as when the script is not found.
        std::string first_line;  // the log's first line begins with it; empty: the log stays empty
    };
    // A failing step or a failed spawn comes after the scripts are written, so the log starts with
    // "Created". A logo that cannot be encoded or saved only adds a warning first, and the build
    // still succeeds. The decoder follows the file extension, so PNG bytes named .jpg fail, and a
    // missing assets folder is not created for the icon.
    const Case cases[] = {
        {"a failing step", [](Fixture& f) { f.add_to_env("STUB_DX_EXIT=3"); }, "apk",
         BuildStatus::error("build_apk.sh exited with code 3"), created[0]},
        {"no bash on the build's PATH", [](Fixture& f) { f.add_to_env("PATH=/nonexistent"); }, "aab",
         BuildStatus::error("spawn: No such file or directory (os error 2)"), created[0]},
        {"a logo that does not decode",
         [](Fixture& f) {
             write_text(f.stub.project() / "logo.png", "not an image");
             f.screen.project.update([&](store::ProjectState& s) { s.logo_path = f.stub.project() / "logo.png"; });
         },
         "apk", BuildStatus::success("build_apk.sh"), "⚠️  Could not encode logo as PNG: "},
        {"PNG bytes named .jpg (the name chooses the decoder)",
         [&](Fixture& f) {
             write_logo(f.stub.project() / "logo.jpg");
             f.screen.project.update([&](store::ProjectState& s) { s.logo_path = f.stub.project() / "logo.jpg"; });
         },
         "apk", BuildStatus::success("build_apk.sh"),
         "⚠️  Could not encode logo as PNG: Not a JPEG file: starts with 0x89 0x50"},
        {"no assets folder for the logo (it is not made)",
         [&](Fixture& f) {
             write_logo(f.stub.root() / "logo.png");
             std::filesystem::remove_all(f.stub.project() / "assets");
             f.screen.project.update([&](store::ProjectState& s) { s.logo_path = f.stub.root() / "logo.png"; });
         },
         "apk", BuildStatus::success("build_apk.sh"),
         "⚠️  Could not encode logo as PNG: No such file or directory (os error 2)"},
        {"a project folder that is gone", [](Fixture& f) { f.screen.project_dir = f.stub.root() / "gone"; }, "apk",
         BuildStatus::error("build_apk.sh not found in project directory"), ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.arrange(f);
        // The harness is rebuilt after arrange because ButtonsProps holds a copy of the screen,
        // and a case may have changed it, such as project_dir.
        f.h.reset();
        f.h = std::make_unique<UiHarness>(ui::component(Buttons, ButtonsProps{f.screen}));
        f.build(c.button);
        EXPECT_EQ(f.screen.build_status.peek(), c.result) << c.what;
        const auto log = f.log();
        if (c.first_line.empty()) {
            EXPECT_TRUE(log.empty()) << c.what;
        } else {
            ASSERT_FALSE(log.empty()) << c.what;
            EXPECT_TRUE(log[0].starts_with(c.first_line)) << c.what << ": " << log[0];
        }
        // No case writes assets/icon.png: either no logo is set, or it fails to encode or to be
        // saved.
        EXPECT_FALSE(std::filesystem::exists(f.stub.project() / "assets/icon.png")) << c.what;
    }
}

// Going back to the picker stops the task at its next wait; the script runs to its end.
TEST(BuildTask, ClosingTheScreenLeavesTheScriptRunning) {
    Fixture f;
    f.add_to_env("STUB_DX_SAY=started");
    f.h->click(f.h->find("apk"));
    f.h->run_until_idle();
    // Destroying the harness closes the component; its task stops at its next wait, but the bash
    // child it started is not killed.
    f.h.reset();
    const auto deadline = std::chrono::steady_clock::now() + 600s;
    // Real time passes without advancing the harness, since nothing is left to poll; the APK file
    // shows the script ran to its end.
    while (!std::filesystem::exists(f.stub.project() / "quill-debug.apk") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(std::filesystem::exists(f.stub.project() / "quill-debug.apk"));
    // With the task gone, nothing moves the status out of Running.
    EXPECT_EQ(f.screen.build_status.peek(), BuildStatus::running("build_apk.sh"));
}

}  // namespace
}  // namespace kv::release
