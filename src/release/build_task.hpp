#pragma once

// The three build buttons and everything behind them: the checks, then a UI
// task that writes the logo and the four scripts, runs the chosen one and
// streams its output into the build log until its result sets the status.
//
// The project screen hands over its signal handles and folder:
//
//   const release::BuildScreen build{project_dir, project, settings, build_status, build_log, output_tab};
//   el("button").on_click([build](ui::Event&) { release::on_build_apk_click(build); })
//
// The task is spawned by the handler, so it belongs to the component whose
// element was clicked: that must be the project screen itself (render the
// build view as a function of ProjectView, not as a component of its own),
// or the build would stop when the user changes tabs.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "release/build_scripts.hpp"
#include "release/build_status.hpp"
#include "store/project_state.hpp"
#include "store/settings.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

namespace kv::release {

inline constexpr std::chrono::milliseconds BUILD_POLL_INTERVAL{50};

inline constexpr std::string_view BUILD_FIELDS_MISSING =
    "App Name, Project Slug, and at least one Bundle ID are required. Fill them in the Build Config card.";
inline constexpr std::string_view IOS_SIGNING_MISSING =
    "Apple Identity and Provisioning Profile are required for iOS. Set them in ⚙ Settings.";
// The scripts clean and write folders and files named after the slug and the
// app name (rm -rf "target/dx/<slug>/release/ios", "./<app name>.ipa"), so a
// value that would step into another folder is refused before anything is
// written; so is a line break, which splits the names their find | head -1
// lines read.
inline constexpr std::string_view UNSAFE_SLUG =
    "Project Slug must not contain \"/\", \"..\", a line break or a NUL character: the build scripts clean and write "
    "folders named after it.";
inline constexpr std::string_view UNSAFE_APP_NAME =
    "App Name must not contain \"/\", a line break or a NUL character, or be \".\" or \"..\": the build scripts write "
    "files named after it.";
inline constexpr std::string_view LOGO_SAVED_LINE = "🖼️  Logo saved as true PNG to assets/icon.png";

// What the project screen owns and a build reads or writes.
struct BuildScreen {
    std::filesystem::path project_dir;
    ui::Signal<store::ProjectState> project;
    ui::Signal<store::Settings> settings;
    ui::Signal<BuildStatus> build_status;
    ui::Signal<BuildLog> build_log;
    ui::Signal<OutputTab> output_tab;

    bool operator==(const BuildScreen&) const = default;
};

// What a build copies when it starts.
struct BuildRequest {
    std::filesystem::path project_dir;
    BuildScriptInputs inputs;
    std::string script_name;
    std::optional<std::filesystem::path> logo_path;
    ui::Signal<BuildLog> build_log;
    ui::Signal<BuildStatus> build_status;
};

// The message of the first check that fails, on trimmed copies: app name,
// slug and one bundle id; then, on the values as they are, a slug or app name
// that would change the scripts' paths; for a script whose name holds "ios",
// also the identity and the profile.
std::optional<std::string_view> build_check_failure(const BuildScriptInputs& inputs, std::string_view script_name);

// UNSAFE_SLUG or UNSAFE_APP_NAME when that value, put into a path, could name
// another folder or split into two lines.
std::optional<std::string_view> unsafe_path_value(const BuildScriptInputs& inputs);

// On the UI thread, in a handler: the checks (a failure sets the status to its
// message and selects the Build tab), then Running, an empty log, the Build
// tab, and the build task, spawned in the current component.
void run_build_script(const BuildScreen& screen, std::string_view script_name);

void on_build_ios_click(const BuildScreen& screen);  // build_ios_distribution.sh
void on_build_aab_click(const BuildScreen& screen);  // build_android_release.sh
void on_build_apk_click(const BuildScreen& screen);  // build_apk.sh

// The build: the logo as assets/icon.png and the four scripts (on the blocking
// pool), then the chosen script on a runner thread, drained every 50 ms into
// the log. Ends with Success(script) or Error(message).
ui::Task<> run_build_task(BuildRequest request);

}  // namespace kv::release
