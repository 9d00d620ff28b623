#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "store/project_state.hpp"
#include "ui/callback.hpp"
#include "ui/node.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

namespace kv::shell {

// The picker's own signals, as typed; nothing of them is stored.
struct NewProjectForm {
    ui::Signal<bool> show_new_form;
    ui::Signal<std::string> new_app_name;
    ui::Signal<std::string> new_slug;
    ui::Signal<std::string> new_bundle_id;
    ui::Signal<store::PlatformType> new_platform;
    ui::Signal<std::optional<std::filesystem::path>> parent_folder;
    ui::Signal<std::optional<std::string>> form_error;
};

// Creates (first render) or finds the form's signals, in the order above.
NewProjectForm use_new_project_form();

// The "new-project-panel" with its fields, platform buttons, location row,
// error line and Create button. Reads the form's signals.
ui::Node new_project_panel(const NewProjectForm& form, const ui::Callback<std::filesystem::path>& on_open);

// Selects the platform of one of the buttons.
void on_new_platform_click(const ui::Signal<store::PlatformType>& new_platform, store::PlatformType type);

// The four "platform-btn" buttons, the selected one also "platform-btn-active".
std::vector<ui::Node> new_project_platform_buttons(const ui::Signal<store::PlatformType>& new_platform);

// The folder dialog of "Choose Folder…": a picked folder becomes the location.
ui::Task<> choose_parent_folder(ui::Signal<std::optional<std::filesystem::path>> parent_folder);

}  // namespace kv::shell
