#pragma once

// Starting programs and reading what they print.
//
// A program is started from an argument vector, never through a shell, so no
// text given here is ever parsed as a command. Standard output and standard
// error are pipes that only the child holds open (close-on-exec everywhere
// else), read to their end as lines.
//
// Collect everything (a short-lived tool):
//
//   platform::Command command{.program = "security", .arguments = {"find-identity", "-v", "-p", "codesigning"},
//                             .timeout = std::chrono::seconds(30)};
//   auto output = platform::run_and_collect(command);
//   if (output && output->out.valid_utf8) use(output->out.lines);
//
// Stream lines as they come (a build), on a thread of its own:
//
//   auto child = platform::ChildProcess::start(command);
//   if (!child) return send(Done{"spawn: " + child.error().message});
//   auto status = child->read_lines_and_wait([&](platform::OutputStream, platform::OutputLine line) {
//       send(Line{platform::shown_text(std::move(line))});
//   });

#include <sys/types.h>

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_lines.hpp"

namespace kv::platform {

enum class OutputStream { Stdout, Stderr };

enum class StandardInput {
    Closed,     // /dev/null: a child that reads gets end-of-file at once
    Inherited,  // ours
};

struct Command {
    // A name without "/" is looked up in the directories of the PATH the child
    // gets (absolute entries only, never the current folder; "/bin:/usr/bin"
    // when it has none). A path with "/" is taken as it is, a relative one
    // against our own working folder. The child's argv[0] is this text.
    std::string program{};
    std::vector<std::string> arguments{};    // after the program's own name
    std::filesystem::path working_folder{};  // empty: ours
    // Our environment with `environment` applied over it in order (a later pair
    // replaces an earlier one of the same name), or, when false, exactly
    // `environment`.
    bool inherit_environment = true;
    std::vector<std::pair<std::string, std::string>> environment{};
    StandardInput standard_input = StandardInput::Closed;
    // From the start. When it passes, the child and everything it started in
    // its process group are killed (SIGKILL). With a time-out the child leads a
    // process group of its own; without one it stays in ours, so one reading an
    // inherited terminal is not stopped as a background job.
    std::optional<std::chrono::milliseconds> timeout{};
};

struct ExitStatus {
    std::optional<int> code{};    // it exited with this code
    std::optional<int> signal{};  // a signal ended it
    // The time-out passed and we killed it; code or signal then say how it
    // ended (a child that had exited while its group kept the pipes open keeps
    // its own code).
    bool timed_out = false;

    bool success() const { return code == 0 && !timed_out; }
};

// Why a child could not be started or waited for. `code` is the errno value;
// `message` names what failed: "bash: No such file or directory (os error 2)",
// "/missing/folder: No such file or directory (os error 2)".
struct ProcessError {
    int code = 0;
    std::string message;
};

// One line of one stream, UTF-8 (invalid bytes replaced), without its line end;
// of a line longer than MAX_LINE_BYTES only the start, with the count of the
// bytes cut.
using LineHandler = std::function<void(OutputStream stream, OutputLine line)>;

class ChildProcess {
public:
    // Starts the child (posix_spawn; a missing program, folder or permission is
    // an error here, never a child that exits with 127). Texts holding a NUL, and
    // environment names that are empty or hold "=", are refused (EINVAL).
    static std::expected<ChildProcess, ProcessError> start(const Command& command);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child not yet waited for is killed (with its group when it has one) and reaped.
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    // Reads both streams to their end, calling on_line on this thread for each
    // line as it arrives (each stream in its order, the two interleaved as they
    // come; an empty handler drops them), then waits for the child to end. Once only. At the time-out the
    // lines read so far (a partial last one included) have been delivered.
    std::expected<ExitStatus, ProcessError> read_lines_and_wait(const LineHandler& on_line);

    // After reading: whether some bytes of that stream were not UTF-8.
    bool replaced_invalid_utf8(OutputStream stream) const;

private:
    ChildProcess() = default;
    void swap(ChildProcess& other) noexcept;
    void kill_now();
    void close_pipes();

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    bool own_group_ = false;
    std::string program_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::array<bool, 2> replaced_{};
};

struct CollectedStream {
    std::vector<std::string> lines;  // a cut line ends with its cut_note
    bool valid_utf8 = true;          // false when some bytes were replaced by U+FFFD
};

struct ProcessOutput {
    ExitStatus status;
    CollectedStream out;
    CollectedStream err;
};

// Starts, reads everything and waits; blocks the calling thread.
std::expected<ProcessOutput, ProcessError> run_and_collect(const Command& command);

}  // namespace kv::platform
