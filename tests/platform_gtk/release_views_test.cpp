// The build and publish views in the real window, driven through the page: an
// APK build with the recording stub tools on bash's PATH (a dx that prints
// fast while the test holds it), one that fails, and both store uploads
// against the HTTPS fakes, held in flight, finished, and once refused at the
// commit. Saves build/test-artifacts/views-*.png at two widths.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "app_launch.hpp"
#include "page_driver.hpp"
#include "platform/gtk/desktop_window_probe.hpp"
#include "project_screen/project_view.hpp"
#include "project_screen/publish_view.hpp"
#include "release/build_stub_project.hpp"
#include "release/upload_fixture.hpp"
#include "shell/desktop_app.hpp"
#include "shell/window_icon.hpp"
#include "store/project_file.hpp"
#include "store/settings.hpp"
#include "support/fake_app_store.hpp"
#include "support/fake_google_play.hpp"
#include "support/file_text.hpp"
#include "support/test_tls.hpp"
#include "ui/hooks.hpp"

namespace {

namespace fs = std::filesystem;
namespace up = kv::release::upload_test;
namespace stubs = kv::release::stubs;
using namespace kv::testing;

// The project folder that the test picker opens. It is set once in SetUpTestSuite from the stub
// project and read inside TestPicker's click handler, which is a free function with nothing else
// to capture.
fs::path g_project;
// Store URLs and the CA file, all pointing at the local HTTPS fakes. SetUpTestSuite fills them in
// before the app is launched, and ProjectAgainstFakes hands them to each project view it builds.
kv::release::StoreEndpoints g_endpoints;

kv::ui::Node TestPicker(const kv::shell::ProjectPickerProps& props) {
    // on_open is copied out of props so the click handler holds its own callable and does not
    // depend on props still being around when the button is clicked.
    auto on_open = props.on_open;
    return kv::ui::el("div")
        .cls("picker-screen")
        .add(kv::ui::el("button").cls("btn btn-primary test-open").add("Open project").on_click([on_open] {
            on_open(g_project);
        }));
}

// Builds the real ProjectView, but first provides StoreServices built from g_endpoints as context
// in the same render. Uploads started from this view then reach the fakes.
kv::ui::Node ProjectAgainstFakes(const kv::shell::ProjectViewProps& props) {
    kv::ui::provide_context(kv::project_screen::StoreServices{g_endpoints});
    return kv::ui::component(kv::project_screen::ProjectView, props);
}

// The app id under which both fakes register the app. The live_images checks in the upload test
// look it up by this same string.
constexpr const char* PACKAGE = "com.quendary.quill";

// Script: the lines of the publish view's descriptions and status boxes that
// the page left with a single short word, joined by "|" ("" when none). A
// line is the run of characters whose boxes share a middle height.
constexpr const char* LONE_WORD_LINES_JS = R"((() => {
    const lone = [];
    for (const el of document.querySelectorAll('.publish-desc, .publish-status')) {
        const lines = [];
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        for (let n; (n = walker.nextNode());) {
            for (let i = 0; i < n.data.length; i++) {
                const range = document.createRange();
                range.setStart(n, i);
                range.setEnd(n, i + 1);
                const r = [...range.getClientRects()].find(b => b.width > 0);
                if (/\s/.test(n.data[i]) || !r) {
                    if (lines.length) lines[lines.length - 1].text += ' ';
                    continue;
                }
                const mid = (r.top + r.bottom) / 2;
                let line = lines.find(l => Math.abs(l.mid - mid) < 6);
                if (!line) lines.push(line = {mid: mid, text: ''});
                line.text += n.data[i];
            }
        }
        if (lines.length < 2) continue;
        // A long unbreakable token (a path) may fill a line alone.
        for (const l of lines) if (!/\s/.test(l.text.trim()) && l.text.trim().length <= 16) lone.push(l.text.trim());
    }
    return lone.join('|');
})())";

class ReleaseViewsWindow : public ::testing::Test {
protected:
    // Runs in this order: environment, stub project and settings, fakes and endpoints, project
    // files, and finally the app launch. The launch comes last because the view reads g_endpoints
    // and the project files it opens must already exist.
    static void SetUpTestSuite() {
        ::setenv("GSETTINGS_BACKEND", "memory", 0);
        // Clears the store credentials and package name from the process environment. This way
        // only the project's own .env files supply them to the uploads.
        for (const char* name :
             {"APP_STORE_CONNECT_API_KEY_KEY_ID", "APP_STORE_CONNECT_API_KEY_ISSUER_ID",
              "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", "GOOGLE_PLAY_JSON_KEY", "ANDROID_PACKAGE_NAME"}) {
            ::unsetenv(name);
        }
        // Raw pointer, freed in TearDownTestSuite. Its root holds the hold file, the settings file
        // and the project.
        stub_ = new stubs::StubProject(stubs::sample_inputs());
        g_project = stub_->project();
        // While this file exists, the build's dx is held. The path reaches the tools as
        // STUB_DX_HOLD through write_env. The first test creates the file before clicking Build
        // and removes it to let the build end.
        hold_file_ = stub_->root() / "dx-hold";
        // A settings file inside the stub folder, passed to the app through with_settings_file at
        // launch.
        settings_file_ = stub_->root() / "config" / "settings.json";
        fs::create_directories(settings_file_.parent_path());
        kv::store::Settings settings = kv::store::default_settings();
        // Matches the "1.2" version that the App Store Connect fake is given at the add_version
        // call below.
        settings.ios_short_version = "1.2";
        kv::store::save_settings_to(settings_file_, settings);

        // The fake checks tokens against this key id, issuer id and EC public key. The matching
        // private key is written to AuthKey.p8 further down and named in fastlane/.env.
        asc_ = new FakeAppStore({std::string(up::KEY_ID), std::string(up::ISSUER_ID), up::ec_public_pem()});
        // Checks the service account's tokens against this email and RSA public key. The matching
        // private key goes into play.json below.
        play_ = new FakeGooglePlay({std::string(up::CLIENT_EMAIL), up::rsa_public_pem()});
        const auto app = asc_->add_app(PACKAGE);
        // The version is created in the PREPARE_FOR_SUBMISSION state, with one en-US localization.
        // localization_ keeps its id for the screenshot checks.
        const auto version = asc_->add_version(app, "1.2", "PREPARE_FOR_SUBMISSION");
        localization_ = asc_->add_localization(version, "en-US");
        asc_->set_part_count(3);
        play_->add_app(PACKAGE);
        // The endpoints are filled in before launch_loaded, because ProjectAgainstFakes reads them
        // when the view is first built.
        g_endpoints.app_store_connect = asc_->base_url();
        g_endpoints.google_token = play_->token_url();
        g_endpoints.android_publisher = play_->base_url();
        g_endpoints.ca_file = test_certificate().cert_file;

        // The saved project state that the views read: names, bundle ids and four output paths.
        // Two are iOS screenshots and two are the Android phone image and feature graphic, which
        // the publish view uploads.
        const auto inputs = stubs::sample_inputs();
        kv::store::ProjectState state = kv::store::default_project_state();
        state.app_name = inputs.app_name;
        state.project_slug = inputs.project_slug;
        state.ios_bundle_id = inputs.ios_bundle_id;
        state.android_bundle_id = inputs.android_bundle_id;
        // The labels and file names here are the ones the upload log prints, for example "iPhone
        // 6.9\" Display-01.png" in the upload test.
        const fs::path shots = g_project / "fastlane" / "screenshots" / "ios" / "en-US";
        // i = 1 and 2 give Display-01.png and Display-02.png. That is why the upload test expects
        // two App Store Connect screenshots.
        for (int i = 1; i <= 2; ++i) {
            const auto file = shots / ("iPhone 6.9\" Display-0" + std::to_string(i) + ".png");
            up::write_file(file, up::png_bytes("ios" + std::to_string(i), 9000));
            state.output_paths.push_back({"iOS iPhone 6.9\" Display [en-US] #" + std::to_string(i), file});
        }
        up::write_file(g_project / "output" / "android_phone.png", up::png_bytes("phone", 5000));
        up::write_file(g_project / "output" / "android_feature.png", up::png_bytes("feature", 3000));
        state.output_paths.push_back({"Android Phone", g_project / "output" / "android_phone.png"});
        state.output_paths.push_back({"Android Feature", g_project / "output" / "android_feature.png"});
        kv::store::save_project_state(g_project, state);

        // The private key file that fastlane/.env names by its absolute path.
        up::write_file(g_project / "AuthKey.p8", up::ec_private_pem());
        // App Store Connect credentials. The upload test later rewrites this file with a missing
        // key path, and the failed-layout test saves and restores it.
        up::write_file(g_project / "fastlane" / ".env",
                       "APP_STORE_CONNECT_API_KEY_KEY_ID=" + std::string(up::KEY_ID) +
                           "\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=" + std::string(up::ISSUER_ID) +
                           "\nAPP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + (g_project / "AuthKey.p8").string() + "\n");
        const nlohmann::json account = {
            {"type", "service_account"}, {"client_email", up::CLIENT_EMAIL}, {"private_key", up::rsa_private_pem()}};
        // The service-account JSON that GOOGLE_PLAY_JSON_KEY in the project .env points at.
        up::write_file(g_project / "play.json", account.dump(2));
        // The project .env, with no extra lines yet.
        write_env("");

        kv::shell::AppEnv env;
        env.picker = TestPicker;
        env.project = ProjectAgainstFakes;
        // On failure, the launch result carries an error that is printed. On success, release()
        // moves the app out of its owner into app_, which TearDownTestSuite deletes.
        auto launched = launch_loaded(with_settings_file(env, settings_file_));
        ASSERT_TRUE(launched) << launched.error();
        app_ = launched->release();
    }
    // The app is deleted first, then the two fakes, then the stub project and its folder.
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
        delete asc_;
        delete play_;
        delete stub_;
    }

    // The build's tools come first on its PATH through the project's .env.
    static void write_env(const std::string& extra) {
        // PATH order: this test's own stubs, then the shared release stubs, then the system
        // directories. A tool name present in more than one is taken from the first.
        const auto window_stubs = fs::path(KV_SOURCE_DIR) / "tests/platform_gtk/stubs";
        const auto& inputs = stub_->inputs();
        // extra goes after the final newline, so each caller passes complete KEY=value lines that
        // end in "\n". Passing "" gives the base file back.
        up::write_file(g_project / ".env",
                       "PATH=" + window_stubs.string() + ":" + stubs::stub_dir().string() + ":/usr/bin:/bin\n" +
                           "HOME=" + stub_->home().string() + "\nSTUB_DIR=" + stubs::stub_dir().string() +
                           "\nSTUB_LOG=" + stub_->log().string() + "\nSTUB_SLUG=" + inputs.project_slug +
                           "\nSTUB_OLD_PACKAGE=" + kv::release::old_package(inputs.project_slug) +
                           "\nSTUB_DX_HOLD=" + hold_file_.string() +
                           "\nGOOGLE_PLAY_JSON_KEY=" + (g_project / "play.json").string() + "\n" + extra);
    }

    // The single window created in SetUpTestSuite. Every helper below goes through it.
    static kv::gtk::DesktopWindow& window() { return app_->window(); }
    static kv::gtk::DesktopWindowProbe probe() { return kv::gtk::DesktopWindowProbe(window()); }
    // Returns the script's result as JSON text. Strings come back quoted, which is why the
    // expectations are written like "\"Ready\"".
    static std::string eval(const std::string& script) { return eval_text(window(), script); }
    // Re-evaluates the script until it gives expected or the timeout passes, then returns the last
    // value. Wrapping it in ASSERT_EQ both waits and shows what the page held on failure.
    static std::string until(const std::string& script, const std::string& expected,
                             std::chrono::milliseconds timeout = 30s) {
        return eval_until(window(), script, expected, timeout);
    }
    // A script that counts the elements matching selector. It gives "0" when there are none.
    static std::string count(const std::string& selector) { return count_js(selector); }
    // `|| {}` turns a missing element into undefined rather than a script error.
    static std::string text_of(const std::string& selector) {
        return "(document.querySelector(" + js_string(selector) + ") || {}).textContent";
    }
    // True only when the script gives exactly "true".
    static bool is_disabled(const std::string& selector) {
        return eval("document.querySelector(" + js_string(selector) + ").disabled") == "true";
    }
    // A missing element is recorded as a failure, but the test goes on.
    static void click(const std::string& selector) { EXPECT_TRUE(click_first(window(), selector)) << selector; }
    static std::vector<std::string> json_texts(const std::string& script) { return eval_strings(window(), script); }
    // The lines of the log box with this label.
    static std::string box_lines(const std::string& label) {
        // Finds the log box whose label text equals label exactly. It gives [] when there is no
        // such box, so the line count is then 0 and the last line undefined.
        return "(() => { const b = [...document.querySelectorAll('.publish-log')].find(b => "
               "b.querySelector('.publish-log-label').textContent === " +
               js_string(label) +
               "); return b ? [...b.querySelectorAll('.log-scroll > p')].map(p => p.textContent) : []; })()";
    }
    static std::string box_line_count(const std::string& label) { return box_lines(label) + ".length"; }
    // pop() acts on a freshly built array, so the page is left unchanged.
    static std::string last_line(const std::string& label) { return box_lines(label) + ".pop()"; }
    // The box follows its newest line.
    static std::string scrolled_to_end(const std::string& scroll_class) {
        // The box's furthest scroll can end short of scrollHeight - clientHeight: ask the box.
        return until("(() => { const b = document.querySelector('." + scroll_class +
                         "'); const top = b.scrollTop; b.scrollTop = b.scrollHeight; const end = b.scrollTop; "
                         "b.scrollTop = top; return b.scrollHeight > b.clientHeight && top >= end - 1; })()",
                     "true");
    }
    // Clicks the picker's button and waits for the project screen.
    static void open_project() { open_test_project(window(), 30s); }
    // The tests use tab 4 for the build view and tab 3 for the publish view.
    static void select_tab(int i) { select_output_tab(window(), i, 30s); }
    // The output panel in view at each size (beside the cards from 1020 px on
    // wherever the page is scrolled to; scrolled to below that, as the user
    // who pressed its button has it), nothing wider than the page, then a
    // screenshot.
    static void screenshots(const std::string& name) {
        // Screenshots go under the build directory, in test-artifacts.
        const auto dir = fs::path(KV_BINARY_DIR) / "test-artifacts";
        fs::create_directories(dir);
        // The layout checks run at every size. Only the screenshot itself is skipped when the
        // screen cannot show the page at that size.
        for (const auto [width, height] : SCREENSHOT_SIZES) {
            ASSERT_TRUE(resize_page_and_wait(window(), width, height, 30s)) << width;
            EXPECT_EQ(eval(LAYOUT_FITS_WIDTH_JS), "true") << name << " at " << width;
            // Only from 1020 px up is the output panel expected to stay in view and hold the whole
            // build log box.
            if (width >= 1020) {
                EXPECT_EQ(where_output_panel_leaves_view(window()), "") << name << " at " << width;
                // The build log's newest lines show without scrolling the panel.
                EXPECT_EQ(eval("(() => { const b = document.querySelector('.build-log-scroll'); if (!b) return true; "
                               "const r = b.getBoundingClientRect(), c = document.querySelector('.output-content')"
                               ".getBoundingClientRect(); return r.top >= c.top - 0.5 && r.bottom <= c.bottom + 0.5; "
                               "})()"),
                          "true")
                    << name << " at " << width << ": the build log runs past the panel";
            } else {
                // Below 1020 px the panel sits under the cards, so it is scrolled into view the
                // way a user would see it.
                eval("document.querySelector('.output-panel').scrollIntoView({block: 'end'})");
            }
            settle_for_screenshot(window());
            EXPECT_EQ(eval("document.documentElement.scrollWidth <= innerWidth"), "true")
                << name << " at " << width << " pushes the page sideways";
            // OVERFLOWING_ELEMENTS_JS gives an empty string when nothing overflows. As JSON text
            // that is "\"\"".
            EXPECT_EQ(eval(OVERFLOWING_ELEMENTS_JS), "\"\"") << name << " at " << width;
            // The parts of a view stand one below the other, none drawn over the next.
            EXPECT_EQ(eval("[...document.querySelectorAll('.publish-panel, .build-panel, .publish-log')].every(v => { "
                           "const box = v.getBoundingClientRect(), log = v.matches('.publish-log'); return "
                           "[...v.children].map(c => c.getBoundingClientRect()).every((r, i, all) => (i === 0 || "
                           "r.top >= all[i - 1].bottom - 0.5) && (!log || r.bottom <= box.bottom + 0.5)); })"),
                      "true")
                << name << " at " << width << ": parts of the view overlap";
            // Every log box keeps its height however long its log.
            EXPECT_EQ(eval("[...document.querySelectorAll('.log-scroll')].every(b => b.clientHeight >= 200 && "
                           "b.clientHeight <= 400)"),
                      "true")
                << name << " at " << width;
            // A size the screen cannot show is not saved. The checks above it have already run.
            if (!screen_shows_page(window(), {width, height})) continue;
            const fs::path file = dir / ("views-" + name + "-" + std::to_string(width) + ".png");
            // The result holds an error, or whether the page was drawn into the file. Both must
            // pass.
            const auto drawn = save_drawn_screenshot(window(), file);
            ASSERT_TRUE(drawn) << drawn.error();
            EXPECT_TRUE(*drawn) << file;
        }
        // Puts the page back at 1020 by 860 and waits for innerWidth to report 1020, so the next
        // step starts at a known width.
        probe().resize_page(1020, 860);
        until("innerWidth", "1020");
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite. They are shared by all the
    // tests.
    static inline kv::shell::DesktopApp* app_ = nullptr;
    static inline stubs::StubProject* stub_ = nullptr;
    static inline FakeAppStore* asc_ = nullptr;
    static inline FakeGooglePlay* play_ = nullptr;
    // The id of the en-US localization, used to list the screenshots stored on the fake.
    static inline std::string localization_;
    static inline fs::path hold_file_;
    static inline fs::path settings_file_;
};

// A held APK build is checked while it runs and after it finishes. Then a second build is made to
// fail with a hand-edited script and a very long line.
TEST_F(ReleaseViewsWindow, ApkBuildStreamsItsLogThenSucceedsAndAFailedBuildShowsItsError) {
    open_project();
    select_tab(4);
    EXPECT_EQ(eval(text_of(".build-status")), "\"Ready — scripts will be created in project folder if missing.\"");
    // No log box exists before the first build.
    EXPECT_EQ(eval(count(".build-panel .publish-log")), "0");
    screenshots("build-idle");

    // The hold file is created before the click, so the build is still running while the next
    // checks look at it.
    up::write_file(hold_file_, "");
    click(".btn-build-android-secondary");
    // The spinner inside the button shows the build has started. The disabled checks wait on it.
    ASSERT_EQ(until(count(".btn-build-android-secondary .spinner-dark"), "1"), "1");
    EXPECT_EQ(eval(text_of(".btn-build-android-secondary")), "\" Building…\"");
    // While one build runs, all three build buttons are disabled.
    for (const char* button : {".btn-build-ios", ".btn-build-android", ".btn-build-android-secondary"}) {
        EXPECT_TRUE(is_disabled(button)) << button;
    }
    EXPECT_EQ(eval(text_of(".build-status.build-running")), "\" Running build_apk.sh…\"");
    // The spinner on the build tab's header.
    EXPECT_EQ(eval(count(".output-tab-build .spinner-dark")), "1");

    // The log grows while the script still runs.
    ASSERT_EQ(until(box_line_count("Output:") + " > 200", "true"), "true");
    // Takes a line count, then waits for 300 more lines while the status still shows the build as
    // running. This proves lines arrive while the script is running, not all at its end.
    const int seen = std::stoi(eval(box_line_count("Output:")));
    ASSERT_EQ(until(box_line_count("Output:") + " > " + std::to_string(seen + 300), "true"), "true");
    EXPECT_EQ(eval(count(".build-status.build-running")), "1");
    const auto first = json_texts(box_lines("Output:"));
    // At least six lines are needed to read index 5.
    ASSERT_GE(first.size(), 6u);
    // The first four lines report the scripts that were created. The fifth starts build_apk.sh,
    // and the sixth is the script's own first line.
    EXPECT_EQ(first[0], "📝 Created build_ios_distribution.sh");
    EXPECT_EQ(first[4], "▶ Running build_apk.sh…");
    EXPECT_EQ(first[5], "=== Building Android APK (Debug) for quill ===");
    // At least one line of the running build is shown as a warning.
    EXPECT_EQ(eval(count(".build-log-scroll .log-warn")) != "0", true);
    EXPECT_EQ(scrolled_to_end("build-log-scroll"), "true");
    // Another tab and back: the build goes on.
    select_tab(0);
    // The tab spinner stays while the build view is hidden, so the build is not stopped by leaving
    // the tab.
    EXPECT_EQ(eval(count(".output-tab-build .spinner-dark")), "1");
    select_tab(4);
    screenshots("build-running");

    // Removing the hold file releases dx. The build then gets up to 120 s to finish.
    fs::remove(hold_file_);
    ASSERT_EQ(until(text_of(".build-status"), "\"✓ build_apk.sh completed successfully\"", 120s),
              "\"✓ build_apk.sh completed successfully\"");
    EXPECT_FALSE(is_disabled(".btn-build-android-secondary"));
    EXPECT_EQ(eval(text_of(".btn-build-android-secondary")), "\"🐛 Build APK (Test Device)\"");
    EXPECT_EQ(eval(count(".output-tab-build .spinner-dark")), "0");
    const auto all = json_texts(box_lines("Output:"));
    // The copied APK is both reported in the log and present on disk.
    EXPECT_NE(std::find(all.begin(), all.end(), "📦 APK copied to: ./quill-debug.apk"), all.end());
    EXPECT_TRUE(fs::exists(g_project / "quill-debug.apk"));
    EXPECT_EQ(scrolled_to_end("build-log-scroll"), "true");
    screenshots("build-done");

    // A hand edit of a script and a line of 70,000 bytes on the way to a failure.
    up::write_file(g_project / "build_android.sh", "#!/bin/bash\necho my own step\n");
    // The extra .env lines make dx exit with code 2 and print one error line of over 70,000 bytes.
    // "\\033" puts a literal backslash escape into the file.
    write_env("STUB_DX_EXIT=2\nSTUB_DX_SAY=\\033[1;31merror: " + std::string(70'000, 'y') + "\n");
    click(".btn-build-android-secondary");
    // Waits for the failure status carrying dx's exit code, 2.
    ASSERT_EQ(until(text_of(".build-status"), "\"✕ build_apk.sh exited with code 2\"", 120s),
              "\"✕ build_apk.sh exited with code 2\"");
    EXPECT_EQ(eval(count(".build-status.build-error")), "1");
    EXPECT_EQ(eval("document.querySelector('.build-log-scroll .log-warn').textContent"),
              "\"⚠️  build_android.sh was changed since it was last written: your version is kept as "
              "build_android.sh.bak\"");
    // The backup holds exactly the hand-edited text.
    EXPECT_EQ(kv::testing::read_text(g_project / "build_android.sh.bak"), "#!/bin/bash\necho my own step\n");
    // One line, its start kept and coloured by it, the rest counted.
    EXPECT_EQ(eval("[...document.querySelectorAll('.build-log-scroll .log-error')].filter(p => "
                   "p.textContent.startsWith('error: yyy')).map(p => [p.textContent.length, "
                   "p.textContent.slice(-19)]).join('|')"),
              "\"65548, … (4478 bytes cut)\"");
    // After the failure, all three build buttons are enabled again.
    for (const char* button : {".btn-build-ios", ".btn-build-android", ".btn-build-android-secondary"}) {
        EXPECT_FALSE(is_disabled(button)) << button;
    }
    screenshots("build-error");
}

// The hold file is not created here, so dx prints its lines fast and finishes alone. Every line
// must still reach the page, and the newest must stay in view.
TEST_F(ReleaseViewsWindow, AFastBuildShowsEveryLineAndItsNewestStaysInViewAfterAResizeAndATabSwitch) {
    open_project();
    select_tab(4);
    // The number of lines dx prints (passed as STUB_DX_LINES). The expectations below are built
    // from it.
    constexpr int LINES = 200000;
    write_env("STUB_DX_LINES=" + std::to_string(LINES) + "\n");
    click(".btn-build-android-secondary");
    // Up to 180 s for the build itself. The page can still be catching up afterwards, so the line
    // check waits on its own.
    ASSERT_EQ(until(text_of(".build-status"), "\"✓ build_apk.sh completed successfully\"", 180s),
              "\"✓ build_apk.sh completed successfully\"");

    // Every line in the page, in order: the build's own first lines, then all of the script's fast ones.
    const std::string fast_lines =
        "(() => { const rows = document.querySelectorAll('.build-log-scroll > p'); let n = 0, order = true, at = -1; "
        "for (let i = 0; i < rows.length; i++) { const m = /^fast line (\\d+) of /.exec(rows[i].textContent); if (!m) "
        "continue; if (at < 0) at = i; n++; if (+m[1] !== n || i !== at + n - 1) order = false; } return [n, order, "
        "at]; })()";
    ASSERT_EQ(until(fast_lines, "[" + std::to_string(LINES) + ",true,9]", 120s),
              "[" + std::to_string(LINES) + ",true,9]");
    const auto head = json_texts(
        "[...document.querySelectorAll('.build-log-scroll > p')].slice(0, 9).map(p => "
        "p.textContent)");
    // The nine rows before the fast lines: four script creations, the run line, then the script's
    // header and tool lines.
    EXPECT_EQ(head, (std::vector<std::string>{"📝 Created build_ios_distribution.sh",
                                              "📝 Created build_android_release.sh", "📝 Created build_android.sh",
                                              "📝 Created build_apk.sh", "▶ Running build_apk.sh…",
                                              "=== Building Android APK (Debug) for quill ===", "NDK: 26.1.10909125",
                                              "Build Tools: 34.0.0", "🧹 Cleaning previous build..."}));
    // The rows after the last fast line must still include the APK copy line.
    EXPECT_EQ(eval("[...document.querySelectorAll('.build-log-scroll > p')].slice(9 + " + std::to_string(LINES) +
                   ").some(p => p.textContent === " + js_string("📦 APK copied to: ./quill-debug.apk") + ")"),
              "true")
        << "and the lines after them";

    // The page after all those updates is the page the tree builds afresh: the next update is applied but
    // reported as failed, so the program sends the whole tree again; what the page held just before is kept.
    const std::string snapshot =
        "(() => { const c = document.getElementById('main').cloneNode(true); for (const e of c.querySelectorAll("
        "'[data-drawn], [data-unshown]')) { e.removeAttribute('data-drawn'); e.removeAttribute('data-unshown'); } "
        "for (const p of c.querySelectorAll('.log-scroll > p[style]')) { p.style.removeProperty('margin-top'); "
        "p.style.removeProperty('margin-bottom'); if (!p.getAttribute('style')) p.removeAttribute('style'); } "
        "return c.innerHTML; })";
    // Replaces window.kv.apply for a single batch. The replacement restores the real function,
    // applies the batch, stores a snapshot of the page with drawing attributes and row margins
    // stripped, marks the log box kvOld, and returns 1 so the update counts as failed.
    ASSERT_EQ(eval("(() => { const real = window.kv.apply; window.kv.apply = (batch) => { window.kv.apply = real; "
                   "real(batch); window.kvBeforeRebuild = (" +
                   snapshot +
                   ")(); document.querySelector('.build-log-scroll').kvOld = true; return 1; }; return 0; "
                   "})()"),
              "0");
    // Clicks whichever of platform buttons 2 or 0 is not active. This causes one update while the
    // log stays on screen.
    ASSERT_EQ(eval("(() => { const b = [...document.querySelectorAll('.platform-btn')]; const other = [b[2], "
                   "b[0]].find(e => e && !e.classList.contains('platform-btn-active')); other.click(); return 0; })()"),
              "0")
        << "another platform, an update that keeps the log";
    // Waits until the wrapped apply has run and taken its snapshot.
    ASSERT_EQ(until("typeof window.kvBeforeRebuild", "\"string\""), "\"string\"");
    // The rebuilt page must have a new log box (without the kvOld mark) and strip to the same HTML
    // as the snapshot.
    ASSERT_EQ(until("(() => { const b = document.querySelector('.build-log-scroll'); return !!b && !b.kvOld && (" +
                        snapshot + ")() === window.kvBeforeRebuild; })()",
                    "true", 120s),
              "true")
        << "the page rebuilt from the tree differs from the page the updates made";

    // The newest line in view, also when the window gets narrower (the lines wrap) and when the view comes back.
    const std::string newest_in_view =
        "(() => { const b = document.querySelector('.build-log-scroll'); const l = "
        "b.lastElementChild.getBoundingClientRect(); const r = b.getBoundingClientRect(); return b.scrollTop + "
        "b.clientHeight >= b.scrollHeight - 1 && l.bottom <= r.bottom + 1 && l.top >= r.top - 1; })()";
    // Passes when the box is scrolled to within 1 px of its end and the last row's rectangle lies
    // inside the box's rectangle.
    EXPECT_EQ(until(newest_in_view, "true"), "true");
    // At 720 px the fast lines wrap. The next check confirms it on rows marked data-drawn.
    ASSERT_TRUE(resize_page_and_wait(window(), 720, 860, 30s));
    EXPECT_EQ(eval("[...document.querySelectorAll('.build-log-scroll > p[data-drawn]')].some(p => "
                   "p.textContent.startsWith('fast line') && p.offsetHeight > 1.5 * parseFloat(getComputedStyle(p)."
                   "lineHeight))"),
              "true")
        << "the fast lines wrap at this width";
    EXPECT_EQ(until(newest_in_view, "true"), "true");
    // Leaving the build view and coming back builds it anew, with all the rows again.
    select_tab(3);
    select_tab(4);
    // The view made again takes its rows in pieces; at their end the newest is in view.
    ASSERT_EQ(until(fast_lines, "[" + std::to_string(LINES) + ",true,9]", 120s),
              "[" + std::to_string(LINES) + ",true,9]");
    EXPECT_EQ(until(newest_in_view, "true"), "true");
    // Wider and narrower again: the rows wrap anew over several frames.
    for (const int width : {1600, 1020, 720, 1600}) {
        ASSERT_TRUE(resize_page_and_wait(window(), width, 860, 30s));
        settle_for_screenshot(window());
        EXPECT_EQ(until(newest_in_view, "true"), "true") << "at " << width;
    }
    screenshots("fast-build");
}

// Both uploads run at once against the fakes while each is held on one exchange. Then they run
// three more times: once with Google Play refusing the commit, and once with both refused.
TEST_F(ReleaseViewsWindow, BothUploadsStreamTogetherAndEndAsTheStoresDecide) {
    open_project();
    select_tab(3);
    // Both statuses read Ready before any upload.
    EXPECT_EQ(json_texts("[...document.querySelectorAll('.publish-status')].map(e => e.textContent)"),
              (std::vector<std::string>{"Ready", "Ready"}));
    screenshots("uploads-idle");
    // Each store holds one exchange: the first screenshot's commit, the first image upload.
    asc_->server().hold(
        [](const RecordedRequest& r) { return r.method == "PATCH" && r.path.starts_with("/v1/appScreenshots/"); });
    // The holds are set before the clicks, so the first matching request to each fake waits until
    // let_go.
    play_->server().hold([](const RecordedRequest& r) { return r.path.starts_with("/upload/"); });

    // The App Store Connect button is the .btn-publish without the Android class.
    click(".btn-publish:not(.btn-publish-android)");
    ASSERT_EQ(until(count(".btn-publish:not(.btn-publish-android) .spinner"), "1"), "1");
    // Starting one upload leaves the other store's button enabled.
    EXPECT_FALSE(is_disabled(".btn-publish-android")) << "only its own upload disables a button";
    click(".btn-publish-android");
    ASSERT_EQ(until(count(".btn-publish-android .spinner"), "1"), "1");
    // The last line of each log is the first file's upload line, which is logged before its
    // request goes out.
    ASSERT_EQ(until(last_line("fastlane output:"), js_string("   ⬆  iPhone 6.9\" Display-01.png…")),
              js_string("   ⬆  iPhone 6.9\" Display-01.png…"));
    ASSERT_EQ(until(last_line("androidpublisher output:"),
                    js_string("⬆  [en-US] Uploading android_phone.png (PHONE_SCREENSHOTS)…")),
              js_string("⬆  [en-US] Uploading android_phone.png (PHONE_SCREENSHOTS)…"));
    // A log line comes before its requests: wait for the held exchanges to arrive.
    EXPECT_TRUE(probe().run_until(20s, [this] { return asc_->server().waiting() == 1; }));
    // Each fake has exactly one held request. Only then are both uploads known to be stopped
    // mid-way.
    EXPECT_TRUE(probe().run_until(20s, [this] { return play_->server().waiting() == 1; }));
    EXPECT_EQ(json_texts("[...document.querySelectorAll('.publish-status')].map(e => e.textContent)"),
              (std::vector<std::string>{" Uploading…", " Uploading…"}));
    EXPECT_TRUE(is_disabled(".btn-publish:not(.btn-publish-android)"));
    EXPECT_TRUE(is_disabled(".btn-publish-android"));
    EXPECT_EQ(eval(text_of(".btn-publish-android")), "\" Uploading to Google Play…\"");
    screenshots("uploads-running");

    // Releasing the held exchanges lets both uploads run to their end.
    asc_->server().let_go();
    play_->server().let_go();
    // The class names of both statuses, joined with "|", in the order of the page.
    const std::string both_done = "[...document.querySelectorAll('.publish-status')].map(e => e.className).join('|')";
    ASSERT_EQ(until(both_done, "\"publish-status publish-success|publish-status publish-success\"", 60s),
              "\"publish-status publish-success|publish-status publish-success\"");
    EXPECT_EQ(eval(last_line("fastlane output:")),
              js_string("🎉 iOS screenshots uploaded to App Store Connect successfully!"));
    EXPECT_EQ(eval(last_line("androidpublisher output:")),
              js_string("🎉 Android screenshots uploaded to Google Play successfully!"));
    // Only Google Play's box has success lines ("✅ Authenticated" and the last), App Store Connect's has none.
    EXPECT_EQ(eval(count(".publish-log .log-success")), "2");
    // Both iOS screenshots reached the fake and were committed as COMPLETE.
    const auto shots = asc_->screenshots(localization_, "APP_IPHONE_69");
    ASSERT_EQ(shots.size(), 2u);
    for (const auto& s : shots) EXPECT_EQ(s.state, "COMPLETE") << s.file_name;
    // One live phone screenshot and one feature graphic: one for each Android output path.
    EXPECT_EQ(play_->live_images(PACKAGE, "en-US", "PHONE_SCREENSHOTS").size(), 1u);
    EXPECT_EQ(play_->live_images(PACKAGE, "en-US", "FEATURE_GRAPHIC").size(), 1u);
    screenshots("uploads-done");

    // Again, and Google Play refuses the commit; App Store Connect replaces its screenshots.
    play_->refuse_commit(
        409, R"({"error":{"code":409,"message":"The edit conflicts with another one.","status":"ABORTED"}})");
    // The refusal is set before these clicks, so only Google Play's commit fails.
    click(".btn-publish:not(.btn-publish-android)");
    click(".btn-publish-android");
    // One status ends as an error and one as a success. Each count is waited on separately.
    ASSERT_EQ(until(count(".publish-status.publish-error"), "1", 60s), "1");
    ASSERT_EQ(until(count(".publish-status.publish-success"), "1", 60s), "1");
    EXPECT_EQ(eval(text_of(".publish-status.publish-error")),
              js_string("✕ Failed to commit edit: HTTP 409 Conflict: {\"error\":{\"code\":409,\"message\":\"The edit "
                        "conflicts with another one.\",\"status\":\"ABORTED\"}}"));
    // The Android log stops at the commit line, and its error appears only in the status.
    EXPECT_EQ(eval(last_line("androidpublisher output:")), js_string("💾 Committing edit…"));
    EXPECT_FALSE(is_disabled(".btn-publish-android"));
    // Still two screenshots after a second upload, so the uploaded ones replaced the earlier ones
    // instead of adding to them.
    EXPECT_EQ(asc_->screenshots(localization_, "APP_IPHONE_69").size(), 2u) << "the old ones replaced";
    screenshots("upload-failed");

    // Both refused, one with a long hint in several lines: the two error
    // boxes have one layout, the width of the panel.
    up::write_file(g_project / "fastlane" / ".env",
                   "APP_STORE_CONNECT_API_KEY_KEY_ID=" + std::string(up::KEY_ID) +
                       "\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=" + std::string(up::ISSUER_ID) +
                       "\nAPP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + (g_project / "missing.p8").string() +
                       "\nANDROID_PACKAGE_NAME=com.quendary.missing\n");
    // With this rewritten fastlane/.env, the key file path does not exist and the package name is
    // not registered on either fake.
    click(".btn-publish:not(.btn-publish-android)");
    click(".btn-publish-android");
    // The section after the divider is Google Play's. Its error must carry the "Package not found"
    // text.
    const std::string play_error =
        "(" + text_of(".publish-divider ~ .publish-info .publish-error") + " || '').includes('Package not found')";
    ASSERT_EQ(until(play_error, "true", 60s), "true");
    ASSERT_EQ(until(count(".publish-status.publish-error"), "2", 60s), "2");
    const std::string boxes =
        "[...document.querySelectorAll('.publish-status.publish-error')].map(e => { const r = "
        "e.getBoundingClientRect(); return Math.round(r.left) + ':' + Math.round(r.width); })";
    // At each screenshot size both error boxes must share left edge and width, and no status or
    // description line may be left holding a single word.
    for (const auto [width, height] : SCREENSHOT_SIZES) {
        ASSERT_TRUE(resize_page_and_wait(window(), width, height, 30s)) << width;
        const auto shapes = json_texts(boxes);
        ASSERT_EQ(shapes.size(), 2u);
        EXPECT_EQ(shapes[0], shapes[1]) << "left:width of both boxes at " << width;
        EXPECT_EQ(eval(LONE_WORD_LINES_JS), "\"\"") << "lines of one word at " << width;
    }
    screenshots("uploads-both-failed");
}

// App Store Connect fails at once with a short status, Google Play with the
// long "Package not found" hint: each status sits on its own button, and the
// two error boxes are laid out alike.
TEST_F(ReleaseViewsWindow, FailedUploadsShareOneLayout) {
    // Here App Store Connect fails for lack of credentials and Google Play for an unknown package.
    // The layout of both error sections is checked at two widths.
    open_project();
    select_tab(3);
    // The file is read before it is changed so it can be written back at the end of the test.
    const fs::path asc_env = g_project / "fastlane" / ".env";
    const std::string asc_keys = kv::testing::read_text(asc_env);
    // Only the issuer id is left, so the App Store Connect upload has no key id or key file.
    up::write_file(asc_env, "APP_STORE_CONNECT_API_KEY_ISSUER_ID=" + std::string(up::ISSUER_ID) + "\n");
    write_env("ANDROID_PACKAGE_NAME=com.quendary.missing\n");
    click(".btn-publish:not(.btn-publish-android)");
    click(".btn-publish-android");
    // On timeout, the status texts are printed to show what each upload reached.
    ASSERT_EQ(until(count(".publish-status.publish-error"), "2", 20s), "2")
        << eval("[...document.querySelectorAll('.publish-status')].map(e => e.textContent).join('|')");
    // The section after the divider is Google Play's, with the long hint.
    EXPECT_THAT(eval(text_of(".publish-panel > .publish-divider ~ .publish-info .publish-status")),
                ::testing::HasSubstr("Package not found"));
    // Per section: the gap from the status row to the button, the error box's width.
    const std::string layout =
        "[...document.querySelectorAll('.publish-panel > .publish-info')].map(info => { "
        "let b = info.nextElementSibling; while (!b.matches('.btn-publish')) b = b.nextElementSibling; "
        "const row = info.querySelector('.publish-status-row').getBoundingClientRect(); "
        "return [Math.round(b.getBoundingClientRect().top - row.bottom), "
        "Math.round(info.querySelector('.publish-error').getBoundingClientRect().width), Math.round(row.width)]; })";
    // Each width is settled before it is measured. Sections with wrapped hints change height as
    // the page narrows.
    for (int width : {1020, 720}) {
        ASSERT_TRUE(resize_page_and_wait(window(), width, 860, 30s)) << width;
        settle_for_screenshot(window());
        const std::string shown = eval("JSON.stringify(" + layout + ")");
        // eval returns the JSON text of a string that itself holds JSON, so it is parsed twice:
        // first to the string, then to the array of [gap, error width, row width].
        const auto sections = nlohmann::json::parse(nlohmann::json::parse(shown).get<std::string>());
        ASSERT_EQ(sections.size(), 2u) << shown;
        for (const auto& s : sections) {
            // At most 16 px between the status row and that section's button.
            EXPECT_LE(s[0].get<int>(), 16) << "a gap between status and button at " << width << ": " << shown;
            EXPECT_EQ(s[1].get<int>(), s[2].get<int>())
                << "an error box narrower than its row at " << width << ": " << shown;
        }
    }
    screenshots("uploads-both-failed");
    // Restores both .env files so later tests start from the base credentials and package.
    up::write_file(asc_env, asc_keys);
    write_env("");
}

}  // namespace
