#pragma once

// What the two generation runs share: the project screen's signals they
// write, the checks before a start, and the wrapper that tells a job that
// threw from a job that failed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "generate/ai_composite.hpp"
#include "generate/compose_result.hpp"
#include "generate/generation_status.hpp"
#include "generate/manual_compose.hpp"
#include "generate/output_tab.hpp"
#include "generate/rgba_image.hpp"
#include "store/project_state.hpp"
#include "store/settings.hpp"
#include "ui/signal.hpp"

namespace kv::generate {

using ProjectSignal = ui::Signal<store::ProjectState>;
using SettingsSignal = ui::Signal<store::Settings>;
using SourcesByLocale = store::LocaleSources;
using TextsByLocale = store::LocaleTexts;

// The blocking jobs a run hands to the pool; tests and benchmarks put their
// own in place of the real ones.
struct GenerationJobs {
    std::function<ComposeResult(const ManualComposeJob&)> compose_manual = compose_manual_screenshot;
    std::function<ComposeResult(const AiCompositeJob&)> composite_ai = composite_ai_frame;
};

// What the project screen hands to both start handlers: its signal handles,
// its folders, and the one flag of its runs. Both buttons of one screen share
// run_in_flight, so a click that arrives before the disabled buttons have
// rendered starts nothing while a run of that screen goes on.
struct GenerationScreen {
    ProjectSignal project;
    ui::Signal<GenerationStatus> gen_status;
    ui::Signal<ProgressLog> progress_log;
    ui::Signal<OutputTab> output_tab;
    std::filesystem::path screenshots_dir;
    std::filesystem::path project_dir;
    std::shared_ptr<bool> run_in_flight = std::make_shared<bool>(false);

    bool operator==(const GenerationScreen&) const = default;
};

// <project>/fastlane/screenshots/ios; forming it creates nothing.
std::filesystem::path screenshots_dir_of(const std::filesystem::path& project_dir);
// Where a run writes the Android files: <project>/output.
std::filesystem::path android_dir_of(const std::filesystem::path& project_dir);

// Marks the screen's run as going while it lives; moved into the run's frame,
// so the mark goes when the run ends or its screen drops it.
class RunMark {
public:
    explicit RunMark(std::shared_ptr<bool> flag) : flag_(std::move(flag)) {
        if (flag_) *flag_ = true;
    }
    RunMark(RunMark&& other) noexcept = default;
    RunMark& operator=(RunMark&&) = delete;
    RunMark(const RunMark&) = delete;
    RunMark& operator=(const RunMark&) = delete;
    ~RunMark() {
        if (flag_) *flag_ = false;
    }

private:
    std::shared_ptr<bool> flag_;
};

// What both runs use, copied from the screen and its project at the click.
struct RunSnapshot {
    std::vector<std::string> locales;
    SourcesByLocale sources_by_locale;
    // The size flags to export: as stored, or none at all for a switched-off
    // platform, so no size of it is written.
    std::vector<bool> ios_flags;
    std::vector<bool> android_flags;
    // Kept as paths, not converted to text: a folder name that is not valid
    // UTF-8 must still lead to this project's folder.
    std::filesystem::path screenshots_dir;
    std::filesystem::path android_dir;
    std::filesystem::path project_dir;
    ProjectSignal project;
    ui::Signal<GenerationStatus> gen_status;
    ui::Signal<ProgressLog> progress_log;
    ui::Signal<OutputTab> output_tab;
    GenerationJobs jobs;
};

RunSnapshot capture_run_snapshot(const GenerationScreen& screen, GenerationJobs jobs);

// The languages that cannot be generated (no entry, or an empty list), in
// list order; a language listed twice is reported twice.
std::vector<std::string> locales_without_images(const std::vector<std::string>& locales,
                                                const SourcesByLocale& sources_by_locale);
// "No images for locale(s): a, b. Add images in each language tab."
std::string missing_images_message(const std::vector<std::string>& missing);

// sources_for_locale / texts_for_locale of the project for each listed language.
SourcesByLocale map_sources_by_locale(const std::vector<std::string>& locales, const ProjectSignal& project);
TextsByLocale map_texts_by_locale(const std::vector<std::string>& locales, const ProjectSignal& project);

// The two background colours of a manual run: the primary colour (#3B82F6
// when it does not parse) and the secondary one, or the first lightened when
// the secondary text is empty or does not parse.
Rgba first_background(std::string_view primary_color);
Rgba second_background(std::string_view secondary_color, Rgba first);
// Each of R, G, B becomes floor(c * 0.7 + 76.5) in 32-bit floating point.
Rgba lighten(Rgba colour);

// The history with every entry equal to theme removed, theme in front, at
// most 20 entries.
void push_theme_history(std::vector<std::string>& history, const std::string& theme);

// Why a blocking job ended without a result: "task {id} panicked with message
// \"...\"" or "task {id} panicked".
struct JobPanic {
    explicit JobPanic(std::string description) : text(std::move(description)) {}
    std::string text;
};
using JobOutcome = std::expected<ComposeResult, JobPanic>;

// A number for each job handed to the pool, for the panic texts.
std::uint64_t next_job_id();
// The message in quotes with the escapes of a debug-printed string.
std::string quoted_panic_message(std::string_view message);

// The panic of job `id` from the exception now being handled.
JobPanic current_panic(std::uint64_t id);

// Runs compose(job) on the calling thread and turns anything it throws into
// a JobPanic.
template <class Job>
JobOutcome run_job(const std::function<ComposeResult(const Job&)>& compose, const Job& job, std::uint64_t id) {
    try {
        return compose(job);
    } catch (...) {
        return std::unexpected(current_panic(id));
    }
}

// The start of a run: its status, an empty log on show, no outputs of an earlier run.
void begin_run(const RunSnapshot& run, GenerationStatus status);
// A job's outcome: a panic or an error becomes the status and gives nothing;
// otherwise every file written is logged as saved.
ComposeOutput* accepted_output(const RunSnapshot& run, JobOutcome& outcome);
// The end of a run: its files saved with the project, `done_line` logged and
// the generated images on show.
void finish_run(const RunSnapshot& run, std::vector<store::OutputEntry> entries, std::string done_line);

}  // namespace kv::generate
