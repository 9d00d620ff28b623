#pragma once

// Drives a real window in tests: waits on the event loop, evaluates scripts
// synchronously, collects the page's bridge messages.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/desktop_shell.hpp"

namespace kv::testing {

using namespace std::chrono_literals;

inline std::expected<std::string, std::string> eval_sync(gtk::DesktopShell& shell, const std::string& script,
                                                         std::chrono::milliseconds timeout = 10s) {
    std::optional<std::expected<std::string, std::string>> result;
    shell.evaluate_script(script, [&](gtk::ScriptResult r) { result = std::move(r); });
    if (!shell.run_until([&] { return result.has_value(); }, timeout))
        return std::unexpected("the script did not finish in time");
    return *result;
}

// Evaluates until the script gives `expected` (as JSON text) or the time is up.
inline std::string eval_until(gtk::DesktopShell& shell, const std::string& script, const std::string& expected,
                              std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
        auto r = eval_sync(shell, script);
        last = r ? *r : "error: " + r.error();
        if (last == expected) return last;
        shell.run_until([] { return false; }, 20ms);
    }
    return last;
}

inline void settle(gtk::DesktopShell& shell, std::chrono::milliseconds time = 100ms) {
    shell.run_until([] { return false; }, time);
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
