/*
 * Runs AI screenshot generation from the click to the saved entries. start_ai_generation checks
 * the languages and the theme on the UI thread, puts the trimmed theme into the history and saves
 * the project, copies the settings into an AiRun and spawns run_ai_generation with a RunMark. The
 * run goes through each locale's sources in order; for each one it reads and decodes the source,
 * asks for a frame address, downloads the frame and composites it, awaiting every step on the
 * blocking pool. The first failure sets an error status and ends the task before finish_run, while
 * each success adds its preview to the project once and its entries to the list finish_run
 * receives.
 */
#include "generate/ai_generation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "generate/file_io.hpp"
#include "generate/image_decode.hpp"
#include "generate/image_service.hpp"
#include "generate/path_text.hpp"
#include "http/request_owner.hpp"
#include "platform/local_image_address.hpp"
#include "platform/utf8.hpp"
#include "store/project_file.hpp"

namespace kv::generate {
namespace {

// Why a source could not be used; a job that throws counts as a failed read.
struct SourceFailure {
    // With at_decoding false the file itself could not be read; run_ai_generation uses the flag to
    // choose between "read" and "decode" in its message.
    explicit SourceFailure(std::string message, bool at_decoding = false)
        : text(std::move(message)), decoding(at_decoding) {}
    std::string text;
    bool decoding;
};

// Read and decoded on the blocking pool, once per source.
std::expected<RgbaImage, SourceFailure> read_source(const std::filesystem::path& path) {
    // A read error and a decode error are kept apart here so the status can say which step failed.
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(SourceFailure(std::move(bytes.error())));
    auto image = decode_image(*bytes);
    if (!image) return std::unexpected(SourceFailure(std::move(image.error()), true));
    return std::move(*image);
}

// Stored addresses carry LOCAL_IMAGE_PREFIX in front of the percent-encoded path, so a substring
// search is used instead of equality: preview "a%20b.png" matches the address made from that
// prefix plus "a%20b.png".
bool already_listed(const std::vector<std::string>& urls, const std::string& preview) {
    return std::any_of(urls.begin(), urls.end(),
                       [&](const std::string& url) { return url.find(preview) != std::string::npos; });
}

}  // namespace

void start_ai_generation(const GenerationScreen& screen, const SettingsSignal& settings, std::string_view service_url,
                         GenerationJobs jobs) {
    // A null flag pointer skips this guard; a set flag makes a second click do nothing.
    if (screen.run_in_flight && *screen.run_in_flight) return;
    AiRun run;
    // Only the RunSnapshot base is filled from the snapshot; the theme is read from the project on
    // its own line.
    static_cast<RunSnapshot&>(run) = capture_run_snapshot(screen, std::move(jobs));
    run.theme = screen.project.peek().theme_prompt;

    // The language check runs before the theme check, so missing images are reported even when the
    // theme is empty.
    const auto missing = locales_without_images(run.locales, run.sources_by_locale);
    if (!missing.empty()) {
        screen.gen_status.set(GenerationStatus::error(missing_images_message(missing)));
        return;
    }
    // The trimmed text is used only for the check and the history; run.theme keeps the text as
    // stored.
    const std::string trimmed(platform::trim_white_space(run.theme));
    if (trimmed.empty()) {
        screen.gen_status.set(GenerationStatus::error(std::string(NO_THEME_MESSAGE)));
        return;
    }
    {
        // The history is saved before the key is known, because the empty-key check happens only
        // inside the run.
        auto write = screen.project.write();
        push_theme_history(write->theme_history, trimmed);
        store::save_project_state(screen.project_dir, *write);
    }
    {
        // The key is copied even when empty; run_ai_generation reports that after begin_run.
        const store::Settings& s = settings.peek();
        run.fal_key = s.fal_key;
        run.phone_style = s.phone_style;
        run.inference_steps = s.inference_steps;
    }
    run.service_url = std::string(service_url);
    // The mark is created only after every check has passed, so a rejected click returns without
    // one.
    RunMark mark(screen.run_in_flight);
    ui::spawn(run_ai_generation(std::move(run), std::move(mark)));
}

ui::Task<> run_ai_generation(AiRun run, [[maybe_unused]] RunMark mark) {
    begin_run(run, GenerationStatus::generating_ai());
    // This check comes after begin_run, so the error status replaces the generating status that
    // begin_run sets.
    if (run.fal_key.empty()) {
        run.gen_status.set(GenerationStatus::error(std::string(NO_KEY_MESSAGE)));
        co_return;
    }

    std::vector<store::OutputEntry> all_entries;
    // Stops every request of this run when the run is dropped with its screen.
    const http::RequestOwner requests;

    for (const std::string& locale : run.locales) {
        const auto sources_it = run.sources_by_locale.find(locale);
        // A locale without an entry in the map gets zero sources: only its header line is logged,
        // and it still counts in the final message.
        static const std::vector<std::filesystem::path> NO_SOURCES;
        const auto& sources = sources_it == run.sources_by_locale.end() ? NO_SOURCES : sources_it->second;
        const std::size_t n = sources.size();
        append_log_line(run.progress_log, fmt::format("\u2500\u2500\u2500 AI generating locale: {} ({} image(s)) "
                                                      "\u2500\u2500\u2500",
                                                      locale, n));
        // i is 1-based because it is shown in messages, passed to the prompt and stored as
        // job.index.
        for (std::size_t i = 1; i <= n; ++i) {
            const std::filesystem::path& source_path = sources[i - 1];
            append_log_line(run.progress_log, fmt::format("[{}] Reading image {}/{}: {}", locale, i, n,
                                                          last_component_text(source_path)));
            // The path is copied into the work so the blocking job does not depend on the loop's
            // reference.
            auto read = [source_path] { return read_source(source_path); };
            auto source = co_await ui::blocking(read);
            if (!source) {
                const char* what = source.error().decoding ? "decode" : "read";
                run.gen_status.set(GenerationStatus::error(
                    fmt::format("[{}] Failed to {} image {}: {}", locale, what, i, source.error().text)));
                co_return;
            }

            std::string prompt = build_generation_prompt(run.theme, run.phone_style, static_cast<std::uint32_t>(i),
                                                         static_cast<std::uint32_t>(n));
            append_log_line(run.progress_log, fmt::format("[{}] Generating frame {}/{} via FLUX\u2026", locale, i, n));
            auto ask = [key = run.fal_key, prompt = std::move(prompt), steps = run.inference_steps,
                        url = run.service_url, options = requests.options()] {
                return request_frame_url(key, prompt, AI_FRAME_WIDTH, AI_FRAME_HEIGHT, steps, url, options);
            };
            auto address = co_await ui::blocking(ask);
            if (!address) {
                run.gen_status.set(GenerationStatus::error(
                    fmt::format("[{}] Frame generation failed for screen {}: {}", locale, i, address.error())));
                co_return;
            }
            append_log_line(run.progress_log, fmt::format("Got frame {}", i));
            append_log_line(run.progress_log, fmt::format("[{}] Downloading frame {}\u2026", locale, i));

            auto fetch = [url = std::move(*address), options = requests.options()] {
                return download_frame_bytes(url, options);
            };
            auto frame = co_await ui::blocking(fetch);
            if (!frame) {
                run.gen_status.set(GenerationStatus::error(
                    fmt::format("[{}] Download failed for frame {}: {}", locale, i, frame.error())));
                co_return;
            }

            // The status shows compositing only while this job runs and returns to generating_ai
            // once its result has been accepted.
            run.gen_status.set(GenerationStatus::compositing());
            append_log_line(run.progress_log, fmt::format("[{}] Compositing screenshot {}\u2026", locale, i));
            AiCompositeJob job;
            job.frame_bytes = std::move(*frame);
            job.locale = locale;
            job.source = std::move(*source);
            job.screenshots_dir = run.screenshots_dir;
            job.android_dir = run.android_dir;
            job.project_dir = run.project_dir;
            job.ios_flags = run.ios_flags;
            job.android_flags = run.android_flags;
            job.index = i;
            job.count = n;
            // The job is moved into the work together with a fresh id; run_job turns the
            // composite's result into a JobOutcome.
            auto work = [composite = run.jobs.composite_ai, job = std::move(job), id = next_job_id()] {
                return run_job(composite, job, id);
            };
            JobOutcome outcome = co_await ui::blocking(work);
            // A null output ends the run here without calling finish_run.
            ComposeOutput* result = accepted_output(run, outcome);
            if (!result) co_return;
            // A preview exists only when the 6.7-inch size was exported; the project lock is held
            // only for this check and push.
            if (const std::optional<std::string>& preview = result->preview; preview) {
                auto write = run.project.write();
                if (!already_listed(write->generated_urls, *preview)) {
                    write->generated_urls.push_back(fmt::format("{}{}", platform::LOCAL_IMAGE_PREFIX, *preview));
                }
            }
            all_entries.insert(all_entries.end(), std::make_move_iterator(result->entries.begin()),
                               std::make_move_iterator(result->entries.end()));
            run.gen_status.set(GenerationStatus::generating_ai());
        }
    }

    // The count is of locales, including any that had no sources.
    finish_run(run, std::move(all_entries),
               fmt::format("Done! AI screenshots generated for {} locale(s).", run.locales.size()));
}

}  // namespace kv::generate
