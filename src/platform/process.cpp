/*
 * ChildProcess::start refuses texts holding a NUL and then builds the child's environment. It
 * resolves the program against that environment's PATH and checks the working folder. Only then
 * does it make two close-on-exec pipes and call posix_spawn, keeping just the read ends.
 * read_lines_and_wait polls both pipes and feeds each through its own LineSplitter, killing the
 * child at the deadline. It then reaps the child and leaves pid_ at -1, which is why it can run
 * only once. Moves go through swap, so each pid and descriptor has one owner, and the destructor
 * kills and reaps any child still held. run_and_collect chains start and read_lines_and_wait,
 * gathering shown_text lines per stream.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string_view>
#include <thread>

#include "platform/files.hpp"
#include "platform/process_lines.hpp"
#include "platform/utf8.hpp"

// This is the process's current environment, copied into the child's when inherit_environment is
// set.
extern char** environ;  // NOLINT(readability-identifier-naming): the C library's name

namespace kv::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Matches the buffered line readers of the build runner.
constexpr std::size_t READ_CHUNK = 8192;
// glibc's own default when the PATH is unset.
constexpr std::string_view DEFAULT_PATH = "/bin:/usr/bin";

// The message is the subject, a colon, then os_error_text(code).
std::unexpected<ProcessError> failure(int code, std::string_view subject) {
    return std::unexpected(ProcessError{code, fmt::format("{}: {}", subject, os_error_text(code))});
}

// This is for input turned down before any system call, and it always carries EINVAL.
std::unexpected<ProcessError> refusal(std::string message) {
    return std::unexpected(ProcessError{EINVAL, std::move(message)});
}

std::string shown_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// Setting fd to -1 makes a second call, or a later destructor, do nothing.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Moving leaves the source at -1, so a descriptor is closed by one owner only.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { close_fd(fd_); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        close_fd(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, int> make_pipe() {
    std::array<int, 2> ends{};
    // Close-on-exec from the start: a child another thread starts meanwhile
    // must not inherit the write end, or our reader would never see its end.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return std::unexpected(errno);
    // The ends go into UniqueFd at once, so any early return in start closes both.
    Pipe pipe;
    pipe.read.reset(ends[0]);
    pipe.write.reset(ends[1]);
    return pipe;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Starts from a copy of environ, or from nothing, then applies each pair in order. A pair whose
// "NAME=" prefix matches an entry overwrites it in place, so PATH=/x over an inherited
// PATH=/usr/bin leaves one PATH entry.
std::expected<std::vector<std::string>, ProcessError> child_environment(const Command& command) {
    std::vector<std::string> entries;
    if (command.inherit_environment) {
        for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : command.environment) {
        if (name.empty() || name.find('=') != std::string::npos || has_nul(name)) {
            return refusal(fmt::format("{}: the environment variable name \"{}\" is not valid", command.program,
                                       utf8_lossy(name)));
        }
        if (has_nul(value)) {
            return refusal(
                fmt::format("{}: the value of the environment variable {} holds a NUL byte", command.program, name));
        }
        std::string prefix = name;
        prefix += '=';
        std::string entry = prefix;
        entry += value;
        // The "=" in the prefix keeps PATH from matching an entry such as PATHEXT=....
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&](const std::string& existing) { return existing.starts_with(prefix); });
        if (same != entries.end()) {
            *same = std::move(entry);
        } else {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

// Takes the first PATH= of the child's environment, not ours, so a Command that sets PATH also
// steers the lookup.
std::string_view search_path(const std::vector<std::string>& environment) {
    for (const auto& entry : environment) {
        if (entry.starts_with("PATH=")) return std::string_view(entry).substr(5);
    }
    return DEFAULT_PATH;
}

// stat follows symlinks, so a link to an executable counts, while a directory with its x bit set
// does not.
bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file to execute, as execvp would find it, but never through a relative
// PATH entry: those would resolve against whatever folder we happen to be in.
std::expected<std::string, ProcessError> resolve_program(const std::string& program, std::string_view path) {
    // The subject is shown as a pair of quotes, since there is no name to print.
    if (program.empty()) return failure(ENOENT, "\"\"");
    if (program.find('/') != std::string::npos) {
        std::error_code ec;
        // absolute() only joins our working folder; whether the file exists is left to
        // posix_spawn.
        std::filesystem::path absolute = std::filesystem::absolute(program, ec);
        if (ec) return failure(ec.value(), program);
        return absolute.string();
    }
    // Stays ENOENT unless some candidate exists but is not runnable, which turns it into EACCES.
    int why = ENOENT;
    while (!path.empty()) {
        const std::size_t colon = path.find(':');
        const std::string_view dir = path.substr(0, colon);
        path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
        // Empty and relative entries are skipped, so "/usr/bin:.:" searches only /usr/bin.
        if (!dir.starts_with('/')) continue;
        std::string candidate = fmt::format("{}/{}", dir, program);
        if (is_executable_file(candidate)) return candidate;
        if (::access(candidate.c_str(), F_OK) == 0) why = EACCES;
    }
    return failure(why, program);
}

// Pairs the init and destroy calls of the spawn action list and attribute object, so every return
// path out of start frees them.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// 0 or the errno value of the first step that failed, as posix_spawn's own calls report.
int prepare(SpawnSetup& setup, const Command& command, const Pipe& out, const Pipe& err) {
    posix_spawn_file_actions_t* actions = setup.actions();
    posix_spawnattr_t* attributes = setup.attributes();
    std::vector<int> steps;
    if (command.standard_input == StandardInput::Closed) {
        // Inherited adds nothing here, so the child keeps our descriptor 0.
        steps.push_back(::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    }
    // dup2 clears close-on-exec on the copies the child keeps.
    steps.push_back(::posix_spawn_file_actions_adddup2(actions, out.write.get(), STDOUT_FILENO));
    steps.push_back(::posix_spawn_file_actions_adddup2(actions, err.write.get(), STDERR_FILENO));
    if (!command.working_folder.empty()) {
        // This runs in the child after the dup2 steps. start has already checked the folder,
        // because a failure here would only come back as posix_spawn's error.
        steps.push_back(::posix_spawn_file_actions_addchdir_np(actions, command.working_folder.c_str()));
    }

    // The child starts clean: a signal we ignore (SIGPIPE, say) or block on this
    // thread would otherwise stay ignored or blocked in every program it runs.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // Without these flags the sigmask and sigdefault settings below are ignored. SETSIGDEF resets
    // every signal in `all` to its default.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    steps.push_back(::posix_spawnattr_setsigmask(attributes, &none));
    steps.push_back(::posix_spawnattr_setsigdefault(attributes, &all));
    if (command.timeout) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child's group id equal to its pid, which kill_now reaches as -pid.
        steps.push_back(::posix_spawnattr_setpgroup(attributes, 0));
    }
    steps.push_back(::posix_spawnattr_setflags(attributes, flags));
    auto failed = std::find_if(steps.begin(), steps.end(), [](int rc) { return rc != 0; });
    return failed == steps.end() ? 0 : *failed;
}

// These texts go to the C calls as C strings, which would end silently at an embedded NUL, so they
// are refused up front.
std::optional<ProcessError> refused_text(const Command& command) {
    if (has_nul(command.program)) return ProcessError{EINVAL, "the program name holds a NUL byte"};
    for (const auto& argument : command.arguments) {
        if (has_nul(argument)) {
            return ProcessError{EINVAL, fmt::format("{}: an argument holds a NUL byte", command.program)};
        }
    }
    if (path_has_nul(command.working_folder)) {
        return ProcessError{EINVAL, fmt::format("{}: the working folder holds a NUL byte", command.program)};
    }
    return std::nullopt;
}

// A normal exit sets code, and death by a signal sets signal; a child killed at the time-out gets
// signal 9 and no code.
ExitStatus exit_status_of(int raw) {
    ExitStatus status;
    if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
    return status;
}

}  // namespace

// The checks run before any descriptor exists, so a refused command leaves nothing to close.
std::expected<ChildProcess, ProcessError> ChildProcess::start(const Command& command) {
    if (auto refused = refused_text(command)) return std::unexpected(std::move(*refused));
    auto environment = child_environment(command);
    if (!environment) return std::unexpected(std::move(environment.error()));
    auto file = resolve_program(command.program, search_path(*environment));
    if (!file) return std::unexpected(std::move(file.error()));
    if (!command.working_folder.empty()) {
        // posix_spawn reports a failed chdir like a missing program; say which it was.
        struct stat info {};
        if (::stat(command.working_folder.c_str(), &info) != 0) {
            const int code = errno;
            return failure(code, shown_path(command.working_folder));
        }
        if (!S_ISDIR(info.st_mode)) return failure(ENOTDIR, shown_path(command.working_folder));
    }

    // out, err and setup are locals. When start returns, even on success, the write ends close
    // here, so the child holds the only write copies and each stream ends when it and its
    // descendants close theirs.
    auto out = make_pipe();
    if (!out) return failure(out.error(), command.program);
    auto err = make_pipe();
    if (!err) return failure(err.error(), command.program);
    SpawnSetup setup;
    if (int rc = prepare(setup, command, *out, *err); rc != 0) return failure(rc, command.program);

    std::vector<char*> argv;
    argv.reserve(command.arguments.size() + 2);
    // argv[0] is the program text as given, while posix_spawn gets the resolved file.
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environment->size() + 1);
    // The pointers refer into *environment, which stays alive until posix_spawn has returned.
    for (auto& entry : *environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    ChildProcess child;
    // The clock is read before the spawn, so the deadline counts from the start, spawning
    // included.
    const Clock::time_point started = Clock::now();
    // glibc reports a failed exec (and chdir) here, from the child, before it returns.
    if (int rc =
            ::posix_spawn(&child.pid_, file->c_str(), setup.actions(), setup.attributes(), argv.data(), envp.data());
        rc != 0) {
        // Resetting the pid keeps the destructor of `child` from signalling or waiting on a pid.
        child.pid_ = -1;
        return failure(rc, command.program);
    }
    // The raw read ends now belong to the child object and are closed by close_pipes or
    // end_stream.
    child.stdout_fd_ = out->read.release();
    child.stderr_fd_ = err->read.release();
    child.own_group_ = command.timeout.has_value();
    child.program_ = command.program;
    // With a timeout of 30 s, the deadline is started plus 30 s.
    if (command.timeout) child.deadline_ = started + *command.timeout;
    return child;
}

// Begins as the empty default, with pid and descriptors at -1, so after the swap the source owns
// nothing and its destructor does nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept { swap(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    // The child this held goes with `old`: killed and reaped.
    ChildProcess old(std::move(other));
    swap(old);
    return *this;
}

void ChildProcess::swap(ChildProcess& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(stdout_fd_, other.stdout_fd_);
    std::swap(stderr_fd_, other.stderr_fd_);
    std::swap(own_group_, other.own_group_);
    std::swap(program_, other.program_);
    std::swap(deadline_, other.deadline_);
    std::swap(replaced_, other.replaced_);
}

ChildProcess::~ChildProcess() {
    close_pipes();
    if (pid_ > 0) {
        kill_now();
        int raw = 0;
        // The wait is retried on EINTR so the killed child is always reaped.
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }
}

void ChildProcess::kill_now() {
    // The group id stays ours until the leader is reaped, so this cannot hit a stranger.
    if (own_group_) ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
}

void ChildProcess::close_pipes() {
    close_fd(stdout_fd_);
    close_fd(stderr_fd_);
}

bool ChildProcess::replaced_invalid_utf8(OutputStream stream) const {
    // Index 0 is stdout and index 1 is stderr, matching the arrays in read_lines_and_wait.
    return replaced_[stream == OutputStream::Stdout ? 0 : 1];
}

std::expected<ExitStatus, ProcessError> ChildProcess::read_lines_and_wait(const LineHandler& on_line) {
    // pid_ is -1 after a finished wait, and waitpid(-1) would reap any child, so a second call
    // fails with ECHILD instead.
    if (pid_ <= 0) return std::unexpected(ProcessError{ECHILD, fmt::format("{}: already waited for", program_)});
    ExitStatus status;
    // Without a deadline it returns -1, which makes poll block. Otherwise the time left is rounded
    // up so poll does not wake just early, then clamped to 0..60000; 1.2 ms left gives 2, and an
    // hour gives 60000, after which the loop simply checks again.
    auto remaining_ms = [&]() -> int {
        if (!deadline_) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
        return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, 60'000));
    };
    auto time_is_up = [&] { return deadline_ && Clock::now() >= *deadline_; };

    std::array<LineSplitter, 2> splitters;
    std::array<pollfd, 2> polled{{{stdout_fd_, POLLIN, 0}, {stderr_fd_, POLLIN, 0}}};
    std::array<LineSplitter::Emit, 2> emit{[&](OutputLine line) {
                                               if (on_line) on_line(OutputStream::Stdout, std::move(line));
                                           },
                                           [&](OutputLine line) {
                                               if (on_line) on_line(OutputStream::Stderr, std::move(line));
                                           }};
    // This flushes a partial last line and closes the pipe. A negative fd makes poll ignore that
    // entry and lets the loop end once both are -1.
    auto end_stream = [&](std::size_t i) {
        splitters[i].finish(emit[i]);
        close_fd(i == 0 ? stdout_fd_ : stderr_fd_);
        polled[i].fd = -1;
    };
    std::array<char, READ_CHUNK> buffer{};
    while (polled[0].fd >= 0 || polled[1].fd >= 0) {
        // This is checked each round before poll, so output arriving steadily cannot keep the loop
        // past the deadline.
        if (time_is_up()) {
            kill_now();
            status.timed_out = true;
            break;
        }
        const int ready = ::poll(polled.data(), polled.size(), remaining_ms());
        if (ready < 0 && errno != EINTR) {
            // Cannot happen with valid descriptors; end the reading rather than spin.
            for (std::size_t i = 0; i < 2; ++i) {
                if (polled[i].fd >= 0) end_stream(i);
            }
        }
        // A poll time-out or EINTR loops back to the deadline check; after the failure branch both
        // fds are -1, so the loop ends.
        if (ready <= 0) continue;
        for (std::size_t i = 0; i < 2; ++i) {
            if (polled[i].fd < 0 || polled[i].revents == 0) continue;
            // There is one read per ready stream per round, so a busy stdout cannot starve stderr.
            // A hung-up pipe reports revents and reads 0.
            const ssize_t got = ::read(polled[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                splitters[i].feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), emit[i]);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The end, or a read failure, which ends the stream the same way.
                end_stream(i);
            }
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        // After a time-out break, the streams still open are flushed here, so a partial last line
        // is still delivered.
        if (polled[i].fd >= 0) end_stream(i);
        replaced_[i] = splitters[i].replaced_invalid_utf8();
    }

    // Both streams are done; the child may still run (it closed them, or it
    // left them to a background process). Without a time-out, wait as long as it takes.
    int raw = 0;
    for (;;) {
        // While a deadline is still pending, WNOHANG lets the wait be cut at it; with no deadline,
        // or after the kill, this blocks until the child ends.
        const pid_t done = ::waitpid(pid_, &raw, deadline_ && !status.timed_out ? WNOHANG : 0);
        if (done == pid_) break;
        if (done < 0 && errno != EINTR) {
            const int code = errno;
            // pid_ is cleared so the destructor neither kills nor waits on it again.
            pid_ = -1;
            return failure(code, program_);
        }
        if (done == 0) {
            if (time_is_up()) {
                kill_now();
                status.timed_out = true;
            } else {
                // The sleep is at most 10 ms and no longer than the time left; 4 ms remaining
                // sleeps 4 ms.
                std::this_thread::sleep_for(
                    std::min(std::chrono::milliseconds(remaining_ms()), std::chrono::milliseconds(10)));
            }
        }
    }
    pid_ = -1;
    ExitStatus ended = exit_status_of(raw);
    // The timed_out flag carries over from either the reading phase or the waiting phase.
    ended.timed_out = status.timed_out;
    return ended;
}

// Cut lines gain their cut_note through shown_text. The valid_utf8 flags are read only after the
// wait, when replaced_ has been filled.
std::expected<ProcessOutput, ProcessError> run_and_collect(const Command& command) {
    auto child = ChildProcess::start(command);
    if (!child) return std::unexpected(std::move(child.error()));
    ProcessOutput output;
    auto status = child->read_lines_and_wait([&output](OutputStream stream, OutputLine line) {
        (stream == OutputStream::Stdout ? output.out : output.err).lines.push_back(shown_text(std::move(line)));
    });
    if (!status) return std::unexpected(std::move(status.error()));
    output.status = *status;
    output.out.valid_utf8 = !child->replaced_invalid_utf8(OutputStream::Stdout);
    output.err.valid_utf8 = !child->replaced_invalid_utf8(OutputStream::Stderr);
    return output;
}

}  // namespace kv::platform
