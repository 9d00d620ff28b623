/*
 * Builds and runs a manual generation from a click on the generation screen. A click copies the
 * project into a ManualRun, refuses to start if any language lacks source images, and hands the
 * run to a UI task together with the RunMark. The task walks the languages in order and, within
 * each, composes the images one by one on the blocking pool. Each image's preview URL and output
 * entries are collected, and finish_run receives all the entries once every language is done.
 */
#include "generate/manual_generation.hpp"

#include <fmt/format.h>

#include <utility>

#include "platform/local_image_address.hpp"

namespace kv::generate {

ManualRun capture_manual_run(const GenerationScreen& screen, GenerationJobs jobs) {
    ManualRun run;
    // Assigns through the RunSnapshot base so that the shared snapshot fills in the inherited
    // fields; only the manual-only fields are set after it.
    static_cast<RunSnapshot&>(run) = capture_run_snapshot(screen, std::move(jobs));
    const store::ProjectState& state = screen.project.peek();
    run.primary_color = state.primary_color;
    run.secondary_color = state.secondary_color;
    run.texts_by_locale = map_texts_by_locale(run.locales, screen.project);
    return run;
}

void start_manual_generation(const GenerationScreen& screen, GenerationJobs jobs) {
    // A null run_in_flight never blocks a click; only a flag that points at true does.
    if (screen.run_in_flight && *screen.run_in_flight) return;
    ManualRun run = capture_manual_run(screen, std::move(jobs));
    const auto missing = locales_without_images(run.locales, run.sources_by_locale);
    if (!missing.empty()) {
        screen.gen_status.set(GenerationStatus::error(missing_images_message(missing)));
        return;
    }
    // The mark is made only after the image check passes, so a refused click never creates one; it
    // moves into the task and lives as long as the run.
    RunMark mark(screen.run_in_flight);
    ui::spawn(run_manual_generation(std::move(run), std::move(mark)));
}

ui::Task<> run_manual_generation(ManualRun run, [[maybe_unused]] RunMark mark) {
    begin_run(run, GenerationStatus::generating_manual());
    const Rgba first = first_background(run.primary_color);
    const Rgba second = second_background(run.secondary_color, first);
    std::vector<store::OutputEntry> all_entries;

    for (const std::string& locale : run.locales) {
        const auto sources_it = run.sources_by_locale.find(locale);
        const auto texts_it = run.texts_by_locale.find(locale);
        static const std::vector<std::filesystem::path> NO_SOURCES;
        static const std::vector<store::ScreenshotText> NO_TEXTS;
        // A language missing from either map falls back to an empty list: with no sources it logs
        // zero images and composes nothing, and with no texts every caption is empty.
        const auto& sources = sources_it == run.sources_by_locale.end() ? NO_SOURCES : sources_it->second;
        const auto& texts = texts_it == run.texts_by_locale.end() ? NO_TEXTS : texts_it->second;
        const std::size_t n = sources.size();
        append_log_line(
            run.progress_log,
            fmt::format("\u2500\u2500\u2500 Generating locale: {} ({} image(s)) \u2500\u2500\u2500", locale, n));
        for (std::size_t i = 1; i <= n; ++i) {
            append_log_line(run.progress_log, fmt::format("[{}] Processing image {}/{}\u2026", locale, i, n));
            ManualComposeJob job;
            job.source_path = sources[i - 1];
            // When there are more images than texts, the extra images get an empty title and
            // subtitle.
            if (i <= texts.size()) {
                job.title = texts[i - 1].title;
                job.subtitle = texts[i - 1].subtitle;
            }
            job.locale = locale;
            job.screenshots_dir = run.screenshots_dir;
            job.android_dir = run.android_dir;
            job.project_dir = run.project_dir;
            job.ios_flags = run.ios_flags;
            job.android_flags = run.android_flags;
            job.index = i;
            job.count = n;
            // Backgrounds alternate by the 1-based index, so images 1, 3 and 5 use `first` and
            // images 2 and 4 use `second`.
            job.background = i % 2 == 1 ? first : second;

            auto work = [compose = run.jobs.compose_manual, job = std::move(job), id = next_job_id()] {
                return run_job(compose, job, id);
            };
            // Awaiting here means the next image is only built after this one returns, so images
            // never compose at the same time.
            JobOutcome outcome = co_await ui::blocking(work);
            ComposeOutput* result = accepted_output(run, outcome);
            // A null result ends the whole run at once: finish_run is never reached and the
            // entries gathered so far are dropped.
            if (!result) co_return;
            if (const std::optional<std::string>& preview = result->preview; preview) {
                run.project.write()->generated_urls.push_back(
                    fmt::format("{}{}", platform::LOCAL_IMAGE_PREFIX, *preview));
            }
            all_entries.insert(all_entries.end(), std::make_move_iterator(result->entries.begin()),
                               std::make_move_iterator(result->entries.end()));
        }
    }

    // The message counts every language, including those with zero images.
    finish_run(run, std::move(all_entries),
               fmt::format("Done! Manual screenshots generated for {} locale(s).", run.locales.size()));
}

}  // namespace kv::generate
