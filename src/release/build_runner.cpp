/*
 * Builds the bash command for a build script and runs it on the runner thread. Each output line
 * becomes a Line message, and the ending becomes a Done message. run_script_process reads the .env
 * pairs, starts the child with script_command and forwards lines as they arrive. It turns a spawn
 * failure, a wait failure, the exit status or a thrown exception into the Done text, and each way
 * out of it sends a Done.
 */
#include "release/build_runner.hpp"

#include <fmt/format.h>

#include <exception>

#include "platform/files.hpp"

namespace kv::release {
namespace {

constexpr std::string_view BASH = "bash";

// An environment entry is name=value held in a C string: an = in the name would split it
// elsewhere, a NUL would cut it, and an empty name cannot be set.
bool fits_environment(const std::string& name, const std::string& value) {
    return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos &&
           value.find('\0') == std::string::npos;
}

}  // namespace

platform::Command script_command(const std::filesystem::path& script_path, const std::filesystem::path& project_dir,
                                 const store::DotenvMap& dotenv) {
    platform::Command command;
    command.program = std::string(BASH);
    command.arguments = {script_path.string()};
    command.working_folder = project_dir;
    command.inherit_environment = true;
    command.environment.emplace_back("CI", "1");
    for (const auto& [name, value] : dotenv) {
        // A pair that does not fit, such as a name A=B, is skipped without notice.
        if (fits_environment(name, value)) command.environment.emplace_back(name, value);
    }
    command.standard_input = platform::StandardInput::Inherited;
    return command;
}

std::string done_text(std::string_view script_name, const platform::ExitStatus& status) {
    // The optional compares equal to 0 only when an exit code is present and is zero.
    if (status.code == 0) return std::string(DONE_OK);
    if (status.code) return fmt::format("{} exited with code {}", script_name, static_cast<std::int32_t>(*status.code));
    // Without an exit code, the signal is reported if there is one.
    if (status.signal) return fmt::format("{} was stopped by signal {}", script_name, *status.signal);
    return fmt::format("{} ended without an exit code", script_name);
}

void run_script_process(const RunnerSend& send, const std::string& script_name,
                        const std::filesystem::path& script_path, const std::filesystem::path& project_dir) {
    try {
        // Only the project folder's own .env file is read.
        const store::DotenvMap dotenv = store::collect_dotenv({project_dir / ".env"});
        auto child = platform::ChildProcess::start(script_command(script_path, project_dir, dotenv));
        if (!child) {
            send(RunnerMessage::done("spawn: " + platform::os_error_text(child.error().code)));
            return;
        }
        // Which stream a line came from is ignored, and send's result is unused, so reading goes
        // on after nobody takes the lines.
        auto status = child->read_lines_and_wait([&send](platform::OutputStream, platform::OutputLine line) {
            send(RunnerMessage::line(std::move(line.text), line.cut_bytes));
        });
        if (!status) {
            send(RunnerMessage::done("wait: " + platform::os_error_text(status.error().code)));
            return;
        }
        send(RunnerMessage::done(done_text(script_name, *status)));
    } catch (const std::exception& e) {
        send(RunnerMessage::done(fmt::format("{}: the build runner failed: {}", script_name, e.what())));
    } catch (...) {
        send(RunnerMessage::done(fmt::format("{}: the build runner failed", script_name)));
    }
}

}  // namespace kv::release
