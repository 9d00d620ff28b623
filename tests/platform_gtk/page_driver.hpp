#pragma once

// Drives a real window in tests: waits on the event loop, evaluates scripts
// synchronously, collects the page's bridge messages.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/desktop_window_probe.hpp"
#include "shell/window_icon.hpp"

namespace kv::testing {

using namespace std::chrono_literals;

// Iterates the event loop until pred holds or the time is up; returns pred().
inline bool run_until(gtk::DesktopWindow& window, std::chrono::milliseconds timeout,
                      const std::function<bool()>& pred) {
    return gtk::DesktopWindowProbe(window).run_until(timeout, pred);
}

inline std::expected<std::string, std::string> eval_sync(gtk::DesktopWindow& window, const std::string& script,
                                                         std::chrono::milliseconds timeout = 10s) {
    // Shared: a script that finishes after the time-out still has somewhere to write.
    struct Outcome {
        bool done = false;
        gtk::ScriptResult result = std::unexpected("the script did not finish in time");
    };
    auto outcome = std::make_shared<Outcome>();
    window.evaluate_script(script, [outcome](gtk::ScriptResult r) {
        outcome->result = std::move(r);
        outcome->done = true;
    });
    run_until(window, timeout, [&] { return outcome->done; });
    return outcome->result;
}

// Evaluates until the script gives `expected` (as JSON text) or the time is up.
inline std::string eval_until(gtk::DesktopWindow& window, const std::string& script, const std::string& expected,
                              std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
        auto r = eval_sync(window, script);
        last = r ? *r : "error: " + r.error();
        if (last == expected) return last;
        run_until(window, 20ms, [] { return false; });
    }
    return last;
}

// The script's result as JSON text, or "error: ..." so a failure shows in the assertion that reads it.
inline std::string eval_text(gtk::DesktopWindow& window, const std::string& script,
                             std::chrono::milliseconds timeout = 10s) {
    auto r = eval_sync(window, script, timeout);
    return r ? *r : "error: " + r.error();
}

inline void settle(gtk::DesktopWindow& window, std::chrono::milliseconds time = 100ms) {
    run_until(window, time, [] { return false; });
}

// Lets the page lay out and paint, then waits out its CSS transitions, so that
// a screenshot shows the state it has come to rest in: under Xvfb a tab's
// 0.12 s colour change can still be under way after a 300 ms pause.
inline void settle_for_screenshot(gtk::DesktopWindow& window) {
    settle(window, 300ms);
    eval_until(window, "document.getAnimations().filter(a => a instanceof CSSTransition).length", "0", 3s);
}

inline std::string js_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Script: how many elements match selector.
inline std::string count_js(const std::string& selector) {
    return "document.querySelectorAll(" + js_string(selector) + ").length";
}

// Clicks the first element matching selector; false when none does.
inline bool click_first(gtk::DesktopWindow& window, const std::string& selector,
                        std::chrono::milliseconds timeout = 10s) {
    return eval_text(window,
                     "(() => { const e = document.querySelector(" + js_string(selector) +
                         "); if (!e) return false; e.click(); return true; })()",
                     timeout) == "true";
}

// The strings of a script's array; a result that is not one fails the test.
inline std::vector<std::string> eval_strings(gtk::DesktopWindow& window, const std::string& js_array,
                                             std::chrono::milliseconds timeout = 10s) {
    const std::string json = eval_text(window, "JSON.stringify(" + js_array + ")", timeout);
    try {
        return nlohmann::json::parse(nlohmann::json::parse(json).get<std::string>()).get<std::vector<std::string>>();
    } catch (...) {
        ADD_FAILURE() << json;
        return {};
    }
}

// Resizes the page and waits until it reports that size; false when it never does.
inline bool resize_page_and_wait(gtk::DesktopWindow& window, int width, int height,
                                 std::chrono::milliseconds timeout = 10s) {
    gtk::DesktopWindowProbe(window).resize_page(width, height);
    const std::string size = "\"" + std::to_string(width) + "x" + std::to_string(height) + "\"";
    return eval_until(window, "innerWidth + 'x' + innerHeight", size, timeout) == size;
}

// Script: the class names of the elements under #main that reach past either side of the page ("" when none).
inline constexpr const char* OVERFLOWING_ELEMENTS_JS =
    "[...document.querySelectorAll('#main *')].filter(e => { const r = e.getBoundingClientRect(); return r.width > 0 "
    "&& (r.right > innerWidth + 0.5 || r.left < -0.5); }).map(e => e.className.baseVal ?? e.className).join(',')";

// The page sizes every screen is looked at in.
struct PageSize {
    int width, height;
};
inline constexpr PageSize SCREENSHOT_SIZES[] = {{1020, 860}, {720, 860}, {1600, 1000}};

// Script: whether the element matching selector lies wholly inside the page's viewport.
inline std::string inside_viewport_js(const std::string& selector) {
    return "(() => { const e = document.querySelector(" + js_string(selector) +
           "); if (!e) return false; const r = e.getBoundingClientRect(); return r.width > 0 && r.top >= -0.5 && "
           "r.left >= -0.5 && r.bottom <= innerHeight + 0.5 && r.right <= innerWidth + 0.5; })()";
}

// Script: whether the project screen is laid out for the page's width, the
// work in a column beside the cards from 1020 px on and below them narrower.
inline constexpr const char* LAYOUT_FITS_WIDTH_JS =
    "(() => { const work = document.querySelector('.output-panel').getBoundingClientRect(); const cards = "
    "document.querySelector('.header-row').getBoundingClientRect(); return innerWidth >= 1020 ? work.left >= "
    "cards.right : work.top >= cards.bottom && work.width >= cards.width - 1; })()";

// Script: whether the generate row, the error card (when shown) and the
// output panel stand one below the other without overlapping.
inline constexpr const char* WORK_IN_ORDER_JS =
    "(() => { const parts = ['.generate-row', '.error-card', '.output-panel'].map(s => document.querySelector(s))"
    ".filter(e => e).map(e => e.getBoundingClientRect()); return parts.every((r, i) => i === 0 || r.top >= "
    "parts[i - 1].bottom - 0.5); })()";

// Scrolls the page from its top to its end and back: where the output panel
// left the viewport or ran into the parts above it ("" when it stayed in
// place all the way).
inline std::string where_output_panel_leaves_view(gtk::DesktopWindow& window) {
    std::string out;
    for (const char* top :
         {"0", "document.scrollingElement.scrollHeight / 2", "document.scrollingElement.scrollHeight"}) {
        eval_text(window, std::string("document.scrollingElement.scrollTop = ") + top);
        settle(window, 50ms);
        if (eval_text(window, inside_viewport_js(".output-panel")) != "true" ||
            eval_text(window, WORK_IN_ORDER_JS) != "true")
            out += std::string(out.empty() ? "" : ", ") + "scrolled to " + eval_text(window, "Math.round(scrollY)");
    }
    eval_text(window, "document.scrollingElement.scrollTop = 0");
    return out;
}

// Clicks where a user would: at the centre of the first element matching
// selector, on whatever the page shows on top there (a backdrop over it, say).
// The class of what was hit, or "" when nothing matches.
inline std::string click_at_centre(gtk::DesktopWindow& window, const std::string& selector,
                                   std::chrono::milliseconds timeout = 10s) {
    return eval_text(window,
                     "(() => { const e = document.querySelector(" + js_string(selector) +
                         "); if (!e) return ''; const r = e.getBoundingClientRect(); const x = r.left + r.width / 2, "
                         "y = r.top + r.height / 2; const hit = document.elementFromPoint(x, y); if (!hit) return ''; "
                         "const at = {bubbles: true, cancelable: true, clientX: x, clientY: y, view: window}; "
                         "for (const kind of ['mousedown', 'mouseup', 'click']) hit.dispatchEvent(new MouseEvent(kind, "
                         "at)); return hit.className; })()",
                     timeout);
}

// Less than a quarter of the pixels pure black: the window was drawn.
inline bool mostly_drawn(const std::filesystem::path& png) {
    std::ifstream in(png, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = shell::decode_png_rgba(bytes);
    if (!image || image->rgba.empty()) return false;
    std::size_t black = 0;
    for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4)
        black += image->rgba[i] == 0 && image->rgba[i + 1] == 0 && image->rgba[i + 2] == 0;
    return black < image->rgba.size() / 4 / 4;
}

// Saves a screenshot to file, again until it is drawn or 15 s have passed: a
// window just resized (or covered by another test's) reads black until it is
// drawn again. Whether it was drawn, or why a save failed.
inline std::expected<bool, std::string> save_drawn_screenshot(gtk::DesktopWindow& window,
                                                              const std::filesystem::path& file) {
    gtk::DesktopWindowProbe probe(window);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (true) {
        auto shot = probe.save_screenshot(file);
        if (!shot) return std::unexpected(shot.error());
        if (mostly_drawn(file)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        settle(window, 200ms);
    }
}

// Whether the X screen can show the whole window at this page size: a part
// beyond the screen's edge would read black in a screenshot.
inline bool screen_shows_page(gtk::DesktopWindow& window, PageSize size) {
    gtk::DesktopWindowProbe probe(window);
    const auto [window_width, window_height] = probe.window_size();
    const auto [page_width, page_height] = probe.page_size();
    const std::string screen = eval_text(window, "[screen.width, screen.height].join(' ')");
    int screen_width = 0, screen_height = 0;
    if (std::sscanf(screen.c_str(), "\"%d %d\"", &screen_width, &screen_height) != 2) return false;
    return size.width + (window_width - page_width) <= screen_width &&
           size.height + (window_height - page_height) <= screen_height;
}

// Test pickers show one ".test-open" button; from the project screen, back
// to the picker first, then that button, until the project screen is up.
inline void open_test_project(gtk::DesktopWindow& window, std::chrono::milliseconds timeout) {
    if (eval_text(window, count_js(".btn-back"), timeout) == "1") {
        EXPECT_TRUE(click_first(window, ".btn-back", timeout));
    }
    ASSERT_EQ(eval_until(window, count_js(".test-open"), "1", timeout), "1");
    EXPECT_TRUE(click_first(window, ".test-open", timeout));
    ASSERT_EQ(eval_until(window, count_js(".app-container"), "1", timeout), "1");
}

// Selects the output panel's tab i (from 0) and waits until it shows as active.
inline void select_output_tab(gtk::DesktopWindow& window, int i, std::chrono::milliseconds timeout) {
    const std::string tab = ".output-tabs > button:nth-child(" + std::to_string(i + 1) + ")";
    EXPECT_TRUE(click_first(window, tab)) << tab;
    eval_until(window, "document.querySelector('" + tab + "').classList.contains('active')", "true", timeout);
}

}  // namespace kv::testing
