#pragma once

#include <filesystem>
#include <functional>

#include "store/settings.hpp"
#include "ui/callback.hpp"
#include "ui/node.hpp"
#include "ui/signal.hpp"

namespace kv::shell {

// The context App provides to every screen: use_context<SettingsSignal>().
using SettingsSignal = ui::Signal<store::Settings>;

// How screens save the settings and where the file lies: App offers the ones
// it was given (use_settings_file() finds them). Empty members mean the
// store's own save_settings and settings_path.
struct SettingsFile {
    std::function<void(const store::Settings&)> save;
    std::function<std::filesystem::path()> path;
};

struct ProjectPickerProps {
    ui::Callback<std::filesystem::path> on_open;
    bool operator==(const ProjectPickerProps&) const = default;
};

struct ProjectViewProps {
    std::filesystem::path project_dir;
    ui::Callback<> on_back;
    bool operator==(const ProjectViewProps&) const = default;
};

// The two screens App switches between.
using PickerScreen = ui::Node (*)(const ProjectPickerProps&);
using ProjectScreen = ui::Node (*)(const ProjectViewProps&);

}  // namespace kv::shell
