#pragma once

// The manual path from the button to the saved project: the click handler
// takes a snapshot of the project, checks that every language has images and
// starts the run as a UI task of the screen; the run composes one image at a
// time on the blocking pool and reports through the screen's signals.

#include <string>
#include <vector>

#include "generate/generation_run.hpp"
#include "ui/task.hpp"

namespace kv::generate {

// Everything a manual run uses, copied at the click.
struct ManualRun : RunSnapshot {
    std::string primary_color;
    std::string secondary_color;
    TextsByLocale texts_by_locale;
};

// The snapshot of the project that a click of the manual button takes.
ManualRun capture_manual_run(const GenerationScreen& screen, GenerationJobs jobs = {});

// The click handler, on the UI thread: ignored while a run of this screen is
// going; a language without images sets the error and starts nothing;
// otherwise the run starts as a task of the component handling the click.
void start_manual_generation(const GenerationScreen& screen, GenerationJobs jobs = {});

// The run itself. It holds `mark` until it ends.
ui::Task<> run_manual_generation(ManualRun run, RunMark mark);

}  // namespace kv::generate
