#pragma once

#include "project_screen/screen_state.hpp"
#include "release/store_endpoints.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The "🚀 Publish" tab: the two uploads with their status rows, buttons and
// logs, all from the screen's asc_status, asc_log, gplay_status, gplay_log,
// output_tab, project, settings and project_dir.
//
// A function of the output panel, not a component: an upload button's task
// belongs to the component that renders the button, and the panel lives as
// long as the screen while this view goes with every change of tab. It calls
// no hook (it is rendered only while its tab is shown); a log box that keeps
// its rows with ui::use_append_rows is a component of its own inside it.
ui::Node publish_view(const ScreenSignals& screen);

// Where the uploads go. An ancestor may offer its own (a test's fakes on
// 127.0.0.1 with their certificate); without one the stores' published
// addresses are used.
struct StoreServices {
    release::StoreEndpoints endpoints;
};

// The content of one "publish-status-row": Ready, Uploading with a spinner,
// Uploaded, or "✕ " and the message.
ui::Node publish_status_view(const PublishStatus& status);

}  // namespace kv::project_screen
