/*
 * Gathers what the generation runs share: folder paths, a snapshot of the project screen taken at
 * the click, per-language source and text maps, background colours, theme history and job
 * numbering. A run takes its snapshot with capture_run_snapshot and resets the screen with
 * begin_run. It passes each job's outcome through accepted_output and ends with finish_run, which
 * stores and saves the output entries. Jobs that throw become JobPanic texts through
 * current_panic, which quotes the exception message with quoted_panic_message.
 */
#include "generate/generation_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

#include "generate/constants.hpp"
#include "generate/export_targets.hpp"
#include "generate/hex_color.hpp"
#include "platform/utf8.hpp"
#include "store/project_file.hpp"
#include "store/project_load.hpp"

namespace kv::generate {
namespace {

std::uint8_t lighten_channel(std::uint8_t c) {
    // The clamp keeps the value inside 0..255 before the truncating cast. With factors 0.7 and
    // 76.5, a channel of 100 gives 146.5 and then 146.
    const float v = std::clamp(static_cast<float>(c) * LIGHTEN_KEEP + LIGHTEN_ADD, 0.0f, 255.0f);
    return static_cast<std::uint8_t>(v);
}

std::vector<bool> flags_for(bool export_on, const std::vector<bool>& flags, std::size_t rows) {
    // A switched-off platform gets all false, one entry per export target, so none of its sizes is
    // written even if some were ticked.
    return export_on ? flags : std::vector<bool>(rows, false);
}

}  // namespace

std::filesystem::path screenshots_dir_of(const std::filesystem::path& project_dir) {
    return project_dir / "fastlane" / "screenshots" / "ios";
}

std::filesystem::path android_dir_of(const std::filesystem::path& project_dir) {
    return project_dir / PROJECT_OUTPUT_FOLDER;
}

RunSnapshot capture_run_snapshot(const GenerationScreen& screen, GenerationJobs jobs) {
    RunSnapshot run;
    const store::ProjectState& state = screen.project.peek();
    run.locales = state.locales;
    // Sources are resolved here, at the click, so edits made afterwards do not change what the run
    // reads.
    run.sources_by_locale = map_sources_by_locale(run.locales, screen.project);
    run.ios_flags = flags_for(state.export_ios, state.ios_targets, IOS_EXPORT_TARGETS.size());
    run.android_flags = flags_for(state.export_android, state.android_targets, ANDROID_EXPORT_TARGETS.size());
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

std::vector<std::string> locales_without_images(const std::vector<std::string>& locales,
                                                const SourcesByLocale& sources_by_locale) {
    std::vector<std::string> missing;
    for (const std::string& locale : locales) {
        auto it = sources_by_locale.find(locale);
        if (it == sources_by_locale.end() || it->second.empty()) missing.push_back(locale);
    }
    return missing;
}

std::string missing_images_message(const std::vector<std::string>& missing) {
    return fmt::format("{}{}{}", NO_IMAGES_PREFIX, fmt::join(missing, ", "), NO_IMAGES_SUFFIX);
}

SourcesByLocale map_sources_by_locale(const std::vector<std::string>& locales, const ProjectSignal& project) {
    SourcesByLocale out;
    for (const std::string& locale : locales) {
        // insert_or_assign keeps one entry per language, so a language listed twice is looked up
        // twice but stored once.
        out.insert_or_assign(locale, store::sources_for_locale(project.peek(), locale));
    }
    return out;
}

TextsByLocale map_texts_by_locale(const std::vector<std::string>& locales, const ProjectSignal& project) {
    TextsByLocale out;
    for (const std::string& locale : locales) {
        out.insert_or_assign(locale, store::texts_for_locale(project.peek(), locale));
    }
    return out;
}

Rgba lighten(Rgba colour) {
    return {lighten_channel(colour.r), lighten_channel(colour.g), lighten_channel(colour.b), colour.a};
}

Rgba first_background(std::string_view primary_color) {
    if (auto parsed = parse_hex_color(primary_color)) return *parsed;
    return {FALLBACK_PRIMARY_RGB[0], FALLBACK_PRIMARY_RGB[1], FALLBACK_PRIMARY_RGB[2], 255};
}

Rgba second_background(std::string_view secondary_color, Rgba first) {
    if (!secondary_color.empty()) {
        if (auto parsed = parse_hex_color(secondary_color)) return *parsed;
    }
    return lighten(first);
}

void push_theme_history(std::vector<std::string>& history, const std::string& theme) {
    // Removing every copy first keeps the list free of duplicates; e.g. [a, b, c] with b becomes
    // [b, a, c].
    std::erase(history, theme);
    history.insert(history.begin(), theme);
    // The oldest entries beyond THEME_HISTORY_LIMIT drop off the end.
    if (history.size() > THEME_HISTORY_LIMIT) history.resize(THEME_HISTORY_LIMIT);
}

std::uint64_t next_job_id() {
    // Relaxed ordering is enough because the number only needs to be unique; the first job gets 1.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::string quoted_panic_message(std::string_view message) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < message.size();) {
        const auto seq = platform::utf8_sequence_at(message, pos);
        // A byte sequence that is not valid UTF-8 becomes one replacement character, and the scan
        // moves past that sequence's length.
        if (!seq.valid) {
            out += platform::UTF8_REPLACEMENT;
            pos += seq.length;
            continue;
        }
        const char c = message[pos];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out.append(message.substr(pos, seq.length));
                }
        }
        pos += seq.length;
    }
    return out + "\"";
}

JobPanic current_panic(std::uint64_t id) {
    try {
        // Rethrows the exception being handled so its type can be matched. This works only inside
        // a catch handler; with none active, std::terminate is called.
        throw;
    } catch (const std::exception& e) {
        return JobPanic(fmt::format("task {} panicked with message {}", id, quoted_panic_message(e.what())));
    } catch (...) {
        return JobPanic(fmt::format("task {} panicked", id));
    }
}

void begin_run(const RunSnapshot& run, GenerationStatus status) {
    run.gen_status.set(std::move(status));
    // The log is emptied and the progress tab shown before any job runs. The outputs of an earlier
    // run are cleared so they are not shown beside the new ones.
    run.progress_log.write()->clear();
    run.output_tab.set(OutputTab::Progress);
    run.project.update([](store::ProjectState& s) {
        s.generated_urls.clear();
        s.output_paths.clear();
    });
}

ComposeOutput* accepted_output(const RunSnapshot& run, JobOutcome& outcome) {
    // The outer layer is a panic and the inner layer a compose error; either becomes the error
    // status, and the function returns nullptr.
    if (!outcome) {
        run.gen_status.set(GenerationStatus::error(fmt::format("{}{}", THREAD_PANIC_PREFIX, outcome.error().text)));
        return nullptr;
    }
    ComposeResult& result = *outcome;
    if (!result) {
        run.gen_status.set(GenerationStatus::error(std::move(result.error())));
        return nullptr;
    }
    for (const store::OutputEntry& entry : result->entries) {
        append_log_line(run.progress_log, fmt::format("Saved: {}", entry.label));
    }
    // The pointer refers into outcome and stays valid only while the caller keeps outcome alive.
    return &*result;
}

void finish_run(const RunSnapshot& run, std::vector<store::OutputEntry> entries, std::string done_line) {
    {
        // The entries are stored and the project saved inside one write block. That block ends
        // before the log line and the status change.
        auto write = run.project.write();
        write->output_paths = std::move(entries);
        store::save_project_state(run.project_dir, *write);
    }
    append_log_line(run.progress_log, std::move(done_line));
    run.gen_status.set(GenerationStatus::done());
    run.output_tab.set(OutputTab::GeneratedImages);
}

}  // namespace kv::generate
