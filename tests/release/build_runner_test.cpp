/*
 * Tests run_script_process and script_command. run_script_process runs a bash script as a child
 * process and passes each output line, and then one Done message, to a RunnerSend callback.
 * script_command builds the platform::Command for such a script. The run_script helper writes the
 * body as t.sh in a fresh project folder, with an optional .env file, and gathers the messages
 * into an Outcome that also records whether any line came after Done. The tests cover order within
 * each stream, byte handling, long lines, exit and signal texts, a failed spawn, the environment
 * and working folder, and a callback that refuses every message.
 */
#include "release/build_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_stub_project.hpp"
#include "release/build_output.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kv::release {
namespace {

using stubs::write_text;
using ::testing::ElementsAre;
using testing::ScopedEnv;
using testing::TempDir;

// Collects one test run: the lines and their cut counts, index for index, plus the Done texts.
struct Outcome {
    std::vector<std::string> lines;
    std::vector<std::size_t> cuts;  // cut_bytes of each line
    std::vector<std::string> done;  // every Done, in order
    // Set when a line arrives after a Done has been seen; tests expect false, meaning Done is
    // always the last message.
    bool line_after_done = false;
};

// Runs `body` as the script t.sh of a fresh project folder.
Outcome run_script(const std::string& body, const std::string& dotenv = "", const std::string& folder = "project") {
    TempDir dir;
    const auto project = dir / folder;
    write_text(project / "t.sh", body);
    if (!dotenv.empty()) write_text(project / ".env", dotenv);
    Outcome outcome;
    // This callback returns true for every message; the NobodyListening test shows that returning
    // false does not end the run.
    const RunnerSend send = [&outcome](RunnerMessage m) {
        if (m.kind == RunnerMessage::Kind::Done) {
            outcome.done.push_back(std::move(m.text));
        } else {
            if (!outcome.done.empty()) outcome.line_after_done = true;
            outcome.lines.push_back(std::move(m.text));
            outcome.cuts.push_back(m.cut_bytes);
        }
        return true;
    };
    // run_script_process returns only after the run has finished, so outcome is complete when it
    // is returned.
    run_script_process(send, "t.sh", project / "t.sh", project);
    return outcome;
}

TEST(BuildRunner, BothStreamsEachInOrderThenOneDone) {
    const Outcome o = run_script("for i in 1 2 3; do echo out$i; echo err$i >&2; done\n");
    std::vector<std::string> out;
    std::vector<std::string> err;
    // The two pipes interleave unpredictably, so lines are split by prefix and their order is
    // checked within each stream only.
    for (const auto& l : o.lines) (l.starts_with("out") ? out : err).push_back(l);
    EXPECT_THAT(out, ElementsAre("out1", "out2", "out3"));
    EXPECT_THAT(err, ElementsAre("err1", "err2", "err3"));
    EXPECT_THAT(o.done, ElementsAre("__ok__"));
    EXPECT_FALSE(o.line_after_done);
}

TEST(BuildRunner, LinesAsTheScriptWroteThem) {
    const Outcome o = run_script(
        "printf 'crlf\\r\\n'\n"
        "printf '\\033[1;32mOK\\033[0m\\n'\n"
        "printf 'bad \\xff\\xfe bytes\\n'\n"
        "printf '\\xc3\\n' >&2\n"
        "echo after\n"
        "printf 'no final line feed'\n");
    // The order is not checked because stdout and stderr interleave. A trailing carriage return is
    // dropped, colour escapes are kept (build_log_line strips them later), each invalid byte
    // becomes one replacement character, and a final line without a line feed is still reported.
    EXPECT_THAT(o.lines,
                ::testing::UnorderedElementsAre("crlf", "\x1B[1;32mOK\x1B[0m", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes",
                                                "\xEF\xBF\xBD", "after", "no final line feed"));
    EXPECT_THAT(o.done, ElementsAre("__ok__"));
}

// Bytes that are not UTF-8 do not end the reading: a child that writes far
// more than a pipe holds after them still runs to its end.
TEST(BuildRunner, ReadingGoesOnPastBytesThatAreNotUtf8) {
    const Outcome o = run_script(
        "printf '\\xff\\n'; printf '\\xff\\n' >&2\n"
        "for ((i = 0; i < 20000; i++)); do echo \"out $i\"; echo \"err $i\" >&2; done\n");
    // Two lines of invalid bytes plus 20000 lines on each stream: 2 + 2 × 20000 = 40002.
    EXPECT_EQ(o.lines.size(), 40002u);
    EXPECT_THAT(o.done, ElementsAre("__ok__"));
}

// One line per line however long: its start, and how much was dropped.
TEST(BuildRunner, ALongLineComesAsOneLineKeptShort) {
    const Outcome o = run_script(
        "printf '\\033[32m\xE2\x9C\x85 '; head -c 10000000 /dev/zero | tr '\\0' x; printf ' error\\r\\n'\n"
        "echo next\n");
    ASSERT_THAT(o.lines, ::testing::SizeIs(2));
    const std::string start = "\x1B[32m\xE2\x9C\x85 ";
    // The line is kept to MAX_LINE_BYTES: the start (an escape, a multi-byte character and a
    // space) followed by as many x as fit.
    EXPECT_EQ(o.lines[0], start + std::string(platform::MAX_LINE_BYTES - start.size(), 'x'));
    // The cut count is every byte of the line before the CRLF (the start, ten million x and the 6
    // bytes of " error") minus the bytes kept.
    EXPECT_EQ(o.cuts[0], start.size() + 10'000'000 + 6 - platform::MAX_LINE_BYTES);
    EXPECT_EQ(build_log_line(o.lines[0], o.cuts[0]), "\xE2\x9C\x85 " +
                                                         std::string(platform::MAX_LINE_BYTES - start.size(), 'x') +
                                                         " \u2026 (" + std::to_string(o.cuts[0]) + " bytes cut)");
    EXPECT_EQ(o.lines[1], "next");
    // The next line starts clean, with no cut carried over.
    EXPECT_EQ(o.cuts[1], 0u);
    EXPECT_THAT(o.done, ElementsAre("__ok__"));
}

TEST(BuildRunner, HundredThousandLinesAsFastAsBashPrints) {
    const Outcome o = run_script("for ((i = 0; i < 100000; i++)); do echo \"line $i\"; done\n");
    ASSERT_EQ(o.lines.size(), 100000u);
    for (std::size_t i = 0; i < o.lines.size(); i += 9973) EXPECT_EQ(o.lines[i], "line " + std::to_string(i));
    EXPECT_EQ(o.lines.back(), "line 99999");
    EXPECT_THAT(o.done, ElementsAre("__ok__"));
}

TEST(BuildRunner, DoneTexts) {
    struct Case {
        const char* body;
        const char* done;
    };
    // Exit 0 gives "__ok__", any other exit code gives "exited with code N" after the script name,
    // and a signal gives "was stopped by signal N".
    const Case cases[] = {
        {"exit 0\n", "__ok__"},
        {"exit 2\n", "t.sh exited with code 2"},
        {"exit 255\n", "t.sh exited with code 255"},
        {"set -e\nfalse\necho never\n", "t.sh exited with code 1"},
        {"kill -TERM $$\n", "t.sh was stopped by signal 15"},
    };
    for (const auto& c : cases) EXPECT_THAT(run_script(c.body).done, ElementsAre(c.done)) << c.body;
}

// Standard error written right before the exit still comes before Done.
TEST(BuildRunner, LastStandardErrorLinesComeBeforeDone) {
    // The run is repeated because the race between draining stderr and reporting the exit could
    // pass by chance once.
    for (int i = 0; i < 5; ++i) {
        const Outcome o = run_script("echo out\necho 'last words' >&2\nexit 3\n");
        EXPECT_THAT(o.lines, ::testing::UnorderedElementsAre("out", "last words"));
        EXPECT_THAT(o.done, ElementsAre("t.sh exited with code 3"));
        EXPECT_FALSE(o.line_after_done);
    }
}

TEST(BuildRunner, WithoutBashOnThePathTheSpawnFails) {
    // With PATH pointing nowhere, bash cannot be found: no lines come, and Done carries "spawn: "
    // followed by the operating system's error text.
    ScopedEnv path("PATH", "/nonexistent");
    const Outcome o = run_script("echo hi\n");
    EXPECT_TRUE(o.lines.empty());
    EXPECT_THAT(o.done, ElementsAre("spawn: No such file or directory (os error 2)"));
}

TEST(BuildRunner, EnvironmentFolderAndArgument) {
    ScopedEnv inherited("KV_RUNNER_TEST_INHERITED", "from us");
    // Because CI is given no value here, the CI=1 the script prints comes from the runner.
    ScopedEnv ci("CI", nullptr);
    const std::string body =
        "echo \"CI=$CI\"; echo \"X=$X\"; echo \"I=$KV_RUNNER_TEST_INHERITED\"; pwd; echo \"$0\"; echo \"$#\"\n";
    {
        const Outcome o = run_script(body);
        EXPECT_EQ(o.lines.at(0), "CI=1");
        EXPECT_EQ(o.lines.at(2), "I=from us");
    }
    {
        // .env pairs come after CI=1; a pair no environment can hold is left out, not fatal.
        const Outcome o = run_script(body, "CI=0\nX=\"two words\"\n=orphan\n", "my proj $x 'q'");
        // The six lines are CI, X, I, pwd, $0 and $#. CI=0 from .env wins because .env pairs
        // follow CI=1. A folder name with spaces, $ and quotes reaches the script unchanged, $0 is
        // the full script path, and $# is 0, so no extra arguments are passed.
        ASSERT_EQ(o.lines.size(), 6u);
        EXPECT_EQ(o.lines[0], "CI=0");
        EXPECT_EQ(o.lines[1], "X=two words");
        EXPECT_TRUE(o.lines[3].ends_with("/my proj $x 'q'")) << o.lines[3];
        EXPECT_EQ(o.lines[4], o.lines[3] + "/t.sh");
        EXPECT_EQ(o.lines[5], "0");
        EXPECT_THAT(o.done, ElementsAre("__ok__"));
    }
}

TEST(BuildRunner, EnvironmentOfTheCommand) {
    // The empty name and the value holding a NUL byte cannot be environment entries.
    const store::DotenvMap dotenv = {{"CI", "0"}, {"A", "1"}, {"", "empty name"}, {"N", std::string("a\0b", 3)}};
    const platform::Command command = script_command("/p/build_apk.sh", "/p", dotenv);
    EXPECT_EQ(command.program, "bash");
    EXPECT_THAT(command.arguments, ElementsAre("/p/build_apk.sh"));
    EXPECT_EQ(command.working_folder, "/p");
    EXPECT_TRUE(command.inherit_environment);
    using Pair = std::pair<std::string, std::string>;
    // CI=1 comes first and the usable .env pairs follow, so a later CI=0 overrides it; the two
    // unusable pairs are left out.
    EXPECT_THAT(command.environment, ElementsAre(Pair{"CI", "1"}, Pair{"A", "1"}, Pair{"CI", "0"}));
    EXPECT_EQ(command.standard_input, platform::StandardInput::Inherited);
    EXPECT_FALSE(command.timeout);
}

// Once nobody takes the messages, the runner still reads to the end and
// returns, so the child never blocks on a full pipe.
TEST(BuildRunner, NobodyListeningStillRunsToTheEnd) {
    TempDir dir;
    write_text(dir / "t.sh", "for ((i = 0; i < 50000; i++)); do echo \"line $i\"; done\ntouch finished\n");
    int sends = 0;
    // Every message is refused.
    const RunnerSend send = [&sends](const RunnerMessage&) {
        ++sends;
        return false;
    };
    run_script_process(send, "t.sh", dir / "t.sh", dir.path());
    // All 50000 lines plus the Done still go through send, and the touched file shows the script
    // reached its last command.
    EXPECT_EQ(sends, 50001);
    EXPECT_TRUE(std::filesystem::exists(dir / "finished"));
}

}  // namespace
}  // namespace kv::release
