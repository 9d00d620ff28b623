#include "platform/process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/process_lines.hpp"
#include "platform/utf8.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kv::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

using namespace std::chrono_literals;

Command bash(std::string script) { return Command{.program = "bash", .arguments = {"-c", std::move(script)}}; }

Command with_timeout(Command command, std::chrono::milliseconds timeout) {
    command.timeout = timeout;
    return command;
}

ProcessOutput collect(const Command& command) {
    auto output = run_and_collect(command);
    if (!output) ADD_FAILURE() << output.error().message;
    return output ? std::move(*output) : ProcessOutput{};
}

// Each line as shown: a cut one ends with its cut_note.
std::vector<std::string> split_all(std::string_view bytes, std::size_t chunk, std::size_t max_line) {
    LineSplitter splitter(max_line);
    std::vector<std::string> lines;
    const LineSplitter::Emit emit = [&](OutputLine line) { lines.push_back(shown_text(std::move(line))); };
    for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) splitter.feed(bytes.substr(pos, chunk), emit);
    splitter.finish(emit);
    return lines;
}

TEST(LineSplitter, LinesWhateverTheChunks) {
    struct Case {
        std::string bytes;
        std::size_t max_line;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\r\nb\n\nc", MAX_LINE_BYTES, {"a", "b", "", "c"}},
        {"x\ry\n\r\r\n", MAX_LINE_BYTES, {"x\ry", "\r"}},
        {"last\r", MAX_LINE_BYTES, {"last\r"}},
        {"\n", MAX_LINE_BYTES, {""}},
        {"", MAX_LINE_BYTES, {}},
        {"ok\xFF\xC3(\n\xE2\x82", MAX_LINE_BYTES, {"ok\uFFFD\uFFFD(", "\uFFFD"}},
        // A long line stays one line: its start, then how much was cut.
        {"abcdefghij\nkl\n", 4, {"abcd \u2026 (6 bytes cut)", "kl"}},
        {"abcd\n", 4, {"abcd"}},
        {"abcdefg", 4, {"abcd \u2026 (3 bytes cut)"}},
        // The line end's "\r" is never counted; one before it is.
        {"abcd\r\n", 4, {"abcd"}},
        {"abcd\r\r\nx\n", 4, {"abcd \u2026 (1 bytes cut)", "x"}},
        {"abcdef\r\n", 4, {"abcd \u2026 (2 bytes cut)"}},
        {"abcdef\r", 4, {"abcd \u2026 (3 bytes cut)"}},
        // The cut never halves a character.
        {"a\u00e9\u00e9b\n", 2, {"a \u2026 (5 bytes cut)"}},
        {"ab\u20ac\n", 4, {"ab \u2026 (3 bytes cut)"}},
        {"abc\u00e9\n", 5, {"abc\u00e9"}},
        {"\xFF\xFE"
         "abcdef\n",
         4,
         {"\uFFFD\uFFFDab \u2026 (4 bytes cut)"}},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, c.bytes.size() + 1}) {
            EXPECT_EQ(split_all(c.bytes, chunk, c.max_line), c.lines) << c.bytes << " in chunks of " << chunk;
        }
    }
}

TEST(LineSplitter, ALongLineIsCutAsItArrives) {
    LineSplitter splitter;
    std::vector<OutputLine> lines;
    const LineSplitter::Emit emit = [&](OutputLine line) { lines.push_back(std::move(line)); };
    const std::string chunk(8192, 'x');
    // 10 MB without a line break hands nothing on until the break comes.
    for (std::size_t sent = 0; sent < 10'000'000; sent += chunk.size()) splitter.feed(chunk, emit);
    EXPECT_THAT(lines, IsEmpty());
    splitter.feed("y\nnext\n", emit);
    const std::size_t total = (10'000'000 + chunk.size() - 1) / chunk.size() * chunk.size() + 1;
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_EQ(lines[0].text, std::string(MAX_LINE_BYTES, 'x'));
    EXPECT_EQ(lines[0].cut_bytes, total - MAX_LINE_BYTES);
    EXPECT_EQ(lines[1], (OutputLine{"next", 0}));
    EXPECT_EQ(MAX_LINE_BYTES, 65536u);
}

TEST(Process, ReadsBothStreamsToTheirEnd) {
    const auto output = collect(bash("echo out1; echo err1 >&2; printf 'out2\\r\\n'; printf 'err-last' >&2"));
    EXPECT_THAT(output.out.lines, ElementsAre("out1", "out2"));
    EXPECT_THAT(output.err.lines, ElementsAre("err1", "err-last"));
    EXPECT_TRUE(output.out.valid_utf8);
    EXPECT_EQ(output.status.code, 0);
    EXPECT_TRUE(output.status.success());
}

TEST(Process, HowTheChildEnded) {
    struct Case {
        std::string script;
        std::optional<int> code;
        std::optional<int> signal;
    };
    const Case cases[] = {
        {"exit 0", 0, std::nullopt},
        {"exit 3", 3, std::nullopt},
        {"exit 255", 255, std::nullopt},
        {"kill -TERM $$", std::nullopt, SIGTERM},
        {"kill -KILL $$", std::nullopt, SIGKILL},
    };
    for (const auto& c : cases) {
        const auto output = collect(bash(c.script));
        EXPECT_EQ(output.status.code, c.code) << c.script;
        EXPECT_EQ(output.status.signal, c.signal) << c.script;
        EXPECT_FALSE(output.status.timed_out) << c.script;
        EXPECT_EQ(output.status.success(), c.code == 0) << c.script;
    }
}

TEST(Process, InvalidUtf8AndLongLinesAreReadOn) {
    kv::testing::TempDir dir;
    const std::string megabyte(1'000'000, 'a');
    // An odd start puts a two-byte character across the cut.
    std::string huge = "x";
    while (huge.size() < 2 * MAX_LINE_BYTES + 1000) huge += "\u00e9";
    {
        std::ofstream file(dir / "data", std::ios::binary);
        file << "ok\n\xFF\xFE bad\n" << megabyte << "\n" << huge << "\nafter";
    }
    const auto output = collect(Command{.program = "cat", .arguments = {(dir / "data").string()}});
    ASSERT_THAT(output.out.lines, SizeIs(5));
    EXPECT_EQ(output.out.lines[0], "ok");
    EXPECT_EQ(output.out.lines[1], "\uFFFD\uFFFD bad");
    EXPECT_EQ(output.out.lines[2], megabyte.substr(0, MAX_LINE_BYTES) + cut_note(megabyte.size() - MAX_LINE_BYTES));
    EXPECT_EQ(output.out.lines[3], huge.substr(0, MAX_LINE_BYTES - 1) + cut_note(huge.size() - MAX_LINE_BYTES + 1));
    EXPECT_EQ(output.out.lines[4], "after");
    EXPECT_FALSE(output.out.valid_utf8);
    EXPECT_TRUE(output.err.valid_utf8);
    EXPECT_EQ(output.status.code, 0);
}

bool gone_or_zombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool ends_within(pid_t pid, std::chrono::seconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (gone_or_zombie(pid)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(Process, TimeOutKillsTheChildAndWhatItStarted) {
    // The child waits on a grandchild of its group; both must go.
    const auto output = collect(with_timeout(bash("sleep 1000 & echo $!; printf partial; wait"), 300ms));
    EXPECT_TRUE(output.status.timed_out);
    EXPECT_EQ(output.status.signal, SIGKILL);
    EXPECT_FALSE(output.status.success());
    ASSERT_THAT(output.out.lines, ElementsAre(::testing::_, "partial"));
    EXPECT_TRUE(ends_within(std::stoi(output.out.lines[0]), 10s));
}

TEST(Process, TimeOutAlsoEndsStreamsOrWaitsLeftOpen) {
    struct Case {
        const char* name;
        std::string script;
        std::optional<int> code;
    };
    const Case cases[] = {
        // Exited, but a background process still holds the pipes.
        {"pipes held after exit", "sleep 1000 & exit 0", 0},
        // Closed its streams and runs on.
        {"streams closed early", "exec >&- 2>&-; exec sleep 1000", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto output = collect(with_timeout(bash(c.script), 300ms));
        EXPECT_TRUE(output.status.timed_out) << c.name;
        EXPECT_EQ(output.status.code, c.code) << c.name;
        EXPECT_FALSE(output.status.success()) << c.name;
    }
}

TEST(Process, LinesArriveWhileTheChildRuns) {
    kv::testing::TempDir dir;
    const std::string marker = (dir / "marker").string();
    // The child prints the rest only once the first line has reached us.
    Command command =
        bash("echo first; while [ ! -e \"$1\" ]; do sleep 0.01; done; printf 'par'; sleep 0.05; printf 'tial\\n'");
    command.arguments.insert(command.arguments.end(), {"bash", marker});  // $0 and $1
    auto child = ChildProcess::start(with_timeout(command, 20s));
    ASSERT_TRUE(child) << child.error().message;
    std::vector<std::string> lines;
    auto status = child->read_lines_and_wait([&](OutputStream stream, OutputLine line) {
        EXPECT_EQ(stream, OutputStream::Stdout);
        if (line.text == "first") std::ofstream(marker).put('x');
        lines.push_back(std::move(line.text));
    });
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_FALSE(status->timed_out);
    EXPECT_THAT(lines, ElementsAre("first", "partial"));
}

TEST(Process, MissingOrRefusedProgramsFailToStart) {
    kv::testing::TempDir dir;
    {
        std::ofstream(dir / "plain") << "#!/bin/sh\necho hi\n";
        std::ofstream(dir / "here") << "#!/bin/sh\necho hijacked\n";
    }
    std::filesystem::permissions(dir / "here", std::filesystem::perms::owner_all);
    kv::testing::ScopedEnv relative_path("PATH", (".:" + std::string(std::getenv("PATH"))).c_str());
    struct Case {
        Command command;
        int code;
        std::string message;
    };
    const std::string plain = (dir / "plain").string();
    const std::string missing_folder = (dir / "missing").string();
    const Case cases[] = {
        {Command{.program = "kv-no-such-program"}, ENOENT,
         "kv-no-such-program: No such file or directory (os error 2)"},
        {Command{.program = (dir / "none").string()}, ENOENT,
         (dir / "none").string() + ": No such file or directory (os error 2)"},
        {Command{.program = plain}, EACCES, plain + ": Permission denied (os error 13)"},
        {Command{.program = "true", .working_folder = dir / "missing"}, ENOENT,
         missing_folder + ": No such file or directory (os error 2)"},
        {Command{.program = "true", .working_folder = dir / "plain"}, ENOTDIR,
         plain + ": Not a directory (os error 20)"},
        // A program is never taken from the current folder through a relative PATH entry.
        {Command{.program = "here", .working_folder = dir.path()}, ENOENT,
         "here: No such file or directory (os error 2)"},
        {Command{.program = "true", .arguments = {std::string("a\0b", 3)}}, EINVAL,
         "true: an argument holds a NUL byte"},
        {Command{.program = "true", .environment = {{"A=B", "1"}}}, EINVAL,
         "true: the environment variable name \"A=B\" is not valid"},
        {Command{.program = "true", .environment = {{"", "1"}}}, EINVAL,
         "true: the environment variable name \"\" is not valid"},
        {Command{.program = "true", .environment = {{"KEY", std::string("a\0b", 3)}}}, EINVAL,
         "true: the value of the environment variable KEY holds a NUL byte"},
        {Command{.program = ""}, ENOENT, "\"\": No such file or directory (os error 2)"},
    };
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const auto& c : cases) {
        auto child = ChildProcess::start(c.command);
        ASSERT_FALSE(child) << c.message;
        EXPECT_EQ(child.error().code, c.code) << c.message;
        EXPECT_EQ(child.error().message, c.message);
    }
    std::filesystem::current_path(cwd);
}

TEST(Process, EnvironmentAndWorkingFolderReachTheChild) {
    kv::testing::TempDir dir;
    const auto folder = std::filesystem::canonical(dir.path());
    kv::testing::ScopedEnv inherited("KV_INHERITED", "from us");
    kv::testing::ScopedEnv replaced("KV_REPLACED", "old");
    Command command = bash("pwd -P; printf '%s\\n' \"$KV_INHERITED\" \"$KV_REPLACED\" \"$KV_ADDED\" \"$CI\"");
    command.working_folder = folder;
    const std::string hostile = "a $HOME `id` \"q\" 'p'\nsecond";
    command.environment = {{"CI", "1"}, {"KV_REPLACED", "new"}, {"KV_ADDED", hostile}, {"CI", "0"}};
    EXPECT_THAT(collect(command).out.lines,
                ElementsAre(folder.string(), "from us", "new", "a $HOME `id` \"q\" 'p'", "second", "0"));

    Command whole{.program = "env", .inherit_environment = false, .environment = {{"ONLY", "this"}, {"A", "b=c"}}};
    EXPECT_THAT(collect(whole).out.lines, ElementsAre("ONLY=this", "A=b=c"));

    // The search uses the PATH the child gets.
    Command path_from_child{
        .program = "kv-tool", .inherit_environment = false, .environment = {{"PATH", folder.string()}}};
    { std::ofstream(folder / "kv-tool") << "#!/bin/sh\necho found \"$0\"\n"; }
    std::filesystem::permissions(folder / "kv-tool", std::filesystem::perms::owner_all);
    EXPECT_THAT(collect(path_from_child).out.lines, ElementsAre("found " + (folder / "kv-tool").string()));
}

TEST(Process, StandardInputClosedOrInherited) {
    // Closed: a child that reads sees the end at once instead of waiting forever.
    const auto closed = collect(with_timeout(Command{.program = "cat"}, 20s));
    EXPECT_FALSE(closed.status.timed_out);
    EXPECT_THAT(closed.out.lines, IsEmpty());

    std::array<int, 2> ends{};
    ASSERT_EQ(::pipe(ends.data()), 0);
    ASSERT_EQ(::write(ends[1], "from us\n", 8), 8);
    ::close(ends[1]);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    const auto inherited =
        collect(with_timeout(Command{.program = "cat", .standard_input = StandardInput::Inherited}, 20s));
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_THAT(inherited.out.lines, ElementsAre("from us"));
}

TEST(Process, ChildStartsWithDefaultSignals) {
    // With SIGPIPE ignored here, `yes` would get EPIPE and exit 1 instead of dying by the signal.
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    const auto output = collect(bash("yes | head -n 1; echo \"${PIPESTATUS[0]}\""));
    ::sigaction(SIGPIPE, &old, nullptr);
    EXPECT_THAT(output.out.lines, ElementsAre("y", "141"));
}

std::string link_of(const std::string& path) {
    std::error_code ec;
    return std::filesystem::read_symlink(path, ec).string();
}

TEST(Process, PipesDoNotLeakIntoOtherChildren) {
    auto first = ChildProcess::start(with_timeout(bash("exec sleep 1000"), 20s));
    ASSERT_TRUE(first) << first.error().message;
    const std::string proc = "/proc/" + std::to_string(first->pid()) + "/fd/";
    const std::string first_out = link_of(proc + "1"), first_err = link_of(proc + "2");
    ASSERT_THAT(first_out, ::testing::StartsWith("pipe:"));

    const auto second = collect(bash("for f in /proc/$$/fd/*; do readlink \"$f\"; done"));
    EXPECT_THAT(second.out.lines, Not(::testing::Contains(first_out)));
    EXPECT_THAT(second.out.lines, Not(::testing::Contains(first_err)));

    // Children started from other threads meanwhile: if one held a write end of
    // ours, our reading would only end at the time-out.
    std::vector<ChildProcess> sleepers;
    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::jthread starter([&] {
        for (int started = 0; !stop && started < 40; ++started) {
            auto sleeper = ChildProcess::start(with_timeout(bash("exec sleep 1000"), 30s));
            std::lock_guard lock(mutex);
            if (sleeper) sleepers.push_back(std::move(*sleeper));
        }
    });
    for (int i = 0; i < 30; ++i) {
        const auto quick = collect(with_timeout(bash("echo quick"), 20s));
        ASSERT_FALSE(quick.status.timed_out) << "run " << i;
        EXPECT_THAT(quick.out.lines, ElementsAre("quick"));
    }
    stop = true;
    starter.join();
}

TEST(Process, DroppedChildIsKilledAndReaped) {
    pid_t pid = -1;
    {
        auto child = ChildProcess::start(bash("exec sleep 1000"));
        ASSERT_TRUE(child) << child.error().message;
        pid = child->pid();
    }
    EXPECT_TRUE(gone_or_zombie(pid));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

}  // namespace
}  // namespace kv::platform
