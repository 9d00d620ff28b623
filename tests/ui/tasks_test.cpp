// UI tasks: blocking jobs, timers, dialogs, scripts, ownership and
// cancellation.

#include <gtest/gtest.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::ui {
namespace {

using namespace std::chrono_literals;
using ui_test::UiHarness;

// Records how far tasks got. `job_ran` is set from inside the blocking job, so it stays true even
// when the task that awaited the job never resumes.
struct Trace {
    std::vector<std::string> steps;
    bool job_ran = false;
};

// The awaited blocking result is an expected, as the static_asserts below show for int, so
// value_or(-1) turns a failed job into -1.
Task<int> add_slowly(int a, int b, Trace* trace) {
    auto job = [a, b, trace] {
        trace->job_ran = true;
        return a + b;
    };
    auto sum = co_await blocking(job);
    co_return sum.value_or(-1);
}

// Pushes "start", then "summed" once the job's sum is back, then "slept" after a 50 ms timer, and
// finally shows 2 + 3 as "5".
Task<> compute(Signal<std::string> out, Trace* trace) {
    trace->steps.emplace_back("start");
    int n = co_await add_slowly(2, 3, trace);
    trace->steps.emplace_back("summed");
    co_await sleep_for(50ms);
    trace->steps.emplace_back("slept");
    out.set(std::to_string(n));
}

// The job throws, so the result holds an error, and the test expects its text to be the exception
// message, "disk on fire".
Task<> failing_job(Signal<std::string> out) {
    auto job = []() -> int { throw std::runtime_error("disk on fire"); };
    auto r = co_await blocking(job);
    out.set(r ? "ok" : r.error());
}

// An empty optional means the dialog was cancelled. "answered" is pushed only if the task is
// resumed with the answer.
Task<> pick_folder(Signal<std::string> out, Trace* trace) {
    const FileDialog dialog{.title = "Choose parent folder"};
    auto picked = co_await open_folder_dialog(dialog);
    trace->steps.emplace_back("answered");
    out.set(picked ? picked->string() : "cancelled");
}

// Every path is followed by ";", so two picks give "/x/1.png;/x/2.jpg;".
Task<> pick_images(Signal<std::string> out) {
    const FileDialog dialog{.filters = {{"Images", {"png", "jpg"}}}};
    auto picked = co_await open_files_dialog(dialog);
    std::string all;
    for (const auto& p : picked) all += p.string() + ";";
    out.set(all);
}

// On failure it shows the error prefixed with "error: ".
Task<> run_script(std::string script, Signal<std::string> out) {
    auto result = co_await evaluate_script(std::move(script));
    out.set(result ? *result : "error: " + result.error());
}

Task<> throws_midway() {
    co_await sleep_for(1ms);
    throw std::runtime_error("task bug");
}

struct WorkerProps {
    Trace* trace;
    bool operator==(const WorkerProps&) const = default;
};

// One button per task; the result goes into this component's own signal.
Node Worker(const WorkerProps& p) {
    // `out` belongs to this Worker. Each button click spawns a new task that writes into it.
    auto out = use_signal(std::string("-"));
    Trace* trace = p.trace;
    return el("div").add(el("button").cls("compute").on_click([out, trace] { spawn(compute(out, trace)); }),
                         el("button").cls("failing").on_click([out] { spawn(failing_job(out)); }),
                         el("button").cls("folder").on_click([out, trace] { spawn(pick_folder(out, trace)); }),
                         el("button").cls("images").on_click([out] { spawn(pick_images(out)); }),
                         el("button").cls("script").on_click([out] { spawn(run_script("1 + 1", out)); }),
                         el("button").cls("throws").on_click([] { spawn(throws_midway()); }),
                         el("span").cls("out").add(out.read()));
}

struct HostProps {
    Trace* trace;
    Signal<bool> shown;
    bool operator==(const HostProps&) const = default;
};

Node Host(const HostProps& p) {
    return el("div").add(p.shown.read() ? component(Worker, WorkerProps{p.trace}) : none());
}

// `trace` and `shown` are declared before `h` because `h`'s initializer uses them, and members are
// initialized in declaration order.
struct Fixture {
    Trace trace;
    Signal<bool> shown{true};
    UiHarness h{component(Host, HostProps{&trace, shown})};

    // After the fatal ASSERT fails, control leaves only this helper, not the calling test.
    void unmount_worker() {
        shown.set(false);
        h.run_until_idle();
        ASSERT_FALSE(h.exists("out"));
    }
};

// Jobs run right away here, so one click gets the task to the timer. At 49 ms the timer has not
// fired, and 1 ms more reaches 50.
TEST(Tasks, AwaitBlockingJobsNestedTasksAndTimers) {
    Fixture f;
    f.h.click(f.h.find("compute"));
    EXPECT_EQ(f.trace.steps, (std::vector<std::string>{"start", "summed"}));
    f.h.advance(49ms);
    EXPECT_EQ(f.h.text(f.h.find("out")), "-");
    f.h.advance(1ms);
    EXPECT_EQ(f.trace.steps.back(), "slept");
    EXPECT_EQ(f.h.text(f.h.find("out")), "5");
}

TEST(Tasks, AJobThatThrowsGivesItsMessage) {
    Fixture f;
    f.h.click(f.h.find("failing"));
    EXPECT_EQ(f.h.text(f.h.find("out")), "disk on fire");
}

TEST(Tasks, UnmountStopsATaskAndDropsTheLateBlockingResult) {
    Fixture f;
    // Keeps the job queued, so the worker is unmounted while its task still waits on the job.
    f.h.services().auto_run_jobs = false;
    f.h.click(f.h.find("compute"));
    ASSERT_EQ(f.h.services().jobs.size(), 1u);
    f.unmount_worker();
    f.h.run_jobs();  // the job still runs to its end
    EXPECT_TRUE(f.trace.job_ran);
    // The job ran, yet the task never resumed, so "summed" is missing.
    EXPECT_EQ(f.trace.steps, (std::vector<std::string>{"start"}));
}

TEST(Tasks, UnmountStopsATaskWaitingForATimer) {
    Fixture f;
    // The blocking job ran at the click, so "summed" is already there when the unmount comes.
    // Advancing past 50 ms then must not bring "slept".
    f.h.click(f.h.find("compute"));
    f.unmount_worker();
    f.h.advance(100ms);
    EXPECT_EQ(f.trace.steps, (std::vector<std::string>{"start", "summed"}));
}

TEST(Tasks, DialogAnswersReachTheTaskUnlessItsOwnerIsGone) {
    struct Case {
        std::optional<std::filesystem::path> answer;
        bool unmount_first;
        std::string shown;
    };
    // The third case unmounts before answering, so the task must never push "answered". Its
    // `shown` value is not checked.
    const std::vector<Case> cases = {
        {std::filesystem::path("/home/u/apps"), false, "/home/u/apps"},
        {std::nullopt, false, "cancelled"},
        {std::filesystem::path("/home/u/apps"), true, ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.h.click(f.h.find("folder"));
        ASSERT_EQ(f.h.services().dialogs.size(), 1u);
        EXPECT_EQ(f.h.services().dialogs.front().kind, ui_test::FakeServices::DialogKind::OpenFolder);
        EXPECT_EQ(f.h.services().dialogs.front().dialog.title, "Choose parent folder");
        if (c.unmount_first) f.unmount_worker();
        f.h.answer_path(c.answer);
        if (c.unmount_first) {
            EXPECT_TRUE(f.trace.steps.empty());
        } else {
            EXPECT_EQ(f.h.text(f.h.find("out")), c.shown);
        }
    }
}

// Each click spawns its own task and opens its own dialog. Both answers are delivered, and out
// ends with the second one, "/b".
TEST(Tasks, EachClickStartsItsOwnTask) {
    Fixture f;
    f.h.click(f.h.find("folder"));
    f.h.click(f.h.find("folder"));
    ASSERT_EQ(f.h.services().dialogs.size(), 2u);
    f.h.answer_path(std::filesystem::path("/a"));
    f.h.answer_path(std::filesystem::path("/b"));
    EXPECT_EQ(f.h.text(f.h.find("out")), "/b");
}

TEST(Tasks, MultiFileDialogCarriesItsFilters) {
    Fixture f;
    f.h.click(f.h.find("images"));
    ASSERT_EQ(f.h.services().dialogs.size(), 1u);
    const auto& d = f.h.services().dialogs.front().dialog;
    // No title was set, so the dialog carries an empty one.
    EXPECT_EQ(d.title, "");
    ASSERT_EQ(d.filters.size(), 1u);
    EXPECT_EQ(d.filters[0].name, "Images");
    EXPECT_EQ(d.filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
    f.h.answer_paths({"/x/1.png", "/x/2.jpg"});
    EXPECT_EQ(f.h.text(f.h.find("out")), "/x/1.png;/x/2.jpg;");
}

TEST(Tasks, ScriptsAreEvaluatedAndTheirResultsOrErrorsReturned) {
    Fixture f;
    // The fake answers "2" for "1 + 1" and an error for any other script.
    f.h.services().script_result = [](const std::string& s) -> ui_test::FakeServices::ScriptResult {
        if (s == "1 + 1") return "2";
        return std::unexpected("ReferenceError");
    };
    f.h.click(f.h.find("script"));
    EXPECT_EQ(f.h.scripts(), (std::vector<std::string>{"1 + 1"}));
    EXPECT_EQ(f.h.text(f.h.find("out")), "2");
}

// The first task throws after 1 ms. A compute started after that must still finish and show "5" in
// the same owner.
TEST(Tasks, ATaskThatThrowsEndsAloneAndTheOwnerLivesOn) {
    Fixture f;
    f.h.click(f.h.find("throws"));
    f.h.advance(5ms);
    f.h.click(f.h.find("compute"));
    f.h.advance(50ms);
    EXPECT_EQ(f.h.text(f.h.find("out")), "5");
}

// ---- blocking jobs that return std::expected

namespace upload {

// An error with a kind, as the HTTP layer gives; the exception of a job
// that threw gets a kind of its own.
enum class Kind : std::uint8_t { Cancelled, Status, Crashed };
// The test expects a job that throws with this error type to end as {Crashed, message}, which is
// what error_from_exception below builds.
struct Error {
    Kind kind;
    std::string message;
    bool operator==(const Error&) const = default;
};
// The std::type_identity tag selects the error type this overload builds.
Error error_from_exception(std::type_identity<Error>, std::string message) {
    return {Kind::Crashed, std::move(message)};
}

// An error built straight from the text.
struct Text {
    // Has no error_from_exception overload. The test expects a throw to end as Text holding the
    // exception message.
    explicit Text(std::string m) : message(std::move(m)) {}
    std::string message;
    bool operator==(const Text&) const = default;
};

}  // namespace upload

// A plain result is wrapped in expected with a string error, while a result that is already an
// expected comes back unchanged rather than nested.
static_assert(std::same_as<BlockingResultOf<int>, std::expected<int, std::string>>);
static_assert(std::same_as<BlockingResultOf<void>, std::expected<void, std::string>>);
static_assert(std::same_as<BlockingResultOf<std::expected<int, upload::Error>>, std::expected<int, upload::Error>>);
static_assert(std::same_as<BlockingResultOf<std::expected<void, std::string>>, std::expected<void, std::string>>);

// Chooses what the second step does: return a value, return an error, or throw.
enum class Outcome : std::uint8_t { Value, Error, Throws };

// Three steps, each a blocking job; the first failure ends the run.
template <class E>
Task<std::expected<int, E>> three_steps(Outcome second, E failure) {
    auto ok = []() -> std::expected<int, E> { return 1; };
    // Step two is the only step that can fail, either by returning `failure` or by throwing
    // "socket closed".
    auto step2 = [second, failure]() -> std::expected<int, E> {
        if (second == Outcome::Throws) throw std::runtime_error("socket closed");
        if (second == Outcome::Error) return std::unexpected(failure);
        return 2;
    };
    std::expected<int, E> a = co_await blocking(ok);
    // Each result is checked before the next job starts, so the third job never runs after a
    // failure. With all steps succeeding the sum is 1 + 2 + 1 = 4.
    if (!a) co_return a;
    std::expected<int, E> b = co_await blocking(step2);
    if (!b) co_return std::unexpected(b.error());
    auto c = co_await blocking(ok);
    if (!c) co_return c;
    co_return *a + *b + *c;
}

// Stores the finished task's result where run_three_steps reads it.
template <class E>
Task<> run_steps(Outcome second, E failure, std::optional<std::expected<int, E>>* out) {
    *out = co_await three_steps<E>(second, failure);
}

struct StepsProps {
    std::function<void()> start;
    // Always answers unequal, so props are never treated as unchanged.
    bool operator==(const StepsProps&) const { return false; }
};

Node Steps(const StepsProps& p) { return el("button").cls("go").on_click(p.start); }

template <class E>
std::expected<int, E> run_three_steps(Outcome second, E failure) {
    // Jobs run right away, so one click completes the task. If it has not finished, the EXPECT
    // fails and `failure` is returned in its place.
    std::optional<std::expected<int, E>> out;
    UiHarness h(component(Steps, StepsProps{[&] { spawn(run_steps<E>(second, failure, &out)); }}));
    h.click(h.find("go"));
    EXPECT_TRUE(out.has_value());
    return out.value_or(std::unexpected(failure));
}

TEST(Tasks, AJobReturningExpectedGivesOneLevelWhateverItsErrorType) {
    using upload::Kind;
    EXPECT_EQ(run_three_steps<std::string>(Outcome::Value, "x"), 4);
    EXPECT_EQ(run_three_steps<std::string>(Outcome::Error, "HTTP 409"), std::unexpected("HTTP 409"));
    EXPECT_EQ(run_three_steps<std::string>(Outcome::Throws, "x"), std::unexpected("socket closed"));

    const upload::Error cancelled{Kind::Cancelled, "Upload cancelled"};
    EXPECT_EQ(run_three_steps(Outcome::Value, cancelled), 4);
    EXPECT_EQ(run_three_steps(Outcome::Error, cancelled), std::unexpected(cancelled));
    EXPECT_EQ(run_three_steps(Outcome::Throws, cancelled),
              std::unexpected(upload::Error{Kind::Crashed, "socket closed"}));

    EXPECT_EQ(run_three_steps(Outcome::Throws, upload::Text("x")), std::unexpected(upload::Text("socket closed")));
}

// An effect that evaluates a script each time a log changes.
Task<> autoscroll() { co_await evaluate_script("scroll()"); }

struct LogProps {
    Signal<std::vector<std::string>> lines;
    bool operator==(const LogProps&) const = default;
};

Node LogView(const LogProps& p) {
    auto lines = p.lines;
    // Reading lines inside the effect makes it depend on the log, and each run spawns one
    // autoscroll task that evaluates one script.
    use_effect([lines] {
        (void)lines.read();
        spawn(autoscroll());
    });
    std::vector<Node> rows;
    for (const auto& l : lines.read()) rows.push_back(el("p").cls("log-line").add(l));
    return el("div").cls("log-scroll").children(std::move(rows));
}

TEST(Tasks, EffectTasksRunOncePerChangeCycle) {
    Signal<std::vector<std::string>> lines{std::vector<std::string>{}};
    UiHarness h(component(LogView, LogProps{lines}));
    // The mount runs the effect once, which gives one script.
    EXPECT_EQ(h.scripts().size(), 1u);
    lines.write()->emplace_back("a");
    // Both writes happen before the runtime runs, so they fall in one change cycle and add a
    // single script, bringing the total to 2.
    lines.write()->emplace_back("b");
    h.run_until_idle();
    EXPECT_EQ(h.scripts().size(), 2u);
    EXPECT_EQ(h.all("log-line").size(), 2u);
}

}  // namespace
}  // namespace kv::ui
