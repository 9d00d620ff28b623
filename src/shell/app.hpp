#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/asset_host.hpp"
#include "shell/project_picker.hpp"
#include "shell/screen_placeholders.hpp"
#include "shell/screen_props.hpp"
#include "store/settings.hpp"
#include "ui/callback.hpp"
#include "ui/node.hpp"
#include "ui/signal.hpp"

namespace kv::shell {

// What App is wired to; given by the program (or a test) to AppRoot.
struct AppEnv {
    AssetHost* host = nullptr;
    PickerScreen picker = ProjectPicker;
    ProjectScreen project = ProjectPlaceholder;
    std::function<store::Settings()> load_settings = store::load_settings;
    std::function<void(const store::Settings&)> save_settings = store::save_settings;
    // Shown by the settings popup as the file it saves to.
    std::function<std::filesystem::path()> settings_path = store::settings_path;
};

using ProjectSignal = ui::Signal<std::optional<std::filesystem::path>>;

// Offers env to App and renders it.
ui::Node AppRoot(const AppEnv& env);

// The root component: loads the settings once, offers them (SettingsSignal)
// with the way to save them (SettingsFile), registers "localimg", links the
// stylesheet, and shows the picker or the open project.
ui::Node App();

// Moves the folder to the front of the recent projects, saves, opens it.
void on_project_opened(const SettingsSignal& settings, const ProjectSignal& current_project,
                       const std::function<void(const store::Settings&)>& save, const std::filesystem::path& path);
void close_project(const ProjectSignal& current_project);

// The page address of the content-hashed stylesheet.
std::string main_css_address();

}  // namespace kv::shell
