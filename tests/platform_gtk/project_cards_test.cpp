// The five cards of the project screen in the real window, driven through the
// page: every text field typed one key at a time (at the caret, faster than
// the runtime answers), sizes, colours and platform changed, a language
// added, source images picked through the native dialog, captioned and one
// removed, a logo chosen, removed and chosen again, a recent prompt reused;
// then back to the picker and in again, and every value is as left. Saves
// build/test-artifacts/cards-*.png at 1020 and 720 pixels, scrolled through.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "app_launch.hpp"
#include "generate/png_encode.hpp"
#include "page_driver.hpp"
#include "platform/gtk/desktop_window_probe.hpp"
#include "project_screen/project_view.hpp"
#include "shell/desktop_app.hpp"
#include "store/project_file.hpp"
#include "store/project_load.hpp"
#include "store/settings.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv::testing;

// Set in SetUpTestSuite before the app launches, and read only when the picker's button is
// clicked, so the picker function needs no state of its own.
fs::path g_cards_project;

// Stands in for the real picker: a single ".test-open" button, which open_test_project waits for
// and clicks. on_open is copied out of props so that the click handler holds its own copy.
kv::ui::Node CardsPicker(const kv::shell::ProjectPickerProps& props) {
    auto on_open = props.on_open;
    return kv::ui::el("div")
        .cls("picker-screen")
        .add(kv::ui::el("button").cls("btn btn-primary test-open").add("Open project").on_click([on_open] {
            on_open(g_cards_project);
        }));
}

// Writes a w×h RGBA PNG whose first h/7 rows are `top` and the rest `rest`, all opaque. For
// 300×650 that is 92 rows of `top` (650/7 = 92). The parent directory is created first, so callers
// can name nested paths.
void write_png(const fs::path& file, std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> top,
               std::array<std::uint8_t, 3> rest) {
    // The widening to size_t comes before the multiplication, so w*h*4 is computed in size_t
    // rather than 32 bits. For 300×650 it is 780,000 bytes.
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto& c = y < h / 7 ? top : rest;
            // Pixel (x, y) starts at byte (y*w + x)*4. Channels are R, G, B, A in that order.
            auto* p = &pixels[(std::size_t{y} * w + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    // value() on a failed encoding throws, so a bad fixture image stops the setup instead of
    // writing an empty file.
    auto png = kv::generate::encode_png(pixels, w, h, kv::generate::PngColour::Rgba).value();
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// The prompt is long enough that its recent-prompt chip is cut short with an ellipsis while its
// title keeps the whole text. The accented letter and the emoji carry non-ASCII text through
// js_string and the saved project.
const std::string LONG_PROMPT = "Soft pastel gradients with floating glass cards and gentle café light ☕ at dusk";

// The whole suite shares one app and one project directory, so each test starts from what the one
// before left saved. The language test counts on finding a single language, as the first test ends
// with.
class ProjectCardsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("GSETTINGS_BACKEND", "memory", 0);
        // The temporary root holds the settings, the project, the source shots and the logo. It is
        // freed in TearDownTestSuite only after the app.
        root_ = new TempDir;
        g_cards_project = *root_ / "Harbor Log";
        settings_file_ = *root_ / "config" / "settings.json";
        fs::create_directories(settings_file_.parent_path());
        // Settings are written before the launch, so the app is pointed at a known file rather
        // than the user's own settings.
        kv::store::save_settings_to(settings_file_, kv::store::default_settings());
        kv::store::ProjectState state = kv::store::default_project_state();
        // These two prompts appear as the recent-prompt chips that the first test checks and
        // reuses.
        state.theme_history = {"Misty mountain sunrise", LONG_PROMPT};
        fs::create_directories(g_cards_project);
        kv::store::save_project_state(g_cards_project, state);
        // The three shots are 300 px wide, which the thumbnail checks compare against. Names with
        // a space and an accented letter carry such paths through the dialog, the page and the
        // saved state.
        write_png(*root_ / "shots" / "home.png", 300, 650, {255, 255, 255}, {59, 130, 246});
        write_png(*root_ / "shots" / "list view.png", 300, 650, {255, 255, 255}, {16, 185, 129});
        write_png(*root_ / "shots" / "réglages.png", 300, 650, {255, 255, 255}, {245, 158, 11});
        write_png(*root_ / "art" / "icon.png", 128, 128, {99, 102, 241}, {236, 72, 153});

        kv::shell::AppEnv env;
        env.picker = CardsPicker;
        env.project = kv::project_screen::ProjectView;
        auto app = launch_loaded(with_settings_file(env, settings_file_));
        ASSERT_TRUE(app) << app.error();
        // Ownership is taken out of the launch result so the static pointer keeps the app alive
        // across tests.
        app_ = app->release();
    }
    static void TearDownTestSuite() {
        // The app goes first, then the directory its project and settings live in.
        delete app_;
        app_ = nullptr;
        delete root_;
    }

    static kv::gtk::DesktopWindow& window() { return app_->window(); }
    // A fresh probe on each call: a probe only wraps the window.
    static kv::gtk::DesktopWindowProbe probe() { return kv::gtk::DesktopWindowProbe(window()); }
    // Generous: on a loaded machine the page may take seconds to answer.
    static std::string eval(const std::string& script) { return eval_text(window(), script, 30s); }
    static std::string until(const std::string& script, const std::string& expected,
                             std::chrono::milliseconds timeout = 60s) {
        return eval_until(window(), script, expected, timeout);
    }
    // Builds a querySelector call with the selector escaped by js_string, so quotes in a selector
    // cannot end the script's string.
    static std::string q(const std::string& selector) { return "document.querySelector(" + js_string(selector) + ")"; }
    static std::string count(const std::string& selector) { return count_js(selector); }
    // Fails softly and names the selector, so one missing element does not hide the checks after
    // it.
    static void click(const std::string& selector) { EXPECT_TRUE(click_first(window(), selector, 30s)) << selector; }
    static std::vector<std::string> strings(const std::string& js_array) {
        return eval_strings(window(), js_array, 30s);
    }
    // Both run through eval_strings: the array comes back as JSON text inside a JSON string, and
    // anything else fails the test.
    static std::vector<std::string> texts(const std::string& selector) {
        return strings("[...document.querySelectorAll(" + js_string(selector) + ")].map(e => e.textContent)");
    }
    static std::vector<std::string> values(const std::string& selector) {
        return strings("[...document.querySelectorAll(" + js_string(selector) + ")].map(e => e.value)");
    }
    // If the project screen is up, this goes back to the picker first, so every test can start
    // with it whatever screen the last one left.
    static void open_project() { open_test_project(window(), 60s); }
    // Types text at the caret one character at a time, all in one go, as a
    // fast typist does: every input event is on its way before the runtime
    // has answered the first. With select_all the field's text is replaced.
    static void type(const std::string& selector, const std::string& text, bool select_all = true) {
        // execCommand('insertText') inserts at the caret as a keystroke would, firing input
        // events. e.select() makes the first character replace the old text. Spreading the string
        // splits it by code point, so ✨ or ☕ stays one character. The script gives "true" only
        // when the element exists.
        EXPECT_EQ(eval("(() => { const e = " + q(selector) + "; if (!e) return false; e.focus(); " +
                       (select_all ? "e.select(); " : "") + "for (const c of [..." + js_string(text) +
                       "]) document.execCommand('insertText', false, c); return true; })()"),
                  "true")
            << selector;
    }
    // Waits for the native dialog to open, answers it with file, then waits for it to close. The
    // next click or pick therefore cannot race a dialog that is still up.
    static void pick_in_dialog(const fs::path& file) {
        ASSERT_TRUE(probe().run_until(30s, [] { return probe().open_dialog_title().has_value(); })) << "no dialog";
        ASSERT_TRUE(probe().answer_open_dialog(file));
        ASSERT_TRUE(probe().run_until(30s, [] { return !probe().open_dialog_title().has_value(); }));
    }
    // Reads the project file from disk, so these checks see what was saved, not what the page
    // shows.
    static kv::store::ProjectState saved() { return kv::store::load_project_state(g_cards_project); }

    // The whole screen at each width, scrolled through from the top.
    static void screenshots(const std::string& name) {
        const auto dir = fs::path(KV_BINARY_DIR) / "test-artifacts";
        fs::create_directories(dir);
        // SCREENSHOT_SIZES holds 1020, 720 and 1600 px widths; every size is checked for
        // horizontal overflow before any shot is taken.
        for (const auto [width, view_height] : SCREENSHOT_SIZES) {
            ASSERT_TRUE(resize_page_and_wait(window(), width, view_height, 60s)) << width;
            settle_for_screenshot(window());
            EXPECT_EQ(eval("document.documentElement.scrollWidth <= innerWidth"), "true") << name << " at " << width;
            EXPECT_EQ(eval(OVERFLOWING_ELEMENTS_JS), "\"\"") << name << " at " << width;
            // Beside the cards the work keeps its place wherever they are scrolled to.
            if (width >= 1020) EXPECT_EQ(where_output_panel_leaves_view(window()), "") << name << " at " << width;
            // Shots are skipped when the X screen is smaller than the window, since the part
            // beyond its edge would read black. The layout checks above still run.
            const bool shown = screen_shows_page(window(), {width, view_height});
            const int height = std::stoi(eval("document.documentElement.scrollHeight"));
            int part = 0;
            // Steps of view_height − 100 make neighbouring shots overlap by 100 px. With a 2000 px
            // page in an 860 px view: tops 0, 760, then min(1520, 1140) = 1140, and 1520 + 860 ≥
            // 2000 ends it. A page shorter than the view clamps to top 0 and takes one shot.
            for (int y = 0;; y += view_height - 100, ++part) {
                const std::string top = std::to_string(std::max(0, std::min(y, height - view_height)));
                eval("document.scrollingElement.scrollTop = " + top);
                // Confirms the page really reached that offset before it is photographed.
                EXPECT_EQ(until("Math.round(scrollY)", top), top);
                settle(window(), 250ms);
                if (shown) {
                    auto shot = probe().save_screenshot(
                        dir / ("cards-" + name + "-" + std::to_string(width) + "-" + std::to_string(part) + ".png"));
                    EXPECT_TRUE(shot) << shot.error();
                }
                if (y + view_height >= height) break;
            }
            eval("document.scrollingElement.scrollTop = 0");
        }
        // Puts the page back at the size the tests assume between calls.
        probe().resize_page(1020, 860);
        until("innerWidth", "1020");
    }

    static inline kv::shell::DesktopApp* app_ = nullptr;
    static inline TempDir* root_ = nullptr;
    static inline fs::path settings_file_;
};

TEST_F(ProjectCardsWindow, EveryFieldAndListEditedAndKeptAcrossReopening) {
    open_project();
    // A chosen logo is copied here, inside the project. Later checks compare the saved logo_path
    // with this path.
    const fs::path assets_icon = g_cards_project / "assets" / "icon.png";

    // Build Config: each text field typed key by key; the last one gets a
    // letter put in the middle afterwards, and the caret stays after it.
    const std::vector<std::string> identity = {" Harbor \"Log\" $HOME ", "harbor-log", "com.example.harbor",
                                               "com.example.harbr"};
    // The first three values show that spaces, quotes and "$HOME" are stored as typed, neither
    // trimmed nor expanded. The fourth lacks the "o" of "harbor" on purpose.
    for (std::size_t i = 0; i < identity.size(); ++i) {
        type(".build-config-field:nth-child(" + std::to_string(i + 1) + ") .text-input", identity[i]);
    }
    const std::string android_field = ".build-config-field:nth-child(4) .text-input";
    // "com.example.harb" is 16 characters, so the caret set at 16 puts the "o" before "r". The
    // text becomes "com.example.harbor" and the caret lands at 17.
    EXPECT_EQ(eval("(() => { const e = " + q(android_field) +
                   "; e.focus(); e.setSelectionRange(16, 16); document.execCommand('insertText', false, 'o'); "
                   "return e.selectionStart; })()"),
              "17");
    // The page's values come back as a JSON array inside a JSON string, hence js_string around the
    // dumped array.
    EXPECT_EQ(
        until("JSON.stringify([...document.querySelectorAll('.build-config-grid .text-input')].map(e => "
              "e.value))",
              js_string(
                  nlohmann::json({" Harbor \"Log\" $HOME ", "harbor-log", "com.example.harbor", "com.example.harbor"})
                      .dump())),
        js_string(nlohmann::json({" Harbor \"Log\" $HOME ", "harbor-log", "com.example.harbor", "com.example.harbor"})
                      .dump()));
    // Gives the runtime time to answer the typed events. If an update rewrote the field, the caret
    // would no longer be at 17.
    settle(window(), 200ms);
    EXPECT_EQ(eval(q(android_field) + ".selectionStart"), "17") << "the caret stays where the user put it";
    auto s = saved();
    EXPECT_EQ(s.app_name, " Harbor \"Log\" $HOME ");
    EXPECT_EQ(s.project_slug, "harbor-log");
    EXPECT_EQ(s.ios_bundle_id, "com.example.harbor");
    EXPECT_EQ(s.android_bundle_id, "com.example.harbor");

    // Platform and export settings.
    click(".platform-selector .platform-btn:nth-child(2)");  // iOS
    // With iOS alone, the Android export labels are gone.
    EXPECT_EQ(until(count(".export-android-label"), "0"), "0");
    click(".platform-selector .platform-btn:nth-child(1)");  // iOS + Android
    // Six rows after switching back: four iOS targets and two Android, matching the sizes of the
    // saved vectors.
    EXPECT_EQ(until(count(".export-target-row"), "6"), "6");
    // The checkbox ids are indexes from 0, and every target starts checked. These clicks clear iOS
    // index 2 and Android index 1, which the saved vectors below show.
    click("#chk-ios-2");
    click("#chk-android-1");
    // Typed without "#", the colour is saved with one added. "#0F172A" keeps its capitals when
    // saved, while the colour input shows it in lower case.
    type(".color-field:nth-child(1) .hex-input", "10b981");
    type(".color-field:nth-child(2) .hex-input", "#0F172A");
    EXPECT_EQ(until("document.querySelector('.color-field:nth-child(2) input[type=color]').value", "\"#0f172a\""),
              "\"#0f172a\"");
    s = saved();
    EXPECT_EQ(s.platform_type, kv::store::PlatformType::IosAndroid);
    EXPECT_EQ(s.ios_targets, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(s.android_targets, (std::vector<bool>{true, false}));
    EXPECT_EQ(s.primary_color, "#10b981");
    EXPECT_EQ(s.secondary_color, "#0F172A");

    // Logo: chosen, removed, chosen again.
    click(".logo-upload-row > .btn");
    // The thumbnail must load at the icon's own 128 px width, and the file must have been copied
    // into the project's assets.
    pick_in_dialog(*root_ / "art" / "icon.png");
    EXPECT_EQ(until("(() => { const i = document.querySelector('.logo-thumb'); return !!i && i.complete && "
                    "i.naturalWidth === 128; })()",
                    "true"),
              "true");
    EXPECT_EQ(saved().logo_path, assets_icon);
    EXPECT_TRUE(fs::is_regular_file(assets_icon));
    click(".logo-info .btn-remove");
    EXPECT_EQ(until(count(".logo-preview"), "0"), "0");
    EXPECT_EQ(saved().logo_path, std::nullopt);
    click(".logo-upload-row > .btn");
    // Picking the copy that already sits in assets must leave it whole: its size still equals the
    // original's.
    pick_in_dialog(assets_icon);  // the project's own copy: left whole
    EXPECT_EQ(until(count(".logo-preview"), "1"), "1");
    EXPECT_EQ(saved().logo_path, assets_icon);
    EXPECT_EQ(fs::file_size(assets_icon), fs::file_size(*root_ / "art" / "icon.png"));

    // Languages: the dropdown opens over the content; French is added.
    click(".lang-tab-add");
    // Nine languages are on offer while English is the only one in the project.
    EXPECT_EQ(until(count(".lang-picker-item"), "9"), "9");
    EXPECT_EQ(eval("getComputedStyle(document.querySelector('.lang-picker-dropdown')).position"), "\"absolute\"");
    screenshots("dropdown");
    click(".lang-picker-item:nth-child(2)");  // French (Arabic is first)
    EXPECT_EQ(until(count(".lang-picker-dropdown"), "0"), "0");
    EXPECT_EQ(texts(".lang-tab .lang-tab-name"), (std::vector<std::string>{"English", "French"}));
    EXPECT_EQ(eval(q(".lang-tab-active .lang-tab-name") + ".textContent"), "\"French\"");
    EXPECT_EQ(saved().locales, (std::vector<std::string>{"en-US", "fr-FR"}));

    // Sources: three for English (one picked twice), one for French.
    click(".lang-tab:nth-child(1)");
    EXPECT_EQ(until(q(".lang-tab-active .lang-tab-name") + ".textContent", "\"English\""), "\"English\"");
    // home.png is picked twice but listed once, so four picks give three sources.
    for (const char* name : {"home.png", "list view.png", "home.png", "réglages.png"}) {
        click(".lang-tab-images-row .btn");
        pick_in_dialog(*root_ / "shots" / name);
    }
    EXPECT_EQ(until(count(".source-item"), "3"), "3");
    EXPECT_EQ(texts(".source-index"), (std::vector<std::string>{"1.", "2.", "3."}));
    EXPECT_EQ(eval(q(".source-count") + ".textContent"), "\"3 image(s)\"");
    EXPECT_EQ(until("[...document.querySelectorAll('.source-thumb')].every(i => i.complete && i.naturalWidth === 300)",
                    "true"),
              "true");
    const std::vector<std::pair<std::string, std::string>> captions = {
        {"Welcome aboard", "Log every trip"}, {"Your \"list\"", "Sorted by $date"}, {"Réglages", "Make it yours ✨"}};
    for (std::size_t i = 0; i < captions.size(); ++i) {
        const std::string item = ".source-item:nth-child(" + std::to_string(i + 1) + ")";
        type(item + " .small-input:nth-child(1)", captions[i].first);
        type(item + " .small-input:nth-child(2)", captions[i].second);
    }
    // French has no sources of its own; it shows the empty note until one is picked.
    click(".lang-tab:nth-child(2)");
    EXPECT_EQ(until(count(".source-empty"), "1"), "1");
    click(".lang-tab-images-row .btn");
    pick_in_dialog(*root_ / "shots" / "list view.png");
    EXPECT_EQ(until(count(".source-item"), "1"), "1");
    type(".source-item .small-input:nth-child(1)", "Liste");
    // Back on English, its three sources are still listed, so sources are kept per language.
    click(".lang-tab:nth-child(1)");
    EXPECT_EQ(until(count(".source-item"), "3"), "3");

    // AI theme: typed, then a recent prompt reused.
    type(".theme-textarea", "Deep sea blue\nwith light rays");
    EXPECT_EQ(texts(".theme-chip"),
              (std::vector<std::string>{"Misty mountain sunrise",
                                        "Soft pastel gradients with floating glass cards and gentl…"}));
    EXPECT_EQ(eval(q(".theme-chip:nth-child(2)") + ".title"), js_string(LONG_PROMPT));
    s = saved();
    EXPECT_EQ(s.theme_prompt, "Deep sea blue\nwith light rays");
    // Reusing a chip fills the text area with the full prompt; the history stays two entries with
    // no duplicate.
    click(".theme-chip:nth-child(2)");
    EXPECT_EQ(until(q(".theme-textarea") + ".value", js_string(LONG_PROMPT)), js_string(LONG_PROMPT));

    s = saved();
    ASSERT_EQ(s.locale_sources.at("en-US").size(), 3u);
    EXPECT_EQ(s.locale_sources.at("en-US")[1], *root_ / "shots" / "list view.png");
    for (std::size_t i = 0; i < captions.size(); ++i) {
        EXPECT_EQ(s.locale_texts.at("en-US").at(i), (kv::store::ScreenshotText{captions[i].first, captions[i].second}));
    }
    EXPECT_EQ(s.locale_texts.at("fr-FR").at(0).title, "Liste");
    EXPECT_EQ(s.theme_prompt, LONG_PROMPT);
    EXPECT_EQ(s.theme_history, (std::vector<std::string>{"Misty mountain sunrise", LONG_PROMPT}));
    screenshots("filled");

    // Focus is visible on a caption field.
    eval(q(".source-item:nth-child(2) .small-input") + ".focus()");
    screenshots("focus");
    // The window keeps the keyboard focus through every resize, so the ring shows at each size.
    for (const auto [width, height] : SCREENSHOT_SIZES) {
        ASSERT_TRUE(resize_page_and_wait(window(), width, height, 60s)) << width;
        EXPECT_EQ(until("getComputedStyle(" + q(".source-item:nth-child(2)") + ").boxShadow !== 'none'", "true", 5s),
                  "true")
            << "no focus ring at " << width;
    }
    probe().resize_page(1020, 860);
    until("innerWidth", "1020");

    // The chosen language's tab with the keyboard focus shows its ring too.
    eval(q(".lang-tab-active .lang-tab-name") + ".focus()");
    EXPECT_EQ(until("getComputedStyle(document.activeElement).boxShadow !== 'none' && "
                    "document.activeElement.getAttribute('role') === 'tab'",
                    "true", 5s),
              "true");
    screenshots("tab-focus");
    probe().resize_page(1020, 860);
    until("innerWidth", "1020");

    // Back and in again: everything as left.
    const auto before = saved();
    click(".btn-back");
    ASSERT_EQ(until(count(".test-open"), "1"), "1");
    open_project();
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(
        values(".build-config-grid .text-input"),
        (std::vector<std::string>{" Harbor \"Log\" $HOME ", "harbor-log", "com.example.harbor", "com.example.harbor"}));
    EXPECT_EQ(texts(".platform-btn-active"), std::vector<std::string>{"iOS + Android"});
    // Reloaded from the file: iOS index 2 and Android index 1 stay cleared, while iOS index 1 is
    // still checked.
    EXPECT_EQ(
        eval("document.querySelector('#chk-ios-2').checked + ',' + document.querySelector('#chk-ios-1').checked + "
             "',' + document.querySelector('#chk-android-1').checked"),
        "\"false,true,false\"");
    EXPECT_EQ(values(".hex-input"), (std::vector<std::string>{"#10b981", "#0F172A"}));
    EXPECT_EQ(eval(q(".logo-path") + ".textContent"), js_string(assets_icon.string()));
    EXPECT_EQ(texts(".lang-tab .lang-tab-name"), (std::vector<std::string>{"English", "French"}));
    EXPECT_EQ(eval(q(".lang-tab-active .lang-tab-name") + ".textContent"), "\"English\"");
    std::vector<std::string> shown;
    for (const auto& [title, sub] : captions) {
        shown.push_back(title);
        shown.push_back(sub);
    }
    EXPECT_EQ(values(".source-item .small-input"), shown);
    EXPECT_EQ(eval(q(".theme-textarea") + ".value"), js_string(LONG_PROMPT));

    // Removing the middle image renumbers the rest; removing French keeps its files for later.
    click(".source-item:nth-child(2) .btn-remove");
    EXPECT_EQ(until(count(".source-item"), "2"), "2");
    EXPECT_EQ(texts(".source-path"), (std::vector<std::string>{(*root_ / "shots" / "home.png").string(),
                                                               (*root_ / "shots" / "réglages.png").string()}));
    EXPECT_EQ(values(".source-item .small-input"),
              (std::vector<std::string>{"Welcome aboard", "Log every trip", "Réglages", "Make it yours ✨"}));
    // Removing French drops it from the locales, but its saved sources stay for later.
    click(".lang-tab:nth-child(2) .lang-tab-remove");
    EXPECT_EQ(until(count(".lang-tab"), "1"), "1");
    s = saved();
    EXPECT_EQ(s.locales, std::vector<std::string>{"en-US"});
    EXPECT_EQ(s.locale_sources.at("fr-FR").size(), 1u);
    EXPECT_EQ(s.locale_texts.at("en-US").size(), 2u);
}

// With each number of languages, at both widths: the dropdown stays inside
// the page, and a click on a tab while it is open selects that tab.
TEST_F(ProjectCardsWindow, TheLanguageDropdownStaysInsideThePageAndATabClickReachesItsTab) {
    open_project();
    // clientWidth leaves out any scrollbar, so the dropdown must fit the space the page actually
    // shows.
    const std::string inside_width =
        "(() => { const r = " + q(".lang-picker-dropdown") +
        ".getBoundingClientRect(); return r.left >= 0 && r.right <= document.documentElement.clientWidth; })()";
    // Each round checks the current number of languages at both widths, then adds the first
    // language still on offer. Offered items fall as 10 − languages, so after nine rounds all ten
    // are in the project.
    for (std::size_t languages = 1; languages <= 9; ++languages) {
        for (const int width : {1020, 720}) {
            ASSERT_TRUE(resize_page_and_wait(window(), width, 860, 60s)) << width;
            // The tab bar is brought to the top of the view, the same start for every round and
            // width.
            eval(q(".lang-tab-bar") + ".scrollIntoView({block: 'start'})");
            click(".lang-tab-add");
            ASSERT_EQ(until(count(".lang-picker-dropdown"), "1"), "1");
            EXPECT_EQ(until(inside_width, "true"), "true") << languages << " languages at " << width;
            EXPECT_EQ(eval(OVERFLOWING_ELEMENTS_JS), "\"\"") << languages << " languages at " << width;
            const std::string tab = ".lang-tab:nth-child(" + std::to_string(languages) + ")";
            // click_at_centre fires on whatever is topmost at the last tab's centre. A class
            // beginning "lang-tab" (after the JSON quote) shows that no backdrop took the click.
            const std::string hit = click_at_centre(window(), tab);
            EXPECT_TRUE(hit.starts_with("\"lang-tab")) << "the click lands on " << hit;
            EXPECT_EQ(until(count(".lang-picker-dropdown"), "0"), "0") << languages << " languages at " << width;
            EXPECT_EQ(until(q(tab) + ".classList.contains('lang-tab-active')", "true"), "true")
                << languages << " languages at " << width;
        }
        click(".lang-tab-add");
        ASSERT_EQ(until(count(".lang-picker-item"), std::to_string(10 - languages)), std::to_string(10 - languages));
        click(".lang-picker-item");
        ASSERT_EQ(until(count(".lang-tab"), std::to_string(languages + 1)), std::to_string(languages + 1));
        // After the sixth round there are seven tabs. The dropdown is photographed, then closed
        // through its backdrop before the next round.
        if (languages == 6) {
            click(".lang-tab-add");
            ASSERT_EQ(until(count(".lang-picker-dropdown"), "1"), "1");
            eval(q(".lang-tab-bar") + ".scrollIntoView({block: 'start'})");
            screenshots("dropdown-seven");
            click(".lang-picker-backdrop");
            ASSERT_EQ(until(count(".lang-picker-dropdown"), "0"), "0");
        }
    }
    EXPECT_EQ(saved().locales.size(), 10u);
}

// A source or a logo the page cannot show is marked as such in its place;
// the images beside it show as they are.
TEST_F(ProjectCardsWindow, AnImageThatCannotBeShownIsMarked) {
    open_project();
    const fs::path broken = *root_ / "shots" / "broken.png";
    // Plain text with a .png name, so the page cannot decode it.
    std::ofstream(broken) << "not an image\n";
    for (const char* name : {"broken.png", "home.png"}) {
        click(".lang-tab-images-row .btn");
        pick_in_dialog(*root_ / "shots" / name);
    }
    ASSERT_EQ(until(count(".source-item"), "2"), "2");
    // Only the broken source's thumbnail is marked; home.png beside it still loads at its full 300
    // px.
    EXPECT_EQ(until(count(".source-thumb[data-unshown]"), "1"), "1");
    EXPECT_EQ(eval(q(".source-item:nth-child(1) .source-thumb") + ".hasAttribute('data-unshown')"), "true");
    EXPECT_EQ(until(q(".source-item:nth-child(2) .source-thumb") + ".naturalWidth", "300"), "300");
    // CSS content values are themselves quoted strings, so the JSON text that comes back escapes
    // the inner quotes.
    EXPECT_EQ(eval("getComputedStyle(" + q(".source-item:nth-child(1)") + ", '::before').content"),
              "\"\\\"Cannot show\\\"\"");
    EXPECT_EQ(eval("getComputedStyle(" + q(".source-item:nth-child(2)") + ", '::before').content"), "\"none\"");

    click(".logo-upload-row > .btn");
    pick_in_dialog(broken);
    EXPECT_EQ(until(count(".logo-thumb[data-unshown]"), "1"), "1");
    EXPECT_EQ(eval("getComputedStyle(" + q(".logo-preview") + ", '::before').content"), "\"\\\"Cannot show\\\"\"");
    screenshots("unshown");

    // The same card showing a file that loads loses the mark.
    click(".source-item:nth-child(1) .btn-remove");
    ASSERT_EQ(until(count(".source-item"), "1"), "1");
    EXPECT_EQ(until(count("[data-unshown]"), "1"), "1") << "only the logo's is left";
}

}  // namespace
