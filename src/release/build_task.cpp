/*
 * Runs a build when a build button is clicked. The values are checked, the status is set to
 * Running, the log is cleared and the task is spawned. The task saves the logo and writes the
 * scripts on the blocking pool. It then starts a detached runner thread that sends output lines,
 * then one result message, through a channel. The task drains that channel every
 * BUILD_POLL_INTERVAL into the build_log and build_status signals, which the project screen owns.
 */
#include "release/build_task.hpp"

#include <fmt/format.h>

#include <expected>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "release/build_logo.hpp"
#include "release/build_output.hpp"
#include "release/build_runner.hpp"
#include "release/build_text.hpp"
#include "ui/channel.hpp"

namespace kv::release {
namespace {

// The logo job's own result, so that its error stays apart from a job that
// did not complete.
struct LogoOutcome {
    std::expected<void, std::string> saved;
};

// A value of only whitespace counts as missing, because it is trimmed before the empty test.
bool blank(std::string_view text) { return unicode_trim(text).empty(); }

void append_line(const ui::Signal<BuildLog>& log, std::string line) { log.write()->append(std::move(line)); }

// The runner thread, never joined: it owns the only sender, so the channel
// closes when it ends.
std::expected<void, std::string> start_runner(ui::Sender<RunnerMessage> sender, std::string script_name,
                                              std::filesystem::path script_path, std::filesystem::path project_dir) {
    // std::thread throws std::system_error when no thread can be started; that becomes the build's
    // error message instead of an exception inside the UI task.
    try {
        std::thread([sender = std::move(sender), script_name = std::move(script_name),
                     script_path = std::move(script_path), project_dir = std::move(project_dir)] {
            // Adapts the owned sender to the callback type run_script_process expects, passing on
            // the result of send.
            const RunnerSend send = [&sender](RunnerMessage message) { return sender.send(std::move(message)); };
            run_script_process(send, script_name, script_path, project_dir);
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("failed to spawn thread: {}", e.what()));
    }
    return {};
}

// One drain pass: every message there is now. True once Done was among them.
bool drain_once(const ui::Receiver<RunnerMessage>& receiver, const BuildRequest& request) {
    // Takes every queued message in one call, so a burst of output is shown in one pass rather
    // than one message per 50 ms tick.
    std::vector<RunnerMessage> messages = receiver.drain();
    if (messages.empty()) return false;
    bool done = false;
    std::optional<BuildStatus> result;
    {
        // One write for the pass, taken at its first shown line.
        std::optional<ui::SignalWrite<BuildLog>> log;
        for (auto& message : messages) {
            if (message.kind == RunnerMessage::Kind::Line) {
                auto line = build_log_line(message.text, message.cut_bytes);
                // A line that build_log_line drops opens no write, so a pass with nothing to show
                // leaves the log untouched.
                if (!line) continue;
                if (!log) log.emplace(request.build_log.write());
                (*log)->append(std::move(*line));
            } else {
                // Any non-Line message is the result: text equal to DONE_OK gives Success named
                // after the requested script, and any other text becomes the error message.
                result = message.text == DONE_OK ? BuildStatus::success(request.script_name)
                                                 : BuildStatus::error(std::move(message.text));
                done = true;
            }
        }
    }
    // The status is set only after the log's write handle has gone out of scope, so every line of
    // the pass is already in the log when the status changes.
    if (result) request.build_status.set(std::move(*result));
    return done;
}

}  // namespace

std::optional<std::string_view> unsafe_path_value(const BuildScriptInputs& inputs) {
    const auto has = [](std::string_view text, std::string_view part) {
        return text.find(part) != std::string_view::npos;
    };
    // "/", NUL, CR and LF.
    const auto has_forbidden = [](std::string_view text) {
        // The explicit length of 4 keeps the NUL inside the set; a plain literal would end before
        // it.
        return text.find_first_of(std::string_view("/\0\r\n", 4)) != std::string_view::npos;
    };
    const std::string_view slug = inputs.project_slug;
    const std::string_view name = inputs.app_name;
    // Any ".." in the slug is refused, so "my..app" fails, while an app name fails only when it is
    // exactly "." or "..".
    if (has_forbidden(slug) || has(slug, "..") || slug == ".") return UNSAFE_SLUG;
    // An app name may hold dots ("Notes..."): only a whole "." or ".." is a step.
    if (has_forbidden(name) || name == "." || name == "..") return UNSAFE_APP_NAME;
    return std::nullopt;
}

std::optional<std::string_view> build_check_failure(const BuildScriptInputs& inputs, std::string_view script_name) {
    // Either bundle id is enough. The checks run in this order, and only the first failure is
    // reported.
    if (blank(inputs.app_name) || blank(inputs.project_slug) ||
        (blank(inputs.ios_bundle_id) && blank(inputs.android_bundle_id))) {
        return BUILD_FIELDS_MISSING;
    }
    if (auto unsafe = unsafe_path_value(inputs)) return unsafe;
    // This is a case-sensitive substring test: build_ios_distribution.sh matches, while the
    // Android script names do not.
    if (script_name.find("ios") != std::string_view::npos &&
        (blank(inputs.apple_identity) || blank(inputs.provisioning_profile))) {
        return IOS_SIGNING_MISSING;
    }
    return std::nullopt;
}

void run_build_script(const BuildScreen& screen, std::string_view script_name) {
    const store::ProjectState& project = screen.project.peek();
    const store::Settings& settings = screen.settings.peek();
    // The project and settings values are copied into the request here, so edits made after the
    // click do not reach a running build.
    BuildRequest request{
        .project_dir = screen.project_dir,
        .inputs =
            {
                .app_name = project.app_name,
                .project_slug = project.project_slug,
                .ios_bundle_id = project.ios_bundle_id,
                .android_bundle_id = project.android_bundle_id,
                .apple_identity = settings.apple_identity,
                .provisioning_profile = settings.provisioning_profile,
                .ios_short_version = settings.ios_short_version,
            },
        .script_name = std::string(script_name),
        .logo_path = project.logo_path,
        .build_log = screen.build_log,
        .build_status = screen.build_status,
    };
    // A failed check neither clears the log nor spawns a task, so the previous build's output
    // stays visible beside the message.
    if (const auto failure = build_check_failure(request.inputs, script_name)) {
        screen.build_status.set(BuildStatus::error(std::string(*failure)));
        screen.output_tab.set(OutputTab::Build);
        return;
    }
    screen.build_status.set(BuildStatus::running(script_name));
    screen.build_log.write()->clear();
    screen.output_tab.set(OutputTab::Build);
    // The status, the emptied log and the tab are all set before the spawn, so the task starts
    // from a clean log.
    ui::spawn(run_build_task(std::move(request)));
}

void on_build_ios_click(const BuildScreen& screen) { run_build_script(screen, IOS_SCRIPT); }
void on_build_aab_click(const BuildScreen& screen) { run_build_script(screen, ANDROID_RELEASE_SCRIPT); }
void on_build_apk_click(const BuildScreen& screen) { run_build_script(screen, APK_SCRIPT); }

ui::Task<> run_build_task(BuildRequest request) {
    // Also when started without run_build_script's checks: nothing is written for such a value.
    if (const auto unsafe = unsafe_path_value(request.inputs)) {
        request.build_status.set(BuildStatus::error(std::string(*unsafe)));
        co_return;
    }
    // A logo problem only adds a warning line; the build goes on to write and run the scripts.
    if (request.logo_path) {
        auto logo_job = [logo = *request.logo_path, dir = request.project_dir] {
            return LogoOutcome{save_logo_as_icon(logo, dir)};
        };
        auto logo = co_await ui::blocking(logo_job);
        // The outer failure means the blocking job did not complete; the inner one is
        // save_logo_as_icon's own error.
        if (!logo) {
            append_line(request.build_log, "⚠️  Logo task failed: " + logo.error());
        } else if (!logo->saved) {
            append_line(request.build_log, "⚠️  Could not encode logo as PNG: " + logo->saved.error());
        } else {
            append_line(request.build_log, std::string(LOGO_SAVED_LINE));
        }
    }

    auto scripts_job = [dir = request.project_dir, inputs = request.inputs] {
        return write_build_scripts_job(dir, inputs);
    };
    auto written = co_await ui::blocking(scripts_job);
    // If the scripts job did not complete, nothing is logged, and the existence check below
    // decides whether the build can go on.
    if (written) {
        for (auto& warning : written->warnings) append_line(request.build_log, std::move(warning));
        for (const auto& name : written->names) append_line(request.build_log, "📝 Created " + name);
    }

    const std::filesystem::path script_path = request.project_dir / request.script_name;
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as not found instead of
    // throwing.
    if (!std::filesystem::exists(script_path, ec)) {
        request.build_status.set(
            BuildStatus::error(fmt::format("{} not found in project directory", request.script_name)));
        co_return;
    }
    append_line(request.build_log, fmt::format("▶ Running {}…", request.script_name));

    auto ends = ui::channel<RunnerMessage>();
    ui::Receiver<RunnerMessage> receiver = std::move(ends.second);
    if (auto started = start_runner(std::move(ends.first), request.script_name, script_path, request.project_dir);
        !started) {
        request.build_status.set(BuildStatus::error(std::move(started.error())));
        co_return;
    }
    for (;;) {
        co_await ui::sleep_for(BUILD_POLL_INTERVAL);
        // The drain comes before the finished test, so lines and the result sent just before the
        // runner ended are still read. A channel that is found finished on a later tick with no
        // result seen counts as an error.
        if (drain_once(receiver, request)) co_return;
        if (receiver.finished()) {
            request.build_status.set(BuildStatus::error(fmt::format("{} ended without a result", request.script_name)));
            co_return;
        }
    }
}

}  // namespace kv::release
