#pragma once

// The signals ProjectView owns, as one bundle for the parts of the screen
// that need several of them.

#include <filesystem>
#include <string>
#include <type_traits>

#include "generate/generation_status.hpp"
#include "generate/output_tab.hpp"
#include "release/build_status.hpp"
#include "release/publish_status.hpp"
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

// The uploads' and the build's state, as the release tasks write it.
using release::BuildStatus;
using release::PublishStatus;

// An upload or build log: one entry per line, oldest first, only appended
// to until the next start clears it.
using LogLines = ui::AppendList<std::string>;
static_assert(std::is_same_v<LogLines, release::BuildLog>);
static_assert(std::is_same_v<LogLines, release::PublishLog>);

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
