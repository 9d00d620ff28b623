#pragma once

#include <filesystem>
#include <string>

#include "shell/screen_props.hpp"
#include "ui/callback.hpp"
#include "ui/node.hpp"
#include "ui/task.hpp"

namespace kv::shell {

// The first screen: the logo, "New Project…" (the form of a new project),
// "Open Existing…" (a folder dialog) and the recent projects. Every way out
// ends in one call of on_open with the folder. Needs the settings context.
ui::Node ProjectPicker(const ProjectPickerProps& props);

// The folder dialog of "Open Existing…": any picked folder opens.
ui::Task<> open_existing_project(ui::Callback<std::filesystem::path> on_open);

// The last component of a recent entry as shown ("" for a root or a ".."
// end), undecodable bytes as U+FFFD.
std::string recent_project_name(const std::filesystem::path& path);

// Opens a copy of the entry's path, as it is (not checked).
void on_recent_project_click(const ui::Callback<std::filesystem::path>& on_open, const std::filesystem::path& path);

// One "picker-recent-item" button per entry, newest first.
std::vector<ui::Node> recent_project_items(const std::vector<std::filesystem::path>& recent,
                                           const ui::Callback<std::filesystem::path>& on_open);

}  // namespace kv::shell
