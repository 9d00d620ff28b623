// The setup screens in the real window, driven through the page: the project
// picker with new-project creation, and the settings popup with a stub
// `security` on PATH and a profiles folder under a temporary HOME. Saves the
// screenshots of build/test-artifacts/setup-*.png at two widths.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app_launch.hpp"
#include "page_driver.hpp"
#include "platform/gtk/desktop_window_probe.hpp"
#include "platform/gtk/library_log.hpp"
#include "shell/desktop_app.hpp"
#include "shell/diagnostic_log.hpp"
#include "shell/screen_placeholders.hpp"
#include "shell/settings_popup.hpp"
#include "shell/window_icon.hpp"
#include "store/project_load.hpp"
#include "store/settings.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"
#include "ui/hooks.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv::testing;

// The two signing identity names the stub prints, DEV first. Tests compare them with the
// dropdown's option text and with the saved apple_identity.
const char* const DIST = "Apple Distribution: Quendary Ltd (ABCDE12345)";
const char* const DEV = "Apple Development: Jane Doe (ABCDE12345)";

// The project stand-in with a gear that hosts the popup, as the project screen will.
kv::ui::Node ProjectWithSettings(const kv::shell::ProjectViewProps& props) {
    auto show = kv::ui::use_signal(false);
    auto& on_close = kv::ui::use_hook([show] { return kv::ui::Callback<>([show] { show.set(false); }); });
    return kv::ui::fragment({kv::shell::ProjectPlaceholder(props),
                             kv::ui::el("button").cls("btn btn-icon settings-gear").add("\u2699").on_click([show] {
                                 show.set(!show.peek());
                             }),
                             show.read()
                                 ? kv::ui::component(kv::shell::SettingsPopup, kv::shell::SettingsPopupProps{on_close})
                                 : kv::ui::none()});
}

// Reads the whole file, so a test can compare it with the exact expected text.
std::string read(const fs::path& p) { return kv::testing::read_text(p); }

// A folder below base whose path is exactly `length` characters long.
fs::path folder_of_length(const fs::path& base, std::size_t length) {
    fs::path p = base / "Client Work";
    for (int i = 1; p.string().size() + 1 < length; ++i) {
        std::string part = "Long Folder Name Number " + std::to_string(i);
        const std::size_t room = length - p.string().size() - 1;
        if (part.size() > room) part = part.substr(0, room);
        while (!part.empty() && part.back() == ' ') part.back() = 'x';
        p /= part;
    }
    return p;
}

// One app serves the whole suite. It is launched only after the environment is set, so it sees the
// temporary HOME, the stub on PATH and the settings file. Both tests share its state, such as the
// recent list and any project left open.
class SetupScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("GSETTINGS_BACKEND", "memory", 0);
        // Owned by the suite and deleted in TearDownTestSuite after the app.
        root_ = new TempDir;
        fs::create_directories(*root_ / "home");
        fs::create_directories(*root_ / "bin");
        fs::create_directories(*root_ / "config" / "korvalinth");
        ::setenv("HOME", (*root_ / "home").c_str(), 1);
        // Lists identities only while the flag file exists; records every call.
        const fs::path stub = *root_ / "bin" / "security";
        // The stub's calls file and flag file live in the temporary root. A test can read what the
        // popup ran, and can switch listing on by creating identities-on. The two listing lines
        // name DEV, then DIST, which is the order the identity dropdown is later expected to show.
        std::ofstream(stub) << "#!/bin/sh\n"
                            << "echo \"$@\" >> '" << (*root_ / "security-calls.txt").string() << "'\n"
                            << "[ -f '" << (*root_ / "identities-on").string() << "' ] || exit 0\n"
                            << "echo '  1) 0123456789ABCDEF0123456789ABCDEF01234567 \"" << DEV << "\"'\n"
                            << "echo '  2) FEDCBA9876543210FEDCBA9876543210FEDCBA98 \"" << DIST << "\"'\n"
                            << "echo '     2 valid identities found'\n";
        // owner_all includes the execute bit, which the script needs to be run by name through
        // PATH.
        fs::permissions(stub, fs::perms::owner_all);
        const char* old_path = std::getenv("PATH");
        ::setenv("PATH", ((*root_ / "bin").string() + ":" + (old_path ? old_path : "/usr/bin:/bin")).c_str(), 1);

        // Everything the program logs, to look for the key in it.
        log_file_ = std::tmpfile();
        // log_installed_ is true only when the file opened and installing the log succeeded. The
        // key test reads the log only then.
        log_installed_ =
            log_file_ && kv::shell::install_diagnostic_log(
                             kv::shell::log_setup_from_env(std::string("trace"), std::string("1")), log_file_);
        // Library messages join the same log, filed under "glib" when they carry no domain, so the
        // key check covers them too.
        kv::gtk::route_library_log([](kv::gtk::LibraryLogLevel, std::string_view domain, std::string_view message) {
            kv::shell::log_event(domain.empty() ? std::string_view("glib") : domain, kv::shell::LogLevel::info,
                                 message);
        });

        // with_settings_file points the app at this file, and the tests read it back with
        // load_settings_from to see what was saved.
        settings_file_ = *root_ / "config" / "korvalinth" / "settings.json";
        kv::shell::AppEnv env;
        env.project = ProjectWithSettings;
        auto app = launch_loaded(with_settings_file(env, settings_file_));
        ASSERT_TRUE(app) << app.error();
        // The suite takes ownership here and frees it in TearDownTestSuite. If launching fails,
        // the ASSERT returns early and app_ stays null.
        app_ = app->release();
    }
    static void TearDownTestSuite() {
        // The app goes before the temporary folder it was pointed at, and the log file is closed
        // last.
        delete app_;
        app_ = nullptr;
        delete root_;
        if (log_file_) std::fclose(log_file_);
    }

    static kv::gtk::DesktopWindow& window() { return app_->window(); }
    // A new probe per call, all over the same window.
    static kv::gtk::DesktopWindowProbe probe() { return kv::gtk::DesktopWindowProbe(window()); }
    static std::string eval(const std::string& script) { return eval_text(window(), script); }
    // Callers compare the returned text with expected, so a wait that ends without a match fails
    // the test with the text seen.
    static std::string until(const std::string& script, const std::string& expected) {
        return eval_until(window(), script, expected);
    }
    // The first element matching a selector, or, for "field:N", the first control of the popup's N-th field.
    static std::string q(const std::string& selector) {
        if (selector.starts_with("field:"))
            return "document.querySelectorAll('.settings-popup .settings-field')[" + selector.substr(6) +
                   "].querySelector('input, select')";
        return "document.querySelector(" + js_string(selector) + ")";
    }
    static std::string count(const std::string& selector) { return count_js(selector); }
    // Uses the element's own click(), so handlers run as for a real click without any pointer
    // position.
    static void click(const std::string& selector) { eval(q(selector) + ".click()"); }
    // A paste: the whole text at once, then one event.
    static void set_value(const std::string& selector, const std::string& value, const char* event = "input") {
        eval("(() => { const e = " + q(selector) + "; e.focus(); e.value = " + js_string(value) +
             "; e.dispatchEvent(new Event('" + event + "', {bubbles: true})); })()");
    }
    // One key: the field's text grows by one character, then its input event.
    static void press(const std::string& selector, const std::string& ch) {
        // Focusing first puts the field in the state it has while a user types. The InputEvent
        // carries the key in its data.
        eval("(() => { const e = " + q(selector) + "; e.focus(); e.value += " + js_string(ch) +
             "; e.dispatchEvent(new InputEvent('input', {bubbles: true, data: " + js_string(ch) + "})); })()");
    }
    static std::string text_js(const std::string& selector) {
        // A missing element yields "(none)" instead of a script error, so waits keep polling. eval
        // returns JSON, so texts come back quoted.
        return "(" + q(selector) + " || {textContent: '(none)'}).textContent";
    }
    static std::string text_of(const std::string& selector) { return eval(text_js(selector)); }
    static void answer_dialog(const std::string& title, const std::optional<fs::path>& path) {
        // The dialog opens asynchronously, so this waits up to 10s for it. The closing wait at the
        // end is not asserted.
        ASSERT_TRUE(probe().run_until(10s, [] { return probe().open_dialog_title().has_value(); })) << title;
        EXPECT_EQ(probe().open_dialog_title(), title);
        EXPECT_FALSE(probe().open_dialog_has_owner()) << title << " is opened with its title alone";
        ASSERT_TRUE(probe().answer_open_dialog(path));
        probe().run_until(5s, [] { return !probe().open_dialog_title().has_value(); });
    }

    // At each width: nothing wider than the page, then a screenshot to look at.
    static void screenshots(const std::string& name) {
        const auto dir = fs::path(KV_BINARY_DIR) / "test-artifacts";
        fs::create_directories(dir);
        for (const auto [width, height] : SCREENSHOT_SIZES) {
            ASSERT_TRUE(resize_page_and_wait(window(), width, height)) << width;
            settle_for_screenshot(window());
            EXPECT_EQ(eval("document.documentElement.scrollWidth <= innerWidth"), "true")
                << name << " at " << width << " pushes the page sideways";
            // Every element stays inside the page's width.
            EXPECT_EQ(eval(OVERFLOWING_ELEMENTS_JS), "\"\"") << name << " at " << width;
            // The width checks above have already run; only the picture is skipped.
            if (!screen_shows_page(window(), {width, height})) continue;
            const fs::path file = dir / ("setup-" + name + "-" + std::to_string(width) + ".png");
            const auto drawn = save_drawn_screenshot(window(), file);
            ASSERT_TRUE(drawn) << drawn.error();
            // Both the save and its result must hold: the error case fails above, a false result
            // fails here.
            EXPECT_TRUE(*drawn) << file;
        }
        probe().resize_page(1020, 860);
        until("innerWidth", "1020");
    }

    static void open_existing(const fs::path& folder) {
        // Another test of this run may have left a project open.
        if (eval(count(".btn-back")) == "1") click(".btn-back");
        ASSERT_EQ(until(count(".picker-open-btn"), "1"), "1");
        click(".picker-open-btn");
        answer_dialog("Open existing project folder", folder);
        // A project title means the open went through.
        ASSERT_EQ(until(count(".project-title"), "1"), "1");
    }

    // Static members, so SetUpTestSuite and both tests share one app, folder, settings file and
    // log.
    static inline kv::shell::DesktopApp* app_ = nullptr;
    static inline TempDir* root_ = nullptr;
    static inline fs::path settings_file_;
    static inline std::FILE* log_file_ = nullptr;
    static inline bool log_installed_ = false;
};

TEST_F(SetupScreens, CreateAProjectThroughTheForm) {
    // The picker must be up before anything is clicked.
    ASSERT_EQ(until(count(".picker-screen"), "1"), "1");
    // With a fresh settings file there is no recent list to show.
    EXPECT_EQ(eval(count(".picker-recents")), "0");
    screenshots("picker-empty");

    click(".picker-new-btn");
    ASSERT_EQ(until(count(".new-project-panel"), "1"), "1");
    // While the form is open, the new-project button reads as Cancel.
    EXPECT_EQ(text_of(".picker-new-btn"), "\"\u2715  Cancel\"");
    // The three fields by position: name, slug, bundle id.
    const std::string name_input = ".new-project-panel .build-config-field:nth-of-type(1) input";
    const std::string slug_input = ".new-project-panel .build-config-field:nth-of-type(2) input";
    const std::string bundle_input = ".new-project-panel .build-config-field:nth-of-type(3) input";
    const std::string slug_placeholder = q(slug_input) + ".placeholder";
    const std::string bundle_placeholder = q(bundle_input) + ".placeholder";
    // With an empty name, the bundle placeholder is a generic example.
    EXPECT_EQ(eval(bundle_placeholder), "\"com.company.app\"");
    // Cancel is secondary while the form is open: Create is the one primary (once its colour has faded over).
    EXPECT_EQ(until("getComputedStyle(" + q(".picker-new-btn") + ").backgroundColor", "\"rgb(255, 255, 255)\""),
              "\"rgb(255, 255, 255)\"");
    screenshots("form-empty");

    // One key at a time; the placeholders follow each one.
    const std::pair<const char*, const char*> keys[] = {
        {"C", "c"},          {"a", "ca"},         {"f", "caf"},         {"\u00E9", "caf\u00E9"}, {" ", "caf\u00E9"},
        {"2", "caf\u00E92"}, {" ", "caf\u00E92"}, {"G", "caf\u00E92g"}, {"o", "caf\u00E92go"},
    };
    for (const auto& [key, slug] : keys) {
        press(name_input, key);
        EXPECT_EQ(until(slug_placeholder, js_string(slug)), js_string(slug)) << "after " << key;
        // The bundle placeholder is the fixed prefix plus the same slug. It is read without
        // waiting, since it must already match once the slug has.
        EXPECT_EQ(eval(bundle_placeholder), js_string(std::string("com.quendary.") + slug));
    }
    // Nine presses build "Café 2 Go"; a render that reset the value between keys would lose a
    // character here.
    EXPECT_EQ(eval(q(name_input) + ".value"), "\"Caf\u00E9 2 Go\"") << "no keystroke lost";

    // Create is clicked without a parent folder.
    click(".new-project-panel > .btn-primary");
    EXPECT_EQ(until(text_js(".new-project-error"), "\"Please choose a parent folder.\""),
              "\"Please choose a parent folder.\"");
    const std::string error_colour = "getComputedStyle(" + q(".new-project-error") + ").color";
    // The error starts red; compare this with the muted grey once a folder is chosen.
    EXPECT_EQ(eval(error_colour), "\"rgb(220, 38, 38)\"");
    eval(q(".new-project-panel > .btn-primary") + ".scrollIntoView({block: 'end'})");
    screenshots("form-no-folder");

    // A 170-character parent path, so the screenshots' overflow checks cover a long path in the
    // folder row.
    const fs::path parent = folder_of_length(root_->path(), 170);
    ASSERT_EQ(parent.string().size(), 170u);
    fs::create_directories(parent);
    click(".folder-pick-row .btn");
    answer_dialog("Choose parent folder for new project", parent);
    // The row shows the full path as chosen.
    EXPECT_EQ(until(text_js(".folder-pick-path"), js_string(parent.string())), js_string(parent.string()));
    // The message stays as it was, muted: the folder is there now.
    EXPECT_EQ(text_of(".new-project-error"), "\"Please choose a parent folder.\"");
    EXPECT_EQ(until(error_colour, "\"rgb(100, 116, 139)\""), "\"rgb(100, 116, 139)\"");
    eval(q(".new-project-panel > .btn-primary") + ".scrollIntoView({block: 'end'})");
    screenshots("form-folder-chosen");

    // A slug that would leave the chosen folder is refused on the form.
    for (const char* ch : {".", ".", "/", "x"}) press(slug_input, ch);
    EXPECT_EQ(until(bundle_placeholder, "\"com.quendary.../x\""), "\"com.quendary.../x\"");
    click(".new-project-panel > .btn-primary");
    const std::string outside =
        "Project Slug must name a folder inside the chosen location: it cannot start with \"/\" or contain \"..\".";
    // Create is refused with a message naming the leading "/" and ".." rule.
    EXPECT_EQ(until(text_js(".new-project-error"), js_string(outside)), js_string(outside));
    eval(q(slug_input) + ".focus()");
    eval(q(".new-project-panel > .btn-primary") + ".scrollIntoView({block: 'end'})");
    screenshots("form-error");
    // Nothing named x was created in the temporary root.
    EXPECT_FALSE(fs::exists(root_->path() / "x"));

    // Clearing the slug brings back the derived one, and Create uses it, so the project folder is
    // parent/"café2go".
    set_value(slug_input, "");
    EXPECT_EQ(until(bundle_placeholder, "\"com.quendary.caf\u00E92go\""), "\"com.quendary.caf\u00E92go\"");
    click(".new-project-panel > .btn-primary");
    const fs::path project = parent / "caf\u00E92go";
    // The project screen titles itself with the full project path.
    ASSERT_EQ(until(text_js(".project-title"), js_string(project.string())), js_string(project.string()));

    // The generated files are checked byte for byte. The slug names the package and ends the
    // bundle id, while the typed name becomes the title and display name.
    EXPECT_EQ(read(project / "Cargo.toml"),
              "[package]\nname = \"caf\u00E92go\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n[dependencies]\n"
              "dioxus = { version = \"0.6\", features = [\"mobile\", \"router\"] }\n");
    EXPECT_EQ(read(project / "Dioxus.toml"),
              "[application]\nname = \"caf\u00E92go\"\ndefault_platform = \"mobile\"\n\n[web.app]\n"
              "title = \"Caf\u00E9 2 Go\"\n\n[web.resource]\nstyle = []\nscript = []\n\n[bundle]\n"
              "identifier = \"com.quendary.caf\u00E92go\"\npublisher = \"Quendary\"\nicon = [\"assets/icon.png\"]\n"
              "name = \"Caf\u00E9 2 Go\"\n");
    EXPECT_EQ(read(project / "src" / "main.rs"),
              "use dioxus::prelude::*;\n\nfn main() {\n    dioxus::launch(App);\n}\n\n#[component]\n"
              "fn App() -> Element {\n    rsx! {\n        div {\n            h1 { \"Caf\u00E9 2 Go\" }\n"
              "            p { \"Hello, world!\" }\n        }\n    }\n}\n");
    EXPECT_EQ(read(project / "Entitlements.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\"\n"
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>application-identifier</key>\n\t<string>com.quendary.caf\u00E92go</string>\n"
              "\t<key>get-task-allow</key>\n\t<false/>\n</dict>\n</plist>\n");
    EXPECT_EQ(read(project / "build_number.txt"), "1\n");
    EXPECT_EQ(read(project / ".gitignore"), "/target\nkorvalinth.json\n.env\n");
    EXPECT_TRUE(fs::is_directory(project / "assets"));
    // The project state read back from the folder carries the same name and slug, and one bundle
    // id for both platforms.
    const auto state = kv::store::load_project_state(project);
    EXPECT_EQ(state.app_name, "Caf\u00E9 2 Go");
    EXPECT_EQ(state.project_slug, "caf\u00E92go");
    EXPECT_EQ(state.ios_bundle_id, "com.quendary.caf\u00E92go");
    EXPECT_EQ(state.android_bundle_id, "com.quendary.caf\u00E92go");
    // Creating adds the project to the saved recent list.
    EXPECT_EQ(kv::store::load_settings_from(settings_file_).recent_projects, std::vector<fs::path>{project});

    // Back on the picker the new project is the first recent entry; it opens again.
    click(".btn-back");
    ASSERT_EQ(until(count(".picker-recent-item"), "1"), "1");
    // The recent entry shows the folder name and the full path.
    EXPECT_EQ(text_of(".picker-recent-name"), "\"caf\u00E92go\"");
    EXPECT_EQ(text_of(".picker-recent-path"), js_string(project.string()));
    EXPECT_EQ(eval(count(".new-project-panel")), "0") << "a fresh picker starts with the form closed";
    screenshots("picker-recents");
    // A recent entry opens its project directly, without a dialog.
    click(".picker-recent-item");
    ASSERT_EQ(until(text_js(".project-title"), js_string(project.string())), js_string(project.string()));
    click(".btn-back");
    ASSERT_EQ(until(count(".picker-recent-item"), "1"), "1");

    // And an existing folder through the dialog.
    const fs::path existing = root_->path() / "Existing One";
    fs::create_directories(existing);
    // Opening another folder puts it first: recents are saved newest first.
    open_existing(existing);
    EXPECT_EQ(text_of(".project-title"), js_string(existing.string()));
    EXPECT_EQ(kv::store::load_settings_from(settings_file_).recent_projects,
              (std::vector<fs::path>{existing, project}));
}

TEST_F(SetupScreens, SettingsPopupSavesEveryChange) {
    // The temporary root itself serves as the project; open_existing backs out of one left open.
    open_existing(root_->path());
    click(".settings-gear");
    ASSERT_EQ(until(count(".settings-popup"), "1"), "1");
    // Both listings ran (the stub lists nothing yet, and there is no profiles folder).
    ASSERT_TRUE(probe().run_until(10s, [] { return fs::exists(*root_ / "security-calls.txt"); }));
    EXPECT_EQ(read(*root_ / "security-calls.txt"), "find-identity -v -p codesigning\n");
    // Gives the popup time to take in the empty results before checking that no dropdown appeared.
    settle(window(), 300ms);
    EXPECT_EQ(eval(count(".settings-popup select")), "0");
    // The hint shows the settings file the app was pointed at.
    EXPECT_EQ(text_of(".settings-path .settings-hint"), js_string("Config: " + settings_file_.string()));
    // The first field, the key, is masked.
    EXPECT_EQ(eval(q(".settings-field input") + ".type"), "\"password\"");

    // The number field: each text is handled as the page hands it over.
    const std::string steps = "field:2";
    ASSERT_EQ(eval(q(steps) + ".type"), "\"number\"");
    // Each pair is the text handed over and what the field and file end up with: 5 comes back as
    // 10, and 75 as 50.
    const std::pair<const char*, const char*> typed[] = {{"5", "10"}, {"75", "50"}};
    for (const auto& [text, stored] : typed) {
        set_value(steps, text);
        EXPECT_EQ(until(q(steps) + ".value", js_string(stored)), js_string(stored)) << text;
        // The stored number, printed, matches the field's text.
        EXPECT_EQ(std::to_string(kv::store::load_settings_from(settings_file_).inference_steps), stored) << text;
    }
    const std::string before = read(settings_file_);
    // A number that is not whole saves nothing, and the field keeps its text.
    set_value(steps, "2.5");
    settle(window(), 300ms);
    EXPECT_EQ(read(settings_file_), before) << "2.5 saves nothing";
    EXPECT_EQ(eval(q(steps) + ".value"), "\"2.5\"") << "and stays in the field";

    // A long profile path typed by hand.
    const std::string long_profile = folder_of_length("/Users/you/Downloads", 154).string() + ".mobileprovision";
    set_value("field:4", long_profile);
    // Saving does not finish with the input event, so this polls the file.
    ASSERT_TRUE(probe().run_until(
        10s, [&] { return kv::store::load_settings_from(settings_file_).provisioning_profile == long_profile; }));

    // The key, one key at a time: saved at every keystroke, masked, never in the log.
    const std::string key = "sk-live-7Qz";
    const std::string key_input = "field:0";
    // Each character is its own InputEvent, and the file is written as the key grows; only the
    // full key is waited for.
    for (char c : key) press(key_input, std::string(1, c));
    ASSERT_TRUE(probe().run_until(10s, [&] { return kv::store::load_settings_from(settings_file_).fal_key == key; }));
    // The key must not appear as plain text in the settings file, yet load_settings_from reads it
    // back whole.
    EXPECT_EQ(read(settings_file_).find(key), std::string::npos) << "stored protected";
    screenshots("popup-text-fields");
    EXPECT_TRUE(log_installed_) << "the diagnostic log was not ours to capture";
    // Flushes, rewinds and reads the whole log in 4096-byte chunks, then looks for the key's last
    // three characters.
    if (log_installed_) {
        std::fflush(log_file_);
        std::fseek(log_file_, 0, SEEK_SET);
        std::string logged;
        std::array<char, 4096> buf{};
        while (std::size_t n = std::fread(buf.data(), 1, buf.size(), log_file_)) logged.append(buf.data(), n);
        EXPECT_EQ(logged.find("7Qz"), std::string::npos) << logged;
    }

    // A click on the panel keeps it; the backdrop closes it.
    click(".settings-popup h2");
    settle(window(), 200ms);
    EXPECT_EQ(eval(count(".settings-popup")), "1");
    // The backdrop's middle is covered by the panel: click where the user can.
    eval("document.elementFromPoint(5, innerHeight - 5).click()");
    ASSERT_EQ(until(count(".settings-backdrop"), "0"), "0");

    // Now with identities and two profiles: every opening lists again.
    std::ofstream(*root_ / "identities-on") << "1";
    const fs::path profiles = *root_ / "home" / "Library" / "MobileDevice" / "Provisioning Profiles";
    fs::create_directories(profiles);
    // This profile's name is padded with spaces. The dropdown below shows it trimmed and lists the
    // store profile first.
    std::ofstream(profiles / "dev.mobileprovision") << "<key>Name</key><string> Quendary Development </string>";
    std::ofstream(profiles / "store.mobileprovision") << "<key>Name</key><string>Quendary AppStore</string>";
    click(".settings-gear");
    // Reopening lists again. With results there are two dropdowns: identities and profiles.
    ASSERT_EQ(until(count(".settings-popup select"), "2"), "2");
    // A choose option heads the identity list, followed by the names in the stub's order.
    EXPECT_EQ(eval("[..." + q(".settings-popup select") + ".options].map(o => o.text).join('|')"),
              js_string(std::string("\u2014 choose identity \u2014|") + DEV + "|" + DIST));
    EXPECT_EQ(eval("[...document.querySelectorAll('.settings-popup select')[1].options].map(o => o.text).join('|')"),
              "\"Quendary AppStore|Quendary Development\"")
        << "a stored path that is not listed selects nothing";
    // The long path typed earlier matches no listed profile, so nothing is selected.
    EXPECT_EQ(eval("document.querySelectorAll('.settings-popup select')[1].selectedIndex"), "-1");
    screenshots("popup-dropdowns");

    // Selecting by the identity's name works because that name is the option's value.
    set_value(".settings-popup select", DIST, "change");
    ASSERT_TRUE(
        probe().run_until(10s, [] { return kv::store::load_settings_from(settings_file_).apple_identity == DIST; }));
    // Once an identity is chosen, the choose option is dropped, leaving the two names.
    EXPECT_EQ(until(q(".settings-popup select") + ".options.length", "2"), "2") << "the choose option is gone";
    // Picks the second profile option, the padded one, whose choice is saved as its full file
    // path.
    eval(
        "(() => { const s = document.querySelectorAll('.settings-popup select')[1]; s.value = s.options[1].value;"
        " s.dispatchEvent(new Event('change', {bubbles: true})); })()");
    ASSERT_TRUE(probe().run_until(10s, [&] {
        return kv::store::load_settings_from(settings_file_).provisioning_profile ==
               (profiles / "dev.mobileprovision").string();
    }));
    // One listing call per opening of the popup.
    EXPECT_EQ(read(*root_ / "security-calls.txt"),
              "find-identity -v -p codesigning\nfind-identity -v -p codesigning\n");

    // The header's close button unmounts the popup.
    click(".settings-header .btn-icon");
    ASSERT_EQ(until(count(".settings-popup"), "0"), "0");
    // Every change was saved as it happened: the key, the steps (last stored as 50) and the
    // identity.
    const auto saved = kv::store::load_settings_from(settings_file_);
    EXPECT_EQ(saved.fal_key, key);
    EXPECT_EQ(saved.inference_steps, 50u);
    EXPECT_EQ(saved.apple_identity, DIST);
}

}  // namespace
