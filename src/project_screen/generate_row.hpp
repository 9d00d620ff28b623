#pragma once

// The two generate buttons and the error card. Both are rendered by
// ProjectView itself (not as components of their own), so the runs the
// buttons start are tasks of the screen.

#include <cstdint>
#include <string>

#include "generate/generation_run.hpp"
#include "project_screen/screen_state.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

struct GenerateRowInputs {
    generate::GenerationScreen screen;
    SettingsSignal settings;
    std::string service_url;  // the image service's base address
    generate::GenerationJobs jobs;
    // Moved on whenever a run starts, so regenerated previews load afresh.
    ui::Signal<std::uint64_t> preview_version;
};

// The AI button, then the manual one; both disabled while a run is going,
// the spinner on the button of the running kind.
ui::Node generate_row(const GenerationStatus& status, const GenerateRowInputs& inputs);

// "⚠ {message}" with Dismiss, only while the status is an error.
ui::Node error_card(const GenerationStatus& status, const ui::Signal<GenerationStatus>& gen_status);

}  // namespace kv::project_screen
