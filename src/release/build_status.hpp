#pragma once

// The state of the project screen that a build writes and the build view
// shows. The project screen owns the signals; the build only writes them.

#include <cstdint>
#include <string>
#include <string_view>

#include "generate/output_tab.hpp"
#include "ui/append_rows.hpp"

namespace kv::release {

// Idle until the first build; never back to Idle.
struct BuildStatus {
    enum class Kind : std::uint8_t {
        Idle,
        Running,  // text: the script's file name
        Success,  // text: the script's file name
        Error,    // text: the message
    };
    Kind kind = Kind::Idle;
    std::string text;

    static BuildStatus idle() { return {}; }
    static BuildStatus running(std::string_view script) { return {Kind::Running, std::string(script)}; }
    static BuildStatus success(std::string_view script) { return {Kind::Success, std::string(script)}; }
    static BuildStatus error(std::string message) { return {Kind::Error, std::move(message)}; }

    bool is_running() const { return kind == Kind::Running; }
    // Running this very script (the name compared exactly and in full).
    bool is_running(std::string_view script) const { return kind == Kind::Running && text == script; }

    friend bool operator==(const BuildStatus&, const BuildStatus&) = default;
};

// The output panel's tab, shared with generation and the uploads.
using generate::OutputTab;

// One entry per line, oldest first; only appended to until the next build clears it.
using BuildLog = ui::AppendList<std::string>;

}  // namespace kv::release
