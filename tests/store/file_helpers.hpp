#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kv::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::vector<std::string> file_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Makes every write beyond `bytes` fail with EFBIG (works for root too, unlike
// permission tricks); restores the limit on destruction.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ADDRESS_SANITIZER = true;
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif

// Generous: it tells a hang from slow work, including a sanitizer build's.
inline constexpr unsigned HANG_GUARD_SECONDS = ADDRESS_SANITIZER ? 120 : 20;
inline constexpr std::size_t DEFAULT_MEMORY_BUDGET = std::size_t{512} << 20;

// Runs `body` in a child process that is killed when it hangs and, outside
// sanitizer builds, cannot map more than `memory_budget` bytes beyond what it
// starts with, so a loader that reads forever fails the test instead of the
// machine. Succeeds when `body` returned true.
inline ::testing::AssertionResult runs_bounded(const std::function<bool()>& body,
                                               std::size_t memory_budget = DEFAULT_MEMORY_BUDGET) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return ::testing::AssertionFailure() << "fork failed";
    if (child == 0) {
        ::alarm(HANG_GUARD_SECONDS);
        if (!ADDRESS_SANITIZER) {
            std::ifstream statm("/proc/self/statm");
            std::size_t pages = 0;
            statm >> pages;
            const rlimit limit{pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + memory_budget,
                               RLIM_INFINITY};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        int code = 1;
        try {
            code = body() ? 0 : 1;
        } catch (const std::bad_alloc&) {
            code = 2;
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case 0:
                return ::testing::AssertionSuccess();
            case 1:
                return ::testing::AssertionFailure() << "the check failed";
            case 2:
                return ::testing::AssertionFailure() << "ran out of its memory budget";
            default:
                return ::testing::AssertionFailure() << "threw";
        }
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        return ::testing::AssertionFailure() << "hung (killed after " << HANG_GUARD_SECONDS << " s)";
    }
    return ::testing::AssertionFailure() << "died with status " << status;
}

// Points descriptor 2 at `replacement` (or closes it when -1) until destroyed.
class RedirectedStderr {
public:
    explicit RedirectedStderr(int replacement) : saved_(::dup(2)) {
        std::fflush(stderr);
        if (replacement >= 0) {
            ::dup2(replacement, 2);
        } else {
            ::close(2);
        }
    }
    ~RedirectedStderr() {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    RedirectedStderr(const RedirectedStderr&) = delete;
    RedirectedStderr& operator=(const RedirectedStderr&) = delete;

private:
    int saved_;
};

}  // namespace kv::testing
