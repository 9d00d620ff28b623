/*
 * Builds the Create New Project panel from a set of UI signals and wires its inputs back into
 * them. use_new_project_form obtains the signals; text inputs store raw typed text, while the
 * platform buttons and the folder dialog set their own signals. new_project_panel reads all of
 * them on each render. The Create button carries a snapshot of the values read in that render to
 * on_create_project_click, which trims, checks and creates.
 */
#include "shell/new_project_form.hpp"

#include <array>

#include "platform/utf8.hpp"
#include "shell/constants.hpp"
#include "shell/new_project_creation.hpp"
#include "shell/project_slug.hpp"
#include "ui/hooks.hpp"

namespace kv::shell {

namespace fs = std::filesystem;

// The signals are obtained in a fixed order on every call; they start as a hidden form, empty
// texts, the iOS-and-Android platform, no folder and no error.
NewProjectForm use_new_project_form() {
    NewProjectForm form;
    form.show_new_form = ui::use_signal(false);
    form.new_app_name = ui::use_signal(std::string{});
    form.new_slug = ui::use_signal(std::string{});
    form.new_bundle_id = ui::use_signal(std::string{});
    form.new_platform = ui::use_signal(store::PlatformType::IosAndroid);
    form.parent_folder = ui::use_signal(std::optional<fs::path>{});
    form.form_error = ui::use_signal(std::optional<std::string>{});
    return form;
}

// The signal is taken by value so the coroutine keeps it across the await; a cancelled dialog sets
// nothing, so an earlier choice stays.
ui::Task<> choose_parent_folder(ui::Signal<std::optional<fs::path>> parent_folder) {
    const ui::FileDialog dialog{.title = std::string(CHOOSE_PARENT_DIALOG_TITLE)};
    auto picked = co_await ui::open_folder_dialog(dialog);
    if (picked) parent_folder.set(std::move(picked));
}

void on_new_platform_click(const ui::Signal<store::PlatformType>& new_platform, store::PlatformType type) {
    new_platform.set(type);
}

std::vector<ui::Node> new_project_platform_buttons(const ui::Signal<store::PlatformType>& new_platform) {
    // The order of the buttons, not of the enum.
    static constexpr std::array<store::PlatformType, 4> ORDER = {store::PlatformType::IosAndroid,
                                                                 store::PlatformType::Ios, store::PlatformType::Android,
                                                                 store::PlatformType::Desktop};
    // Read once per call, so exactly one of the four buttons is marked active.
    const store::PlatformType selected = new_platform.read();
    std::vector<ui::Node> buttons;
    buttons.reserve(ORDER.size());
    for (store::PlatformType type : ORDER) {
        buttons.push_back(ui::el("button")
                              .cls("platform-btn")
                              .cls_if("platform-btn-active", type == selected)
                              .add(std::string(store::platform_type_label(type)))
                              .on_click([new_platform, type] { on_new_platform_click(new_platform, type); }));
    }
    return buttons;
}

namespace {

ui::Node field(const std::string& label, ui::Node input, ui::Node hint = ui::none()) {
    return ui::el("div")
        .cls("build-config-field")
        .add(ui::el("label").cls("build-config-label").add(label), std::move(input), std::move(hint));
}

ui::Node hint(const std::string& text) { return ui::el("p").cls("settings-hint").add(text); }

// Stores the input's value verbatim, as typed.
ui::Handler store_as_typed(const ui::Signal<std::string>& target) {
    // No trimming here; check_new_project trims at creation, so the field shows exactly what was
    // typed.
    return [target](ui::Event& e) { target.set(e.value()); };
}

ui::Node text_input(std::string placeholder, std::string value, ui::Handler on_input) {
    return ui::el("input")
        .cls("text-input")
        .attr("placeholder", std::move(placeholder))
        .value(std::move(value))
        .on_input(std::move(on_input));
}

}  // namespace

ui::Node new_project_panel(const NewProjectForm& form, const ui::Callback<fs::path>& on_open) {
    NewProjectInputs inputs;
    inputs.app_name = form.new_app_name.read();
    inputs.slug = form.new_slug.read();
    inputs.bundle_id = form.new_bundle_id.read();
    inputs.platform = form.new_platform.read();
    inputs.parent_folder = form.parent_folder.read();
    // The slug and bundle fields show derived_slug and default_bundle_id as placeholders, the same
    // values check_new_project falls back to, so an empty field displays what it will become.
    inputs.derived_slug = derived_slug(inputs.app_name);
    inputs.default_bundle_id = default_bundle_id(effective_slug(inputs.slug, inputs.derived_slug));
    const std::optional<std::string>& error = form.form_error.read();

    const ui::Handler on_new_app_name_input = store_as_typed(form.new_app_name);
    const ui::Handler on_new_slug_input = store_as_typed(form.new_slug);
    const ui::Handler on_new_bundle_id_input = store_as_typed(form.new_bundle_id);
    auto on_choose_parent_click = [parent_folder = form.parent_folder] {
        ui::spawn(choose_parent_folder(parent_folder));
    };
    // Built before the fields: the handler takes the inputs with it.
    ui::Node create =
        ui::el("button").cls("btn btn-primary").add("\U0001F680  Create Project").on_click([inputs, form, on_open] {
            on_create_project_click(inputs, form, on_open);
        });
    // The chosen path goes through utf8_lossy so that a path which is not valid UTF-8 still
    // displays.
    ui::Node location =
        inputs.parent_folder
            ? ui::el("span").cls("folder-pick-path").add(platform::utf8_lossy(inputs.parent_folder->string()))
            : ui::el("span").cls("folder-pick-hint").add("No folder selected");

    // The message keeps its text until the next toggle or create, but once a
    // folder is chosen it no longer holds and is shown as secondary.
    const bool stale = error && *error == NO_PARENT_MESSAGE && inputs.parent_folder;
    const char* error_class = stale ? "new-project-error new-project-error-stale" : "new-project-error";

    // The error paragraph appears only when form_error holds a message.
    return ui::el("div")
        .cls("new-project-panel")
        .add(ui::el("h3").cls("new-project-title").add("Create New Project"),
             field("App Name", text_input("My App", inputs.app_name, on_new_app_name_input)),
             field("Project Slug", text_input(inputs.derived_slug, inputs.slug, on_new_slug_input),
                   hint("Lowercase identifier \u2014 leave blank to auto-derive from App Name")),
             field("Bundle ID", text_input(inputs.default_bundle_id, inputs.bundle_id, on_new_bundle_id_input),
                   hint("Leave blank for com.quendary.<slug>")),
             field("Platform",
                   ui::el("div").cls("platform-selector").children(new_project_platform_buttons(form.new_platform))),
             field("Location",
                   ui::el("div")
                       .cls("folder-pick-row")
                       .add(ui::el("button").cls("btn").add("Choose Folder\u2026").on_click(on_choose_parent_click),
                            std::move(location))),
             error ? ui::el("p").cls(error_class).add(*error) : ui::none(), std::move(create));
}

}  // namespace kv::shell
