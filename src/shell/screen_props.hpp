#pragma once

#include <filesystem>

#include "store/settings.hpp"
#include "ui/callback.hpp"
#include "ui/node.hpp"
#include "ui/signal.hpp"

namespace kv::shell {

// The context App provides to every screen: use_context<SettingsSignal>().
using SettingsSignal = ui::Signal<store::Settings>;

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
