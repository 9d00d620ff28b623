#pragma once

// The AI path from the button to the saved project: the click handler checks
// the languages and the theme, puts the theme in front of the history and
// saves, takes a snapshot and starts the run as a UI task of the screen. For
// each source the run reads and decodes it, asks the image service for a
// frame, downloads it and has the frame composited and exported, one image
// at a time; every step but the bookkeeping runs on the blocking pool.

#include <cstdint>
#include <string>
#include <string_view>

#include "generate/fal_client.hpp"
#include "generate/generation_run.hpp"
#include "ui/task.hpp"

namespace kv::generate {

// Everything an AI run uses, copied at the click.
struct AiRun : RunSnapshot {
    std::string theme;  // as stored, blanks around it included
    std::string fal_key;
    std::string phone_style;
    std::uint32_t inference_steps = 0;
    std::string service_url;  // the image service's base address
};

// The click handler, on the UI thread: ignored while a run of this screen is
// going; then the language check, the theme check, the history update with
// its save, and the run as a task of the component handling the click.
void start_ai_generation(const GenerationScreen& screen, const SettingsSignal& settings,
                         std::string_view service_url = FAL_BASE_URL, GenerationJobs jobs = {});

// The run itself. It holds `mark` until it ends.
ui::Task<> run_ai_generation(AiRun run, RunMark mark);

}  // namespace kv::generate
