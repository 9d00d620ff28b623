#pragma once

// The signals ProjectView owns, as one bundle for the parts of the screen
// that need several of them, and the state types of the uploads and builds
// that the screen shows.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "generate/generation_status.hpp"
#include "generate/output_tab.hpp"
#include "store/project_state.hpp"
#include "store/settings.hpp"
#include "ui/append_rows.hpp"
#include "ui/signal.hpp"

namespace kv::project_screen {

using generate::GenerationStatus;
using generate::OutputTab;
using generate::ProgressLog;
using ProjectSignal = ui::Signal<store::ProjectState>;
using SettingsSignal = ui::Signal<store::Settings>;

// An upload or build log: one entry per line, oldest first, only appended
// to until the next start clears it.
using LogLines = ui::AppendList<std::string>;

// One store's upload; Idle until the first upload, never back to Idle.
struct PublishStatus {
    enum class Kind : std::uint8_t { Idle, Uploading, Uploaded, Error };
    Kind kind = Kind::Idle;
    std::string text;  // Error: the message

    static PublishStatus idle() { return {}; }
    static PublishStatus uploading() { return {Kind::Uploading, {}}; }
    static PublishStatus uploaded() { return {Kind::Uploaded, {}}; }
    static PublishStatus error(std::string message) { return {Kind::Error, std::move(message)}; }
    bool is_uploading() const { return kind == Kind::Uploading; }

    friend bool operator==(const PublishStatus&, const PublishStatus&) = default;
};

// The screen's build; Idle until the first build, never back to Idle.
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

// Every signal of one ProjectView, in hook order, and its folder. Handles
// compare by identity, so the bundle of one screen is always equal to itself.
struct ScreenSignals {
    std::filesystem::path project_dir;
    SettingsSignal settings;
    ProjectSignal project;
    ui::Signal<GenerationStatus> gen_status;
    ui::Signal<ProgressLog> progress_log;
    ui::Signal<bool> show_settings;
    ui::Signal<OutputTab> output_tab;
    ui::Signal<std::string> active_locale;
    ui::Signal<bool> lang_picker_open;
    ui::Signal<PublishStatus> asc_status;
    ui::Signal<LogLines> asc_log;
    ui::Signal<PublishStatus> gplay_status;
    ui::Signal<LogLines> gplay_log;
    ui::Signal<BuildStatus> build_status;
    ui::Signal<LogLines> build_log;

    bool operator==(const ScreenSignals&) const = default;
};

}  // namespace kv::project_screen
