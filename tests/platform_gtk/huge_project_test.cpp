// A crafted project file of 100,000 languages opened in the real window: the
// loader keeps the first thousand, so the screen comes up with them and the
// page stays usable. (How fast, and in how much memory: bench/huge_project.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app_launch.hpp"
#include "page_driver.hpp"
#include "platform/gtk/desktop_window_probe.hpp"
#include "project_screen/project_view.hpp"
#include "shell/desktop_app.hpp"
#include "store/settings.hpp"
#include "support/temp_dir.hpp"
#include "ui/ui.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv::testing;

fs::path g_project;

kv::ui::Node TestPicker(const kv::shell::ProjectPickerProps& props) {
    auto on_open = props.on_open;
    return kv::ui::el("div")
        .cls("picker-screen")
        .add(kv::ui::el("button").cls("btn btn-primary test-open").add("Open project").on_click([on_open] {
            on_open(g_project);
        }));
}

// korvalinth.json listing `count` languages, "l00000" and on: 1.3 MB for 100,000.
void write_crafted_project(const fs::path& dir, std::size_t count) {
    fs::create_directories(dir);
    std::string text = "{\"app_name\":\"Crafted\",\"locales\":[";
    for (std::size_t i = 0; i < count; ++i) {
        std::string code = std::to_string(i);
        code.insert(0, 5 - std::min<std::size_t>(code.size(), 5), '0');
        text += (i ? ",\"l" : "\"l") + code + "\"";
    }
    text += "]}";
    std::ofstream(dir / "korvalinth.json", std::ios::binary) << text;
}

TEST(HugeProjectWindow, OpensWithTheFirstThousandLanguages) {
    ::setenv("GSETTINGS_BACKEND", "memory", 0);
    TempDir root;
    g_project = root / "Crafted";
    write_crafted_project(g_project, 100000);
    const fs::path settings_file = root / "config" / "settings.json";
    fs::create_directories(settings_file.parent_path());
    kv::store::save_settings_to(settings_file, kv::store::default_settings());

    kv::shell::AppEnv env;
    env.picker = TestPicker;
    env.project = kv::project_screen::ProjectView;
    auto app = launch_loaded(with_settings_file(env, settings_file));
    ASSERT_TRUE(app) << app.error();
    kv::gtk::DesktopWindow& window = (*app)->window();

    ::testing::internal::CaptureStderr();
    open_test_project(window, 60s);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("dropped 99000 of the 100000 entries of locales (at most 1000 are loaded)"), std::string::npos)
        << err;

    // "en-US" in front of the first thousand, each a tab.
    EXPECT_EQ(eval_until(window, count_js(".lang-tab"), "1001", 60s), "1001");
    // Still answering: another tab can be chosen.
    const std::string second = "document.querySelectorAll('.lang-tab')[1]";
    EXPECT_EQ(eval_text(window, "(() => { " + second + ".click(); return true; })()", 60s), "true");
    EXPECT_EQ(eval_until(window, second + ".classList.contains('lang-tab-active')", "true", 60s), "true");

    const auto dir = fs::path(KV_BINARY_DIR) / "test-artifacts";
    fs::create_directories(dir);
    for (int width : {1020, 720}) {
        ASSERT_TRUE(resize_page_and_wait(window, width, 860, 30s)) << width;
        eval_text(window, "document.querySelector('.lang-tab-bar').scrollIntoView({block: 'start'})");
        settle_for_screenshot(window);
        auto shot = save_drawn_screenshot(window, dir / ("huge-project-" + std::to_string(width) + ".png"));
        EXPECT_TRUE(shot && *shot) << width;
    }
}

}  // namespace
