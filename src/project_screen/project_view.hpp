#pragma once

// The screen of one open project folder. App mounts it while a project is
// open and drops it, with its signals and every task it started, when the
// user goes back. Tasks a dropped screen leaves on the blocking pool finish
// there and their results are discarded.

#include <functional>
#include <string>

#include "generate/fal_client.hpp"
#include "generate/generation_run.hpp"
#include "project_screen/screen_state.hpp"
#include "shell/screen_props.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// What the generate buttons run against. An ancestor may offer its own (a
// test's image service on 127.0.0.1, its own jobs); without one the real
// service and jobs are used.
struct GenerationServices {
    std::string image_service_url = std::string(generate::FAL_BASE_URL);
    generate::GenerationJobs jobs;
};

// Offered by an ancestor that wants the screen's signals (a benchmark or a
// test host driving them directly); told once, at the first render.
struct ScreenObserver {
    std::function<void(const ScreenSignals&)> on_mount;
};

ui::Node ProjectView(const shell::ProjectViewProps& props);

}  // namespace kv::project_screen
