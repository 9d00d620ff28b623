/*
 * Runs write_diagnostic_line and reopen_closed_standard_descriptors in forked children, because
 * each case breaks or replaces the process's own descriptor 2. A child reports through its exit
 * status: 0 on success, a small number naming the check that failed, or 128 plus a signal number
 * when it died. An alarm ends any child that hangs. Written output is checked afterwards by
 * reading back the file that descriptor 2 was pointed at.
 */
#include "platform/diagnostic_line.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "support/temp_dir.hpp"

namespace {

// SIGALRM's default action ends the child, so a write that blocks forever shows up as a nonzero
// status instead of stalling the whole test run.
constexpr unsigned HANG_GUARD_SECONDS = 20;

// Exit status of `body` run in a child process; 128 + n when killed by signal
// n (SIGALRM: it hung).
int in_child(const std::function<int()>& body) {
    // Empties the stdio buffers before forking so that the child does not start with the parent's
    // pending output.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(HANG_GUARD_SECONDS);
        ::_exit(body());
    }
    int status = 0;
    // Waits again whenever a signal interrupts waitpid, so an interruption is not mistaken for the
    // child's status.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // A normal exit gives the child's own code, and a death by signal gives 128 + the signal, so
    // SIGKILL (9) reads as 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DiagnosticLine, WritesTheLineWholeWithALineFeed) {
    kv::testing::TempDir dir;
    const std::string long_line(5000, 'x');
    // The 5000-byte line and the empty line check that each call writes all of its text plus
    // exactly one line feed, even when the text is long or empty.
    EXPECT_EQ(in_child([&] {
                  const int fd = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                  ::dup2(fd, 2);
                  kv::platform::write_diagnostic_line("first line");
                  kv::platform::write_diagnostic_line(long_line);
                  kv::platform::write_diagnostic_line("");
                  return 0;
              }),
              0);
    EXPECT_EQ(read_text(dir / "err"), "first line\n" + long_line + "\n\n");
}

// Each case leaves descriptor 2 broken in a different way. The child must get past both writes
// without blocking or being killed, and must leave no SIGPIPE pending.
TEST(DiagnosticLine, NeverFailsBlocksOrDiesWhereStderrIsBroken) {
    struct Case {
        const char* name;
        std::function<int()> open;  // descriptor for 2, or -1 to close it
    };
    const Case cases[] = {
        {"a full device", [] { return ::open("/dev/full", O_WRONLY); }},
        {"closed", [] { return -1; }},
        {"a pipe without a reader",
         [] {
             int fds[2];
             if (::pipe(fds) != 0) return -1;
             ::close(fds[0]);
             return fds[1];
         }},
        {"a full pipe nobody reads",
         [] {
             int fds[2];
             if (::pipe(fds) != 0) return -1;
             ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
             const std::string chunk(4096, 'x');
             while (::write(fds[1], chunk.data(), chunk.size()) > 0) {}
             ::fcntl(fds[1], F_SETFL, 0);
             return fds[1];
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(in_child([&] {
                      const int fd = c.open();
                      // For the closed case nothing is duplicated, so writes go to a descriptor
                      // number that is not open at all.
                      if (fd >= 0) {
                          ::dup2(fd, 2);
                      } else {
                          ::close(2);
                      }
                      kv::platform::write_diagnostic_line("a warning");
                      kv::platform::write_diagnostic_line(std::string(10000, 'y'));
                      // A SIGPIPE of ours must not stay pending either.
                      sigset_t pending;
                      sigpending(&pending);
                      // Exit 2 marks a SIGPIPE left pending; the pipes with no reader are the
                      // cases that can raise one.
                      return sigismember(&pending, SIGPIPE) == 1 ? 2 : 0;
                  }),
                  0)
            << c.name;
    }
}

// Closes descriptors 0 and 2 but keeps 1 on a regular file. Only the closed ones may be reopened
// on /dev/null.
TEST(StandardDescriptors, ClosedOnesAreReopenedOnDevNull) {
    struct stat null_info {};
    ASSERT_EQ(::stat("/dev/null", &null_info), 0);
    kv::testing::TempDir dir;
    EXPECT_EQ(in_child([&] {
                  const int kept_out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                  ::dup2(kept_out, 1);  // 1 stays open and is left alone
                  ::close(kept_out);
                  ::close(0);
                  ::close(2);
                  kv::platform::reopen_closed_standard_descriptors();
                  for (int fd : {0, 2}) {
                      struct stat info {};
                      // Each reopened descriptor must be the same device as /dev/null, compared by
                      // st_rdev; a failure returns 10 for descriptor 0 and 12 for descriptor 2.
                      if (::fstat(fd, &info) != 0 || info.st_rdev != null_info.st_rdev) return 10 + fd;
                  }
                  struct stat out_info {};
                  if (::fstat(1, &out_info) != 0 || !S_ISREG(out_info.st_mode)) return 21;
                  // A file opened now never takes the place of standard error.
                  const int later = ::open((dir / "later").c_str(), O_WRONLY | O_CREAT, 0600);
                  // open takes the lowest free descriptor, so a result of 2 or less would mean a
                  // standard slot had been left free.
                  if (later <= 2) return 30;
                  kv::platform::write_diagnostic_line("to nowhere");
                  return 0;
              }),
              0);
    // The file stays empty because the line written after opening it went to descriptor 2, which
    // is now /dev/null.
    EXPECT_EQ(read_text(dir / "later"), "");
}

}  // namespace
