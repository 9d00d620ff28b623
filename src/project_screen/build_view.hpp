#pragma once

#include "project_screen/screen_state.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The "🔨 Build" tab: the status row, the three build buttons and the build
// output, all from the screen's build_status, build_log, output_tab, project,
// settings and project_dir.
//
// A function of the output panel, not a component: a build button's task
// belongs to the component that renders the button, and the panel lives as
// long as the screen while this view goes with every change of tab. It calls
// no hook (it is rendered only while its tab is shown); the output box that
// keeps its rows with ui::use_append_rows is a component of its own inside it.
ui::Node build_view(const ScreenSignals& screen);

// The content of the "build-status-row": Ready, the running script with a
// spinner, its success, or "✕ " and the message.
ui::Node build_status_view(const BuildStatus& status);

}  // namespace kv::project_screen
