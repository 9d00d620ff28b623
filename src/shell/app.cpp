/*
 * Builds the page's root: App loads the settings once and offers them, with the save function, as
 * context. It then switches between the picker and the open project on a signal holding the
 * current path. Opening goes through on_project_opened, which records and saves the folder before
 * setting the path; closing clears it. AppRoot must provide the AppEnv before App reads it from
 * context.
 */
#include "shell/app.hpp"

#include "shell/constants.hpp"
#include "shell/recent_projects.hpp"
#include "shell/serve_local_image.hpp"
#include "ui/hooks.hpp"

#ifndef KV_MAIN_CSS_NAME
#error "KV_MAIN_CSS_NAME comes from the build"
#endif

namespace kv::shell {

// KV_MAIN_CSS_NAME is a string literal from the build, joined to "/" by literal concatenation; the
// desktop window serves the stylesheet under this same address.
std::string main_css_address() { return "/" KV_MAIN_CSS_NAME; }

void on_project_opened(const SettingsSignal& settings, const ProjectSignal& current_project,
                       const std::function<void(const store::Settings&)>& save, const std::filesystem::path& path) {
    {
        auto write = settings.write();
        push_recent_project(write->recent_projects, path);
        // Saved while the write is held; a failed save still opens the project.
        if (save) save(*write);
    }
    // The path is set only after the settings write scope ends, so the write is released before
    // the screen switches.
    current_project.set(path);
}

void close_project(const ProjectSignal& current_project) { current_project.set(std::nullopt); }

ui::Node AppRoot(const AppEnv& env) {
    ui::provide_context(env);
    return ui::component(App);
}

ui::Node App() {
    const AppEnv env = ui::use_context<AppEnv>();
    auto settings = ui::use_signal([&] { return env.load_settings ? env.load_settings() : store::default_settings(); });
    ui::provide_context(settings);
    ui::provide_context(SettingsFile{env.save_settings, env.settings_path});
    auto current_project = ui::use_signal(std::optional<std::filesystem::path>{});
    // Kept in a hook so the handler is registered once rather than on each render; with no host
    // nothing is registered.
    ui::use_hook([&] {
        if (AssetHost* host = env.host) {
            host->register_asset_handler(std::string(LOCAL_IMAGE_SCHEME_NAME),
                                         [host](const std::string& uri, AssetResponder responder) {
                                             serve_local_image(*host, uri, std::move(responder));
                                         });
        }
        return true;
    });
    // Kept in hooks so the screens get the same handlers on every render.
    auto& open = ui::use_hook([&] {
        return ui::Callback<std::filesystem::path>(
            [settings, current_project, save = env.save_settings](const std::filesystem::path& path) {
                on_project_opened(settings, current_project, save, path);
            });
    });
    auto& back = ui::use_hook([&] { return ui::Callback<>([current_project] { close_project(current_project); }); });

    const auto& project = current_project.read();
    ui::Node screen = project ? ui::component(env.project, ProjectViewProps{*project, back})
                              : ui::component(env.picker, ProjectPickerProps{open});
    return ui::fragment({ui::el("link").attr("rel", "stylesheet").attr("href", main_css_address()), std::move(screen)});
}

}  // namespace kv::shell
