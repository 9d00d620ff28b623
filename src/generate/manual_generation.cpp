#include "generate/manual_generation.hpp"

#include <fmt/format.h>

#include <utility>

#include "generate/export_targets.hpp"
#include "platform/local_image_address.hpp"
#include "store/project_file.hpp"

namespace kv::generate {
ManualRun capture_manual_run(const GenerationScreen& screen, GenerationJobs jobs) {
    ManualRun run;
    const store::ProjectState& state = screen.project.peek();
    run.primary_color = state.primary_color;
    run.secondary_color = state.secondary_color;
    run.locales = state.locales;
    run.sources_by_locale = map_sources_by_locale(run.locales, screen.project);
    run.texts_by_locale = map_texts_by_locale(run.locales, screen.project);
    run.ios_flags = state.ios_targets;
    run.android_flags = state.android_targets;
    run.export_ios = state.export_ios;
    run.export_android = state.export_android;
    // Kept as paths, not converted to text: a folder name that is not valid
    // UTF-8 must still lead to this project's folder.
    run.screenshots_dir = screen.screenshots_dir;
    run.android_dir = android_dir_of(screen.project_dir);
    run.project_dir = screen.project_dir;
    run.project = screen.project;
    run.gen_status = screen.gen_status;
    run.progress_log = screen.progress_log;
    run.output_tab = screen.output_tab;
    run.jobs = std::move(jobs);
    return run;
}

void start_manual_generation(const GenerationScreen& screen, GenerationJobs jobs) {
    if (screen.run_in_flight && *screen.run_in_flight) return;
    ManualRun run = capture_manual_run(screen, std::move(jobs));
    const auto missing = locales_without_images(run.locales, run.sources_by_locale);
    if (!missing.empty()) {
        screen.gen_status.set(GenerationStatus::error(missing_images_message(missing)));
        return;
    }
    RunMark mark(screen.run_in_flight);
    ui::spawn(run_manual_generation(std::move(run), std::move(mark)));
}

ui::Task<> run_manual_generation(ManualRun run, [[maybe_unused]] RunMark mark) {
    run.gen_status.set(GenerationStatus::generating_manual());
    run.progress_log.write()->clear();
    run.output_tab.set(OutputTab::Progress);
    run.project.update([](store::ProjectState& s) {
        s.generated_urls.clear();
        s.output_paths.clear();
    });

    const Rgba first = first_background(run.primary_color);
    const Rgba second = second_background(run.secondary_color, first);
    const std::vector<bool> ios_flags = flags_for(run.export_ios, run.ios_flags, IOS_EXPORT_TARGETS.size());
    const std::vector<bool> android_flags =
        flags_for(run.export_android, run.android_flags, ANDROID_EXPORT_TARGETS.size());
    std::vector<store::OutputEntry> all_entries;

    for (const std::string& locale : run.locales) {
        const auto sources_it = run.sources_by_locale.find(locale);
        const auto texts_it = run.texts_by_locale.find(locale);
        static const std::vector<std::filesystem::path> NO_SOURCES;
        static const std::vector<store::ScreenshotText> NO_TEXTS;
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
            if (i <= texts.size()) {
                job.title = texts[i - 1].title;
                job.subtitle = texts[i - 1].subtitle;
            }
            job.locale = locale;
            job.screenshots_dir = run.screenshots_dir;
            job.android_dir = run.android_dir;
            job.ios_flags = ios_flags;
            job.android_flags = android_flags;
            job.index = i;
            job.count = n;
            job.background = i % 2 == 1 ? first : second;

            auto work = [compose = run.jobs.compose_manual, job = std::move(job), id = next_job_id()] {
                return run_job(compose, job, id);
            };
            JobOutcome outcome = co_await ui::blocking(work);
            if (!outcome) {
                run.gen_status.set(
                    GenerationStatus::error(fmt::format("{}{}", THREAD_PANIC_PREFIX, outcome.error().text)));
                co_return;
            }
            ComposeResult& result = *outcome;
            if (!result) {
                run.gen_status.set(GenerationStatus::error(std::move(result.error())));
                co_return;
            }
            for (const store::OutputEntry& entry : result->entries) {
                append_log_line(run.progress_log, fmt::format("Saved: {}", entry.label));
            }
            if (const std::optional<std::string>& preview = result->preview; preview) {
                run.project.write()->generated_urls.push_back(
                    fmt::format("{}{}", platform::LOCAL_IMAGE_PREFIX, *preview));
            }
            all_entries.insert(all_entries.end(), std::make_move_iterator(result->entries.begin()),
                               std::make_move_iterator(result->entries.end()));
        }
    }

    {
        auto write = run.project.write();
        write->output_paths = std::move(all_entries);
        store::save_project_state(run.project_dir, *write);
    }
    append_log_line(run.progress_log,
                    fmt::format("Done! Manual screenshots generated for {} locale(s).", run.locales.size()));
    run.gen_status.set(GenerationStatus::done());
    run.output_tab.set(OutputTab::GeneratedImages);
}

}  // namespace kv::generate
