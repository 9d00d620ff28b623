/*
 * Validates the new-project form's typed values and, when they hold, scaffolds and records the
 * project before opening it. check_new_project trims, falls back to the derived defaults, then
 * checks in a fixed order. on_create_project_click runs that check, the folder refusal, file
 * creation and the state save in sequence, stopping at the first failure with its message on the
 * form.
 */
#include "shell/new_project_creation.hpp"

#include <algorithm>

#include "shell/constants.hpp"
#include "shell/new_project_files.hpp"
#include "shell/unicode_text.hpp"
#include "store/project_file.hpp"

namespace kv::shell {

namespace fs = std::filesystem;

namespace {

// True for a rooted slug such as "/x" or any slug with a ".." part such as "a/../b"; a plain "a/b"
// stays inside the parent.
bool leaves_parent(const fs::path& slug) {
    if (slug.has_root_path()) return true;
    return std::any_of(slug.begin(), slug.end(), [](const fs::path& part) { return part == ".."; });
}

}  // namespace

std::expected<NewProject, std::string> check_new_project(const NewProjectInputs& inputs) {
    NewProject out;
    out.name = std::string(trim_white_space(inputs.app_name));
    out.slug = std::string(trim_white_space(inputs.slug));
    // A slug that trims to empty becomes the one derived from the app name; an empty bundle id
    // likewise takes the default.
    if (out.slug.empty()) out.slug = inputs.derived_slug;
    out.bundle_id = std::string(trim_white_space(inputs.bundle_id));
    if (out.bundle_id.empty()) out.bundle_id = inputs.default_bundle_id;
    out.platform = inputs.platform;

    if (out.name.empty()) return std::unexpected(std::string(NAME_REQUIRED_MESSAGE));
    if (out.slug.empty()) return std::unexpected(std::string(SLUG_MISSING_MESSAGE));
    if (!inputs.parent_folder) return std::unexpected(std::string(NO_PARENT_MESSAGE));
    // Checked before the path is built, since a NUL would cut it short.
    if (out.slug.find('\0') != std::string::npos) return std::unexpected(std::string(SLUG_NUL_MESSAGE));
    const fs::path slug_path(out.slug);
    if (leaves_parent(slug_path)) return std::unexpected(std::string(SLUG_OUTSIDE_MESSAGE));
    out.parent_folder = *inputs.parent_folder;
    out.project_dir = out.parent_folder / slug_path;
    return out;
}

store::ProjectState initial_project_state(const NewProject& project) {
    store::ProjectState state = store::default_project_state();
    state.app_name = project.name;
    state.project_slug = project.slug;
    state.ios_bundle_id = project.bundle_id;
    // Both stores get the same bundle id.
    state.android_bundle_id = project.bundle_id;
    state.platform_type = project.platform;
    if (project.platform == store::PlatformType::Desktop) {
        state.export_ios = false;
        state.export_android = false;
    }
    return state;
}

void on_create_project_click(const NewProjectInputs& inputs, const NewProjectForm& form,
                             const ui::Callback<fs::path>& on_open) {
    auto project = check_new_project(inputs);
    if (!project) {
        form.form_error.set(project.error());
        return;
    }
    if (auto refusal = project_folder_refusal(project->parent_folder, project->project_dir)) {
        form.form_error.set(std::move(refusal));
        return;
    }
    if (auto created = create_project_files(project->project_dir, project->name, project->slug, project->bundle_id,
                                            project->platform);
        !created) {
        form.form_error.set(created.error());
        return;
    }
    // A failed save is reported by the store; the project opens all the same.
    store::save_project_state(project->project_dir, initial_project_state(*project));
    // The form is closed and its error cleared only after every step above has succeeded.
    form.show_new_form.set(false);
    form.form_error.set(std::nullopt);
    on_open(project->project_dir);
}

}  // namespace kv::shell
