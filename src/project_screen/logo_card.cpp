/*
 * Lets the user pick a logo image, copies it into the project's assets folder on the blocking
 * pool, stores the resulting path in the project record and renders the logo's preview. LogoBody
 * reads logo_path and a preview_version signal of its own, and rebuilds the body only when that
 * pair changes. The body's choose button spawns choose_logo, which moves the version on after each
 * successful copy. Both choose_logo and the remove button change the record through ProjectEditor,
 * which saves it.
 */
#include "project_screen/logo_card.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "platform/local_image_address.hpp"
#include "platform/utf8.hpp"
#include "project_screen/cached_node.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/logo_copy.hpp"
#include "ui/hooks.hpp"

namespace kv::project_screen {

namespace fs = std::filesystem;

std::string logo_preview_address(const fs::path& logo, std::uint64_t version) {
    std::string address = platform::local_image_address(logo);
    // Version 0 means no copy has been made yet on this screen, so the address stays bare; version
    // 2 appends "?v=2".
    if (version != 0) address += fmt::format("?v={}", version);
    return address;
}

ui::Task<> choose_logo(fs::path project_dir, ProjectSignal project, ui::Signal<std::uint64_t> preview_version) {
    ui::FileDialog dialog{.title = std::string(LOGO_DIALOG_TITLE), .filters = {}};
    dialog.filters.push_back({std::string(IMAGES_FILTER_NAME), {IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end()}});
    auto picked = co_await ui::open_file_dialog(dialog);
    if (!picked) co_return;
    fs::path logo = *picked;
    // With no copy target the copy is skipped, and the chosen path itself is stored below.
    if (logo_copy_target(project_dir, *picked)) {
        auto make_folder = [project_dir] { make_assets_folder(project_dir); };
        auto made = co_await ui::blocking(make_folder);
        (void)made;  // a folder that could not be made fails the copy
        // The chosen path is captured by value because the copy runs on the blocking pool after
        // this frame has suspended.
        auto copy = [from = *picked, project_dir] { return copy_logo(from, project_dir); };
        auto copied = co_await ui::blocking(copy);
        // On a failed copy, logo stays the chosen file and the version is unchanged.
        if (copied) {
            logo = std::move(*copied);
            // Each successful copy adds one, e.g. 1 to 2, which also changes the cache key
            // LogoBody builds with.
            preview_version.set(preview_version.peek() + 1);
        }
    }
    // Reached on every path but a cancelled dialog, so each choice writes and saves the record
    // once.
    const ProjectEditor editor{project, project_dir};
    editor.edit([&logo](store::ProjectState& s) { s.logo_path = logo; });
}

namespace {
ui::Node logo_body(const ProjectEditor& editor, const ui::Signal<std::uint64_t>& preview_version,
                   const std::optional<fs::path>& logo, std::uint64_t version);
}  // namespace

ui::Node LogoBody(const CardProps& props) {
    auto preview_version = ui::use_signal(std::uint64_t{0});
    const ProjectEditor& editor = props.editor;
    const auto& logo = editor.project.read().logo_path;
    const std::uint64_t version = preview_version.read();
    return use_cached_node(std::pair(logo, version), [&] { return logo_body(editor, preview_version, logo, version); });
}

namespace {

ui::Node logo_body(const ProjectEditor& editor, const ui::Signal<std::uint64_t>& preview_version,
                   const std::optional<fs::path>& logo, std::uint64_t version) {
    ui::Node preview = ui::none();
    if (logo) {
        const std::string path_text = platform::utf8_lossy(logo->native());
        preview = ui::el("div")
                      .cls("logo-preview")
                      .add(ui::el("img")
                               .cls("logo-thumb")
                               .attr("src", logo_preview_address(*logo, version))
                               .attr("alt", std::string(LOGO_ALT)),
                           ui::el("div")
                               .cls("logo-info")
                               .add(ui::el("span").cls("logo-path").attr("title", path_text).add(path_text),
                                    ui::el("button")
                                        .cls("btn-remove")
                                        .attr("title", std::string(REMOVE_LOGO_TITLE))
                                        .add(REMOVE_TEXT)
                                        .on_click([editor] {
                                            // Only logo_path is cleared and saved; the copied file
                                            // in assets stays on disk.
                                            editor.edit([](store::ProjectState& s) { s.logo_path.reset(); });
                                        })));
    }
    return ui::fragment({
        ui::el("p").cls("hint card-hint").add(LOGO_HINT),
        ui::el("div")
            .cls("logo-upload-row")
            .add(ui::el("button").cls("btn").add(CHOOSE_LOGO_TEXT).on_click([editor, preview_version] {
                // Spawned rather than awaited, so the click handler returns at once while the
                // dialog and the copy go on as a task.
                ui::spawn(choose_logo(editor.project_dir, editor.project, preview_version));
            }),
                 std::move(preview)),
    });
}

}  // namespace

}  // namespace kv::project_screen
