#pragma once

// Drives a real window in tests: waits on the event loop, evaluates scripts
// synchronously, collects the page's bridge messages.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/desktop_window_probe.hpp"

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

inline void settle(gtk::DesktopWindow& window, std::chrono::milliseconds time = 100ms) {
    run_until(window, time, [] { return false; });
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

}  // namespace kv::testing
