// What a screen reader gets from the real window: the status texts, tab
// names, counts and hints read through AT-SPI (on a session bus of the test's
// own, started before GTK so that the window and WebKit's page join its
// accessibility bus), and the language tabs worked from the keyboard with
// real key presses.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app_launch.hpp"
#include "page_driver.hpp"
#include "platform/gtk/desktop_window_probe.hpp"
#include "project_screen/project_view.hpp"
#include "release/build_stub_project.hpp"
#include "release/upload_fixture.hpp"
#include "shell/desktop_app.hpp"
#include "store/project_file.hpp"
#include "store/settings.hpp"

namespace {

namespace fs = std::filesystem;
namespace stubs = kv::release::stubs;
namespace up = kv::release::upload_test;
using namespace kv::testing;

// One object of the accessibility tree as the reader script prints it.
struct Readable {
    int depth = 0;
    std::string role;
    std::string name;
    std::string text;
    bool in_status = false;  // it or an ancestor has the role "status bar"
};

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

std::vector<Readable> parse(const std::string& output) {
    std::vector<Readable> out;
    std::vector<bool> status_at;  // per depth: inside a status bar
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        if (fields.size() != 4) continue;
        Readable r{std::atoi(fields[0].c_str()), fields[1], unescape(fields[2]), unescape(fields[3])};
        status_at.resize(static_cast<std::size_t>(r.depth) + 1);
        const bool parent_in_status = r.depth > 0 && status_at[static_cast<std::size_t>(r.depth) - 1];
        r.in_status = parent_in_status || r.role == "status bar";
        status_at[static_cast<std::size_t>(r.depth)] = r.in_status;
        out.push_back(std::move(r));
    }
    return out;
}

class AccessibleWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("GSETTINGS_BACKEND", "memory", 0);
        ::unsetenv("NO_AT_BRIDGE");
        start_session_bus();
        stub_ = new stubs::StubProject(stubs::sample_inputs());
        project_ = stub_->project();
        const auto inputs = stub_->inputs();
        kv::store::ProjectState state = kv::store::default_project_state();
        state.app_name = inputs.app_name;
        state.project_slug = inputs.project_slug;
        state.android_bundle_id = inputs.android_bundle_id;
        state.locales = {"en-US", "fr-FR", "hi"};
        up::write_file(project_ / "shots" / "home.png", up::png_bytes("home", 900));
        state.locale_sources["en-US"] = {project_ / "shots" / "home.png"};
        kv::store::save_project_state(project_, state);
        write_env("");

        settings_file_ = stub_->root() / "config" / "settings.json";
        fs::create_directories(settings_file_.parent_path());
        kv::store::Settings settings = kv::store::default_settings();
        settings.recent_projects = {project_};
        kv::store::save_settings_to(settings_file_, settings);

        kv::shell::AppEnv env;
        env.project = kv::project_screen::ProjectView;
        auto launched = launch_loaded(with_settings_file(env, settings_file_));
        ASSERT_TRUE(launched) << launched.error();
        app_ = launched->release();
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
        delete stub_;
        if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    }

    // A session bus of our own; its accessibility bus starts on demand.
    static void start_session_bus() {
        FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        ASSERT_NE(out, nullptr);
        char address[512] = {};
        char pid[32] = {};
        const bool read = std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
        ::pclose(out);
        ASSERT_TRUE(read) << "dbus-daemon did not start";
        std::string a(address);
        while (!a.empty() && (a.back() == '\n' || a.back() == '\r')) a.pop_back();
        bus_pid_ = std::atoi(pid);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", a.c_str(), 1);
    }

    static void write_env(const std::string& extra) {
        const auto window_stubs = fs::path(KV_SOURCE_DIR) / "tests/platform_gtk/stubs";
        const auto& inputs = stub_->inputs();
        up::write_file(project_ / ".env",
                       "PATH=" + window_stubs.string() + ":" + stubs::stub_dir().string() + ":/usr/bin:/bin\n" +
                           "HOME=" + stub_->home().string() + "\nSTUB_DIR=" + stubs::stub_dir().string() +
                           "\nSTUB_LOG=" + stub_->log().string() + "\nSTUB_SLUG=" + inputs.project_slug +
                           "\nSTUB_OLD_PACKAGE=" + kv::release::old_package(inputs.project_slug) + "\n" + extra);
    }

    static kv::gtk::DesktopWindow& window() { return app_->window(); }
    static kv::gtk::DesktopWindowProbe probe() { return kv::gtk::DesktopWindowProbe(window()); }
    static std::string eval(const std::string& script) { return eval_text(window(), script); }
    static std::string until(const std::string& script, const std::string& expected,
                             std::chrono::milliseconds timeout = 30s) {
        return eval_until(window(), script, expected, timeout);
    }
    static void click(const std::string& selector) { EXPECT_TRUE(click_first(window(), selector)) << selector; }

    // The accessibility tree as a screen reader reads it now. The reader runs
    // as a process of its own while this one's event loop answers it.
    static std::vector<Readable> read_tree() {
        const fs::path out = stub_->root() / "atspi.txt";
        const std::string command = "/usr/bin/python3 " + std::string(KV_SOURCE_DIR) +
                                    "/tests/platform_gtk/atspi_texts.py " + std::to_string(::getpid()) + " 20 > " +
                                    out.string() + " 2>&1; echo done >> " + out.string() + ".done";
        fs::remove(out.string() + ".done");
        std::thread reader([command] { EXPECT_EQ(std::system(command.c_str()), 0); });
        probe().run_until(60s, [&] { return fs::exists(out.string() + ".done"); });
        reader.join();
        std::ifstream in(out);
        return parse(std::string((std::istreambuf_iterator<char>(in)), {}));
    }
    // Whether a screen reader reads `text` as an object's name or text, and, with `status`, as a status.
    static bool reads(const std::vector<Readable>& tree, const std::string& text, bool status = false) {
        for (const auto& r : tree) {
            if ((r.name == text || r.text == text) && (!status || r.in_status)) return true;
        }
        return false;
    }
    // Until the reader reads every text (a status texts as a status), or 60 s have passed.
    static void expect_readable(const std::vector<std::string>& texts, const std::vector<std::string>& statuses) {
        std::vector<Readable> tree;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        auto all_read = [&] {
            for (const auto& t : texts)
                if (!reads(tree, t)) return false;
            for (const auto& t : statuses)
                if (!reads(tree, t, true)) return false;
            return true;
        };
        do {
            tree = read_tree();
        } while (!all_read() && std::chrono::steady_clock::now() < deadline);
        std::string seen;
        for (const auto& r : tree) {
            if (!r.name.empty() || !r.text.empty()) seen += "\n  " + r.role + ": " + r.name + " | " + r.text;
        }
        for (const auto& t : texts) EXPECT_TRUE(reads(tree, t)) << "not in the accessibility tree: " << t << seen;
        for (const auto& t : statuses) EXPECT_TRUE(reads(tree, t, true)) << "not read as a status: " << t << seen;
    }

    static void open_project() {
        if (eval(count_js(".btn-back")) == "1") click(".btn-back");
        ASSERT_EQ(until(count_js(".picker-recent-item"), "1"), "1");
        click(".picker-recent-item");
        ASSERT_EQ(until(count_js(".app-container"), "1"), "1");
    }

    static inline kv::shell::DesktopApp* app_ = nullptr;
    static inline stubs::StubProject* stub_ = nullptr;
    static inline fs::path project_;
    static inline fs::path settings_file_;
    static inline int bus_pid_ = 0;
};

TEST_F(AccessibleWindow, StatusTextsTabNamesCountsAndHintsAreReadAsAScreenReaderWould) {
    ASSERT_EQ(until(count_js(".picker-new-btn"), "1"), "1");
    click(".picker-new-btn");
    ASSERT_EQ(until(count_js(".new-project-panel"), "1"), "1");
    expect_readable({"No folder selected"}, {});
    click(".picker-new-btn");

    open_project();
    expect_readable(
        {"English", "French", "Hindi", "1 image(s)", "Images added here are specific to this language tab."}, {});

    select_output_tab(window(), 4, 30s);
    expect_readable({}, {"Ready — scripts will be created in project folder if missing."});
    write_env("STUB_DX_EXIT=1\n");
    click(".btn-build-android-secondary");
    ASSERT_EQ(until("document.querySelector('.build-status').textContent",
                    js_string("✕ build_apk.sh exited with code 1"), 120s),
              js_string("✕ build_apk.sh exited with code 1"));
    expect_readable({}, {"✕ build_apk.sh exited with code 1"});
    write_env("");
    click(".btn-build-android-secondary");
    ASSERT_EQ(until("document.querySelector('.build-status').textContent",
                    js_string("✓ build_apk.sh completed successfully"), 120s),
              js_string("✓ build_apk.sh completed successfully"));
    expect_readable({}, {"✓ build_apk.sh completed successfully"});

    select_output_tab(window(), 3, 30s);
    expect_readable({}, {"Ready"});
    EXPECT_EQ(eval("[...document.querySelectorAll('.publish-status-row, .build-status-row')].every(r => "
                   "r.getAttribute('role') === 'status')"),
              "true");
}

TEST_F(AccessibleWindow, LanguageTabsAreReachedAndChosenFromTheKeyboard) {
    open_project();
    const std::string focused = "(document.activeElement || {}).textContent";
    const std::string active_tab = "document.querySelector('.lang-tab-active .lang-tab-name').textContent";
    eval("document.activeElement && document.activeElement.blur(); window.scrollTo(0, 0); 0");
    // Tab moves through the page's controls; it reaches the chosen language's tab (and no other tab).
    // Each key is waited for, so that a loaded machine does not take two presses as one step.
    const std::string where =
        "(() => { const e = document.activeElement; return e ? [...document.querySelectorAll('*')].indexOf(e) : "
        "-1; })()";
    bool reached = false;
    for (int i = 0; i < 60 && !reached; ++i) {
        std::string moved = "(";
        moved += where;
        moved += ") !== ";
        moved += eval(where);
        probe().press_key(kv::gtk::keys::TAB);
        until(moved, "true", 10s);
        reached = eval("document.activeElement.getAttribute('role')") == "\"tab\"";
    }
    ASSERT_TRUE(reached) << "Tab never reached a language tab";
    EXPECT_EQ(eval(focused), "\"English\"");

    struct Step {
        unsigned key;
        const char* focused;
        const char* active;
    };
    const Step steps[] = {
        {kv::gtk::keys::RIGHT, "French", "English"},  // arrows move the focus only
        {kv::gtk::keys::RETURN, "French", "French"},  // Enter chooses
        {kv::gtk::keys::END, "Hindi", "French"},       {kv::gtk::keys::SPACE, "Hindi", "Hindi"},  // so does Space
        {kv::gtk::keys::RIGHT, "English", "Hindi"},                                               // round the end
        {kv::gtk::keys::LEFT, "Hindi", "Hindi"},       {kv::gtk::keys::HOME, "English", "Hindi"},
        {kv::gtk::keys::RETURN, "English", "English"},
    };
    for (const auto& s : steps) {
        probe().press_key(s.key);
        EXPECT_EQ(until(active_tab, js_string(s.active), 10s), js_string(s.active)) << "key " << s.key;
        EXPECT_EQ(until(focused, js_string(s.focused), 10s), js_string(s.focused)) << "key " << s.key;
    }
    // Only the chosen tab is in the Tab order; each says whether it is chosen.
    EXPECT_EQ(eval("[...document.querySelectorAll('.lang-tab-name')].map(t => t.tabIndex + ':' + "
                   "t.getAttribute('aria-selected')).join(' ')"),
              "\"0:true -1:false -1:false\"");
}

}  // namespace
