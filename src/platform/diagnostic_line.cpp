#include "platform/diagnostic_line.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

namespace kv::platform {
namespace {

constexpr int STDERR_FD = 2;
// One write of at most PIPE_BUF bytes into a pipe that polled writable never waits.
constexpr std::size_t CHUNK = PIPE_BUF;
constexpr std::size_t LINE_BUFFER = 1024;

// SIGPIPE is blocked around the write and a signal our write raised is taken
// back, so a reader that went away never ends the program.
class SigpipeShield {
public:
    SigpipeShield() {
        sigemptyset(&pipe_only_);
        sigaddset(&pipe_only_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_only_, &saved_) == 0;
    }
    ~SigpipeShield() {
        if (!blocked_) return;
        if (raised_ && !was_pending_) {
            const timespec no_wait{};
            while (sigtimedwait(&pipe_only_, nullptr, &no_wait) < 0 && errno == EINTR) {}
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigpipeShield(const SigpipeShield&) = delete;
    SigpipeShield& operator=(const SigpipeShield&) = delete;
    void note_broken_pipe() { raised_ = true; }

private:
    sigset_t pipe_only_{};
    sigset_t saved_{};
    bool was_pending_ = false;
    bool blocked_ = false;
    bool raised_ = false;
};

bool writable_now(int fd) {
    pollfd entry{fd, POLLOUT, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        return ready == 1 && (entry.revents & POLLOUT) != 0 && (entry.revents & (POLLERR | POLLNVAL)) == 0;
    }
}

void write_chunks(const char* data, std::size_t size) {
    SigpipeShield shield;
    while (size > 0) {
        if (!writable_now(STDERR_FD)) return;
        const ssize_t n = ::write(STDERR_FD, data, std::min(size, CHUNK));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) shield.note_broken_pipe();
            return;
        }
        if (n == 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void write_diagnostic_line(std::string_view line) noexcept {
    // Short lines go out in one write so lines of other threads never cut into
    // them; a long one is written in pieces rather than allocated for.
    if (line.size() < LINE_BUFFER) {
        std::array<char, LINE_BUFFER> buffer{};
        std::memcpy(buffer.data(), line.data(), line.size());
        buffer[line.size()] = '\n';
        write_chunks(buffer.data(), line.size() + 1);
        return;
    }
    write_chunks(line.data(), line.size());
    write_chunks("\n", 1);
}

void reopen_closed_standard_descriptors() noexcept {
    for (int fd = 0; fd <= STDERR_FD; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one, since those below are open by now.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace kv::platform
