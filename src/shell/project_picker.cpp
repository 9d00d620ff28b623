/*
 * Renders the start screen: a logo, a New Project toggle that shows or hides the new-project
 * panel, an Open Existing button and the recent projects from the settings context. Every route to
 * a project (a recent item, the folder dialog or a newly created project) ends in the same on_open
 * callback from the props.
 */
#include "shell/project_picker.hpp"

#include "platform/utf8.hpp"
#include "shell/constants.hpp"
#include "shell/new_project_form.hpp"
#include "ui/hooks.hpp"

namespace kv::shell {

namespace fs = std::filesystem;

// The callback is a by-value parameter, so the coroutine holds its own copy across the await; a
// cancelled dialog opens nothing.
ui::Task<> open_existing_project(ui::Callback<fs::path> on_open) {
    const ui::FileDialog dialog{.title = std::string(OPEN_EXISTING_DIALOG_TITLE)};
    auto picked = co_await ui::open_folder_dialog(dialog);
    if (picked) on_open(*picked);
}

// Returns the last meaningful component for display: "/a/b/" and "/a/b/." give "b", while "/",
// "a/.." or an empty path give an empty name.
std::string recent_project_name(const fs::path& path) {
    // "/a/b/" ends in an empty part and "/a/b/." in "."; both name b.
    fs::path last;
    for (const auto& part : path) {
        if (part.empty() || part == ".") continue;
        last = part;
    }
    if (last.empty() || last == ".." || last.has_root_directory()) return {};
    return platform::utf8_lossy(last.string());
}

void on_recent_project_click(const ui::Callback<fs::path>& on_open, const fs::path& path) { on_open(path); }

std::vector<ui::Node> recent_project_items(const std::vector<fs::path>& recent, const ui::Callback<fs::path>& on_open) {
    std::vector<ui::Node> items;
    items.reserve(recent.size());
    // Each item shows the folder's last name above its full path and opens that path on click.
    for (const fs::path& path : recent) {
        items.push_back(ui::el("button")
                            .cls("picker-recent-item")
                            .add(ui::el("div").cls("picker-recent-name").add(recent_project_name(path)),
                                 ui::el("div").cls("picker-recent-path").add(platform::utf8_lossy(path.string())))
                            .on_click([on_open, path] { on_recent_project_click(on_open, path); }));
    }
    return items;
}

ui::Node ProjectPicker(const ProjectPickerProps& props) {
    auto settings = ui::use_context<SettingsSignal>();
    const NewProjectForm form = use_new_project_form();
    const ui::Callback<fs::path> on_open = props.on_open;

    const bool show_form = form.show_new_form.read();
    const std::vector<fs::path>& recent = settings.read().recent_projects;

    // Toggling either way clears the form error, so a message from an earlier attempt never greets
    // a reopened form.
    auto on_new_project_toggle = [form] {
        form.show_new_form.set(!form.show_new_form.peek());
        form.form_error.set(std::nullopt);
    };
    auto on_open_existing_click = [on_open] { ui::spawn(open_existing_project(on_open)); };

    // With no recent projects the whole section, label included, is left out.
    ui::Node recents = recent.empty() ? ui::none()
                                      : ui::el("div")
                                            .cls("picker-recents")
                                            .add(ui::el("p").cls("picker-recents-label").add("Recent Projects"),
                                                 ui::fragment(recent_project_items(recent, on_open)));

    return ui::el("div")
        .cls("picker-screen")
        .add(ui::el("div")
                 .cls("picker-inner")
                 .add(ui::el("div")
                          .cls("picker-logo")
                          .add(ui::el("h1").add("Korvalinth"),
                               ui::el("p").cls("picker-subtitle").add("App Store & Play Store screenshot generator")),
                      ui::el("div")
                          .cls("picker-actions")
                          .add(ui::el("button")
                                   .cls("btn btn-primary picker-new-btn")
                                   .add(show_form ? "\u2715  Cancel" : "\u2726  New Project\u2026")
                                   .on_click(on_new_project_toggle),
                               ui::el("button")
                                   .cls("btn picker-open-btn")
                                   .add("\U0001F4C2  Open Existing\u2026")
                                   .on_click(on_open_existing_click)),
                      show_form ? new_project_panel(form, on_open) : ui::none(), std::move(recents)));
}

}  // namespace kv::shell
