// The whole shell with the root component in a real window (needs a display;
// the test script provides a virtual one).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>

#include "app_launch.hpp"
#include "page_driver.hpp"
#include "platform/gtk/desktop_window_probe.hpp"
#include "platform/local_image_address.hpp"
#include "shell/app.hpp"
#include "shell/desktop_app.hpp"
#include "shell/window_icon.hpp"
#include "store/settings.hpp"
#include "support/temp_dir.hpp"

namespace kv::gtk {
// Lets gtest print a MenuEntry in failure messages; a missing mnemonic shows as a space.
void PrintTo(const MenuEntry& e, std::ostream* os) {
    *os << "{\"" << e.label << "\", '" << (e.mnemonic ? e.mnemonic : ' ') << "', \"" << e.accelerator << "\"}";
}
}  // namespace kv::gtk

namespace {

using namespace kv::testing;
using kv::gtk::MenuEntry;

// One app serves the suite, with its settings file in a temporary folder. Tests share its state,
// such as the recent list left by an earlier test.
class RealWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The file chooser stores its own settings; keep them off the user's desktop.
        ::setenv("GSETTINGS_BACKEND", "memory", 0);
        dir_ = new TempDir;
        settings_file_ = (*dir_ / "settings.json");
        // The default environment, except for the settings file.
        auto app = launch_loaded(with_settings_file({}, settings_file_));
        ASSERT_TRUE(app) << app.error();
        app_ = app->release();
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
        delete dir_;
    }
    static kv::gtk::DesktopWindow& window() { return app_->window(); }
    static kv::gtk::DesktopWindowProbe probe() { return kv::gtk::DesktopWindowProbe(window()); }
    static std::string eval(const std::string& script) { return eval_text(window(), script); }

    static inline kv::shell::DesktopApp* app_ = nullptr;
    static inline TempDir* dir_ = nullptr;
    static inline std::filesystem::path settings_file_;
};

TEST_F(RealWindow, WindowAsDescribed) {
    EXPECT_EQ(probe().title(), "Korvalinth");
    EXPECT_TRUE(probe().resizable());
    EXPECT_TRUE(probe().has_icon());
    EXPECT_FALSE(probe().developer_tools_enabled());
    // The page is served at the app's own address from its own scheme.
    EXPECT_EQ(probe().current_uri(), "korvalinth://app/");
}

TEST_F(RealWindow, ThePageIsTheFullSizeBelowTheMenuBar) {
    // The page's inner size is 1020x860; the window adds the menu bar on top.
    EXPECT_EQ(eval_until(window(), "innerWidth + 'x' + innerHeight", "\"1020x860\""), "\"1020x860\"");
    EXPECT_EQ(probe().page_size(), (std::pair{1020, 860}));
    auto [width, height] = probe().window_size();
    EXPECT_EQ(width, 1020);
    EXPECT_GT(height, 860) << "the window is the page plus the menu bar";
}

TEST_F(RealWindow, MenusHaveOwnMnemonicsAndShowShortcuts) {
    // Separators are listed with label "-", no mnemonic and no shortcut.
    const MenuEntry separator{"-", 0, ""};
    EXPECT_EQ(probe().menu_bar(), (std::vector<MenuEntry>{{"Window", 'w', ""}, {"Edit", 'e', ""}}));
    // Hide, hide others and show all have no counterpart without a dock.
    EXPECT_EQ(probe().menu("Window"), (std::vector<MenuEntry>{{"Toggle Full Screen", 'f', ""},
                                                              separator,
                                                              {"Maximize", 'a', ""},
                                                              {"Minimize", 'm', ""},
                                                              {"Close", 'c', ""},
                                                              separator,
                                                              {"Exit", 'x', ""}}));
    EXPECT_EQ(probe().menu("Edit"), (std::vector<MenuEntry>{{"Undo", 'u', "Ctrl+Z"},
                                                            {"Redo", 'r', "Shift+Ctrl+Z"},
                                                            separator,
                                                            {"Cut", 't', "Ctrl+X"},
                                                            {"Copy", 'c', "Ctrl+C"},
                                                            {"Paste", 'p', "Ctrl+V"},
                                                            separator,
                                                            {"Select All", 'a', "Ctrl+A"}}));
    // Alt and the menu's letter, then the item's letter, reach every item.
    for (const char* title : {"Window", "Edit"}) {
        // Within each menu every item needs a mnemonic, and insert's second is false when a letter
        // repeats.
        std::set<char> seen;
        for (const MenuEntry& item : probe().menu(title)) {
            if (item.label == "-") continue;
            EXPECT_NE(item.mnemonic, 0) << title << " / " << item.label;
            EXPECT_TRUE(seen.insert(item.mnemonic).second) << title << " / " << item.label << " shares its mnemonic";
        }
    }
}

TEST_F(RealWindow, PageShowsThePickerWithTheStylesheet) {
    // An empty page fails here: the mount point must hold the first screen.
    EXPECT_EQ(eval_until(window(), "document.querySelectorAll('#main .picker-screen').length", "1"), "1");
    EXPECT_EQ(eval("document.querySelector('#main h1').textContent"), "\"Korvalinth\"");
    // More than 20 characters of visible text rules out an empty mount point.
    EXPECT_NE(eval("document.getElementById('main').innerText.trim().length > 20"), "false");

    // eval returns JSON, so the href comes with its quotes.
    std::string href = eval("document.head.querySelector('link[rel=stylesheet]').getAttribute('href')");
    // "/main-<16 hexadecimal digits>.css", as JSON text.
    ASSERT_EQ(href.size(), 28u) << href;
    // 2 quotes + "/main-" (6) + 16 hex digits + ".css" (4) = 28 characters.
    EXPECT_TRUE(href.starts_with("\"/main-") && href.ends_with(".css\"")) << href;
    // The digits start at index 7, after the opening quote and "/main-".
    EXPECT_EQ(href.substr(7, 16).find_first_not_of("0123456789abcdef"), std::string::npos) << href;
    // The sheet was served and applies: the calm grey ground instead of white.
    EXPECT_EQ(eval_until(window(), "getComputedStyle(document.body).backgroundColor", "\"rgb(245, 247, 250)\""),
              "\"rgb(245, 247, 250)\"");
}

TEST_F(RealWindow, ThePageAsksForItsStylesheetOnceAndFirst) {
    // Waits until the sheet has loaded before looking at the requests.
    ASSERT_EQ(eval_until(window(), "document.head.querySelector('link[rel=stylesheet]').sheet !== null", "true"),
              "true");
    settle(window());
    const std::string sheet = kv::shell::main_css_address();
    // The page came with the load; its stylesheet is asked for before its
    // script, and the link the script makes takes the sheet already fetched.
    EXPECT_EQ(probe().first_requests(), (std::vector<std::string>{sheet, "/app.js"}));
    // The link in the page points at the same address that was requested first.
    EXPECT_EQ(eval("document.head.querySelector('link[rel=stylesheet]').getAttribute('href')"), js_string(sheet));
}

TEST_F(RealWindow, ClicksAndDialogsGoThroughTheBridge) {
    ASSERT_EQ(eval_until(window(), "document.querySelectorAll('.picker-open-btn').length", "1"), "1");
    std::filesystem::path folder = *dir_ / "My Project";
    std::filesystem::create_directories(folder);
    eval("document.querySelector('.picker-open-btn').click()");
    ASSERT_TRUE(probe().run_until(10s, [] { return probe().open_dialog_title().has_value(); }));
    EXPECT_EQ(probe().open_dialog_title(), "Open existing project folder");
    // Answering the dialog with the folder is what opens the project.
    ASSERT_TRUE(probe().answer_open_dialog(folder));
    const std::string title =
        "document.querySelector('.project-title') ? document.querySelector('.project-title').textContent : ''";
    // The project screen shows the chosen folder's path as its title.
    EXPECT_EQ(eval_until(window(), title, js_string(folder.string())), js_string(folder.string()));
    EXPECT_EQ(eval("document.querySelectorAll('.picker-screen').length"), "0");
    // Saved before the screen changed.
    auto saved = kv::store::load_settings_from(settings_file_);
    ASSERT_EQ(saved.recent_projects.size(), 1u);
    EXPECT_EQ(saved.recent_projects[0], folder);

    eval("document.querySelector('.btn-back').click()");
    EXPECT_EQ(eval_until(window(), "document.querySelectorAll('.picker-recent-item').length", "1"), "1");
    EXPECT_EQ(eval("document.querySelector('.picker-recent-path').textContent"), js_string(folder.string()));
    // The recent entry's name is the folder's last path component.
    EXPECT_EQ(eval("document.querySelector('.picker-recent-name').textContent"), "\"My Project\"");
    // The picker is back, with no project screen left behind.
    EXPECT_EQ(eval("document.querySelectorAll('.app-container').length"), "0");
}

TEST_F(RealWindow, ImagesComeThroughLocalimg) {
    auto png = kv::shell::window_icon_png();
    // The folder name holds non-ASCII letters and a space, so the address must encode them.
    std::filesystem::path file = *dir_ / "Fotos \xC3\xA9t\xC3\xA9" / "icon 1.png";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());

    auto load = [&](const std::string& address) {
        // Hashing the address gives each load its own global slot on window. The slot reads
        // "pending" until onload or onerror replaces it.
        std::string id = std::to_string(std::hash<std::string>{}(address));
        // Loaded in the page's document, then taken out again so later screenshots show the page alone.
        const std::string result = "window['r" + id + "']";
        eval("(() => { const img = new Image(); " + result + " = 'pending';" + " img.onload = () => { " + result +
             " = img.naturalWidth + 'x' + img.naturalHeight; img.remove(); };" + " img.onerror = () => { " + result +
             " = 'error'; img.remove(); };" + " img.src = " + js_string(address) +
             "; document.body.appendChild(img); })()");
        std::string out;
        // The result of run_until is not checked: on a timeout, out stays "pending" and the
        // caller's EXPECT fails.
        run_until(window(), 10s, [&] {
            out = eval(result);
            return out != "\"pending\"";
        });
        return out;
    };
    std::string address = kv::platform::local_image_address(file);
    // The file written is the window icon, which loads as 64x64.
    EXPECT_EQ(load(address), "\"64x64\"");
    // A query string after the address still finds the file.
    EXPECT_EQ(load(address + "?v=2"), "\"64x64\"");
    EXPECT_EQ(load(kv::platform::local_image_address(*dir_ / "missing.png")), "\"error\"");
    EXPECT_EQ(load(kv::platform::local_image_address(dir_->path())), "\"error\"") << "a folder is not an image";
    // A look-alike prefix is not served.
    EXPECT_EQ(load("/localimgx/" + kv::platform::percent_encode_path(file.string())), "\"error\"");
    EXPECT_EQ(load("/nothing-here.png"), "\"error\"");
}

TEST_F(RealWindow, RefusesEveryOtherNavigation) {
    ASSERT_EQ(eval_until(window(), "document.querySelectorAll('.picker-screen').length", "1"), "1");
    // Each target is tried in turn; the page must stay at the app's own address.
    for (const char* target : {"https://example.com/", "file:///etc/passwd", "about:blank", "korvalinth://evil/"}) {
        eval(std::string("location.href = ") + js_string(target));
        settle(window(), 300ms);
        EXPECT_EQ(probe().current_uri(), "korvalinth://app/") << target;
    }
    // A new window does not replace the app's page; the picker is still there.
    eval("window.open('https://example.com/')");
    settle(window(), 300ms);
    EXPECT_EQ(eval("document.querySelectorAll('.picker-screen').length"), "1") << "the page is still ours";
}

// Pixel counts: all pixels, those of the page ground, and those of the accent blue.
struct Drawn {
    std::size_t pixels = 0, ground = 0, blue = 0;
};

// A file that cannot be read or decoded yields all zeros, which fails the later checks. The i + 3
// bound stops before an incomplete last pixel.
Drawn count_drawn(const std::filesystem::path& png) {
    std::ifstream in(png, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = kv::shell::decode_png_rgba(bytes);
    Drawn d;
    if (!image) return d;
    d.pixels = image->rgba.size() / 4;
    for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
        const std::uint8_t* p = &image->rgba[i];
        // Exact colours only: the body ground also checked in the stylesheet test, and the title's
        // blue.
        d.ground += p[0] == 245 && p[1] == 247 && p[2] == 250;
        d.blue += p[0] == 59 && p[1] == 130 && p[2] == 246;
    }
    return d;
}

TEST_F(RealWindow, SavesAScreenshot) {
    ASSERT_EQ(eval_until(window(), "document.querySelectorAll('.picker-screen').length", "1"), "1");
    auto dir = std::filesystem::path(KV_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(dir);
    auto file = dir / "window.png";

    // What reached the screen: the grey ground, and the title in the accent blue.
    // Drawing may lag behind the page under load, so look again until it is there.
    Drawn drawn;
    // Screenshots are retaken after each 200ms settle until more than half the pixels are ground
    // and over 50 are blue, or 15s pass.
    auto deadline = std::chrono::steady_clock::now() + 15s;
    do {
        settle(window(), 200ms);
        auto shot = probe().save_screenshot(file);
        ASSERT_TRUE(shot) << shot.error();
        drawn = count_drawn(file);
    } while ((drawn.ground <= drawn.pixels / 2 || drawn.blue <= 50) && std::chrono::steady_clock::now() < deadline);
    auto [width, height] = probe().window_size();
    // The picture covers the whole window, menu bar included, not just the page.
    EXPECT_EQ(drawn.pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    EXPECT_GT(drawn.ground, drawn.pixels / 2) << "the page is not drawn";
    EXPECT_GT(drawn.blue, 50u) << "the title is not drawn";
}

}  // namespace
