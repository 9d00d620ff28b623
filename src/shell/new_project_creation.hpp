#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/new_project_form.hpp"
#include "store/project_state.hpp"
#include "ui/callback.hpp"

namespace kv::shell {

// What the Create button's handler gets from the render that made it.
struct NewProjectInputs {
    std::string app_name;   // as typed
    std::string slug;       // as typed
    std::string bundle_id;  // as typed
    store::PlatformType platform = store::PlatformType::IosAndroid;
    std::optional<std::filesystem::path> parent_folder;
    std::string derived_slug;
    std::string default_bundle_id;
};

// The checked values of a project to create.
struct NewProject {
    std::filesystem::path parent_folder;
    std::filesystem::path project_dir;  // parent_folder joined with the slug
    std::string name;
    std::string slug;
    std::string bundle_id;
    store::PlatformType platform = store::PlatformType::IosAndroid;
    bool operator==(const NewProject&) const = default;
};

// Trims the inputs and runs the form's checks in order: "App Name is
// required.", "Could not derive a slug — please fill in Project Slug.",
// "Please choose a parent folder.", then a slug that would leave the chosen
// folder (absolute, or with a ".." part) or holds a NUL. Touches no file.
std::expected<NewProject, std::string> check_new_project(const NewProjectInputs& inputs);

// The new project's record: the defaults with the names, bundle ids and
// platform; a desktop project exports to neither store.
store::ProjectState initial_project_state(const NewProject& project);

// Checks, refuses a folder that already holds a project, scaffolds, saves the
// project file, closes the form and opens the project; a failure goes to the
// form's error line and leaves the form open.
void on_create_project_click(const NewProjectInputs& inputs, const NewProjectForm& form,
                             const ui::Callback<std::filesystem::path>& on_open);

}  // namespace kv::shell
