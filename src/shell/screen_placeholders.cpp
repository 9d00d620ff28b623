/*
 * Renders the opened project as a header row holding a back button, which calls on_back, and the
 * folder's path as the title.
 */
#include "shell/screen_placeholders.hpp"

#include "shell/screen_props.hpp"

namespace kv::shell {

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
