#include "shell/screen_placeholders.hpp"

#include "shell/app.hpp"
#include "ui/hooks.hpp"

namespace kv::shell {

ui::Node PickerPlaceholder(const ProjectPickerProps& props) {
    auto settings = ui::use_context<SettingsSignal>();
    auto folder = ui::use_signal(std::string{});
    auto on_open = props.on_open;
    const auto& recent = settings.read().recent_projects;
    const std::string& typed = folder.read();
    return ui::el("div")
        .cls("picker-screen")
        .add(ui::el("div")
                 .cls("picker-inner")
                 .add(ui::el("h1").cls("picker-logo").add("Korvalinth"),
                      ui::el("div").cls("card").add(
                          ui::el("h2").add("Open a project"),
                          ui::el("input")
                              .cls("text-input path-input")
                              .attr("type", "text")
                              .attr("placeholder", "/path/to/project")
                              .value(typed)
                              .on_input([folder](ui::Event& e) { folder.set(e.value()); }),
                          ui::el("button")
                              .cls("btn btn-primary picker-open-btn")
                              .disabled(typed.empty())
                              .add("Open Project")
                              .on_click([on_open, folder] { on_open(std::filesystem::path(folder.peek())); })),
                      ui::el("div").cls("card").add(
                          ui::el("h2").add("Recent projects"),
                          recent.empty()
                              ? ui::el("p").cls("muted").add("No recent projects")
                              : ui::el("ul").cls("picker-recents").children(recent, [on_open](const auto& path) {
                                    return ui::el("li")
                                        .key(path.string())
                                        .add(ui::el("button")
                                                 .cls("picker-recent-item")
                                                 .add(ui::el("span").cls("picker-recent-path").add(path.string()))
                                                 .on_click([on_open, path] { on_open(path); }));
                                }))));
}

ui::Node ProjectPlaceholder(const ProjectViewProps& props) {
    auto on_back = props.on_back;
    return ui::el("div")
        .cls("app-container")
        .add(ui::el("div")
                 .cls("header-row")
                 .add(ui::el("div")
                          .cls("header-left")
                          .add(ui::el("button").cls("btn btn-back").add("\u2039").on_click([on_back] { on_back(); }),
                               ui::el("h1").cls("project-title").add(props.project_dir.string()))));
}

}  // namespace kv::shell
