// A build whose script prints 100,000 lines as fast as bash can, through the
// real build task (checks, script writing, runner thread, 50 ms drain loop)
// into a build log shown as the build view shows it (kept rows in a
// "log-scroll" box), on a main loop with real time. Counters:
//   exit_to_last_line_ms  from the script's exit until its last line is in build_log
//   longest_drain_ms      the longest drain pass of the build task (messages into build_log)
//   longest_render_ms     the longest render that followed (rows made, diffed, edits encoded)
//   render_us_per_line    all the renders' time over the lines shown (a long pass shows more lines)
//   edit_bytes_per_line_first / _last  edit bytes per shown line in the first and in the last
//                         pass that added lines (equal: a pass costs its own lines, not the log's length)
//   max_edit_bytes_per_pass, passes, lines
//   peak_rss_mb           the process's peak resident memory during the row: the peak is reset
//                         (/proc/self/clear_refs) when the row starts, so each row reports its own
//                         even after another one in the same process; -1 where the kernel does
//                         not allow the reset (then run each row alone: --benchmark_filter=BM_BuildLog/1)
// A second benchmark times the runner alone (no UI): bash start to Done. A
// third has the script print one line of N MB and keeps every message, as the
// build task's channel and log would: kept_bytes and peak_rss_mb stay flat
// however long the line (its first 64 KiB are kept).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "release/build_runner.hpp"
#include "release/build_status.hpp"
#include "release/build_task.hpp"
#include "store/project_state.hpp"
#include "store/settings.hpp"
#include "ui/ui.hpp"

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

constexpr int LINES = 100'000;
constexpr const char* SCRIPT = "print_lines.sh";

// Real time, one main thread: posted closures and due timers run in order;
// blocking jobs run on threads of their own.
class LoopServices : public ui::Services {
public:
    void post(ui::MainThreadFn fn) override {
        {
            std::lock_guard lock(mutex_);
            posted_.push_back(std::move(fn));
        }
        wake_.notify_one();
    }
    void run_blocking(std::move_only_function<void()> job) override { std::thread(std::move(job)).detach(); }
    void start_timer(std::chrono::milliseconds delay, ui::MainThreadFn fn) override {
        timers_.emplace(Clock::now() + delay, std::move(fn));
    }
    void open_file(ui::FileDialog, std::move_only_function<void(std::optional<std::filesystem::path>)>) override {}
    void open_files(ui::FileDialog, std::move_only_function<void(std::vector<std::filesystem::path>)>) override {}
    void open_folder(ui::FileDialog, std::move_only_function<void(std::optional<std::filesystem::path>)>) override {}
    void save_file(ui::FileDialog, std::move_only_function<void(std::optional<std::filesystem::path>)>) override {}
    void evaluate_script(std::string, std::move_only_function<void(std::expected<std::string, std::string>)>) override {
    }
    void apply_edits(std::span<const ui::Edit> batch) override {
        batch_bytes.push_back(ui::edits_to_json(batch).size());
    }

    struct Ran {
        Clock::duration took;
        bool timer;  // a due timer (a drain pass of the build task), else a posted closure (a render)
    };

    // Runs one closure or one due timer, waiting up to `most` for one.
    std::optional<Ran> run_one(std::chrono::milliseconds most) {
        ui::MainThreadFn fn;
        {
            std::unique_lock lock(mutex_);
            const auto until =
                timers_.empty() ? Clock::now() + most : std::min(timers_.begin()->first, Clock::now() + most);
            wake_.wait_until(lock, until, [&] { return !posted_.empty(); });
            if (!posted_.empty()) {
                fn = std::move(posted_.front());
                posted_.pop_front();
            }
        }
        bool timer = false;
        if (!fn && !timers_.empty() && timers_.begin()->first <= Clock::now()) {
            fn = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            timer = true;
        }
        if (!fn) return std::nullopt;
        const auto start = Clock::now();
        fn();
        return Ran{Clock::now() - start, timer};
    }

    std::vector<std::size_t> batch_bytes;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ui::MainThreadFn> posted_;
    std::multimap<Clock::time_point, ui::MainThreadFn> timers_;
};

struct ScreenProps {
    release::BuildScreen screen;
    bool show_rows = true;  // false: the log is kept but not shown, to tell the build's cost from the view's
    bool operator==(const ScreenProps&) const = default;
};

// The build log box of the build view, started once the screen is shown.
ui::Node BuildLogScreen(const ScreenProps& p) {
    auto& started = ui::use_hook([] { return false; });
    const release::BuildScreen screen = p.screen;
    ui::use_effect([&started, screen] {
        if (std::exchange(started, true)) return;
        release::run_build_script(screen, SCRIPT);
    });
    auto& rows = ui::use_append_rows<std::string>();
    if (!p.show_rows) return ui::el("div").cls("build-panel").add(std::to_string(p.screen.build_log.read().size()));
    return ui::el("div")
        .cls("build-panel")
        .add(ui::el("div")
                 .cls("publish-log")
                 .add(ui::el("p").cls("publish-log-label").add("Output:"),
                      ui::el("div")
                          .cls("log-scroll publish-log-scroll build-log-scroll")
                          .add(rows.render(p.screen.build_log.read(), [](const std::string& line) {
                              return ui::el("p").cls("log-line").add(line);
                          }))));
}

std::filesystem::path bench_project() {
    auto dir = std::filesystem::temp_directory_path() / ("kv-bench-build-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / SCRIPT) << "for ((i = 0; i < " << LINES
                                << "; i++)); do echo \"line $i of the build output\"; done\n"
                                << "echo \"$EPOCHREALTIME\" >exit_time\n";
    return dir;
}

// Starts a new peak of the process's resident memory; false when not allowed.
bool reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The peak resident memory since the last reset, in MiB.
double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_BuildLog(benchmark::State& state) {
    const auto dir = bench_project();
    double exit_to_last = 0, longest_drain = 0, longest_render = 0, render_us_per_line = 0, first_per_line = 0,
           last_per_line = 0;
    std::size_t max_pass_bytes = 0, passes = 0, lines = 0;
    const bool own_peak = reset_peak_rss();
    for (auto _ : state) {
        LoopServices services;
        store::ProjectState project = store::default_project_state();
        project.app_name = "Bench";
        project.project_slug = "bench";
        project.android_bundle_id = "dev.bench";
        ui::Runtime runtime(services);
        const release::BuildScreen screen{dir,
                                          ui::Signal<store::ProjectState>(project),
                                          ui::Signal<store::Settings>(store::Settings{}),
                                          ui::Signal<release::BuildStatus>(release::BuildStatus::idle()),
                                          ui::Signal<release::BuildLog>(release::BuildLog{}),
                                          ui::Signal<release::OutputTab>(release::OutputTab::Progress)};
        runtime.mount(ui::component(BuildLogScreen, ScreenProps{screen, state.range(0) != 0}));

        Clock::duration drain{};
        Clock::duration render{};
        Clock::duration render_total{};
        std::size_t seen_lines = 0;
        std::vector<std::pair<std::size_t, std::size_t>> pass_lines_bytes;  // shown lines added, edit bytes
        double done_at = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline) {
            const std::size_t batches = services.batch_bytes.size();
            auto took = services.run_one(std::chrono::milliseconds(100));
            if (!took) continue;
            (took->timer ? drain : render) = std::max(took->timer ? drain : render, took->took);
            if (!took->timer) render_total += took->took;
            const std::size_t now_lines = screen.build_log.peek().size();
            for (std::size_t b = batches; b < services.batch_bytes.size(); ++b) {
                pass_lines_bytes.emplace_back(now_lines - seen_lines, services.batch_bytes[b]);
                seen_lines = now_lines;
            }
            if (!screen.build_status.peek().is_running() &&
                screen.build_status.peek().kind != release::BuildStatus::Kind::Idle) {
                done_at = wall_seconds();
                // Let the render of the last pass go out.
                while (services.run_one(std::chrono::milliseconds(0))) {}
                break;
            }
        }
        if (screen.build_status.peek() != release::BuildStatus::success(SCRIPT)) {
            state.SkipWithError(("the build did not succeed: " + screen.build_status.peek().text).c_str());
            break;
        }
        std::ifstream exit_file(dir / "exit_time");
        double exited = 0;
        exit_file >> exited;
        exit_to_last = (done_at - exited) * 1000.0;
        longest_drain = std::chrono::duration<double, std::milli>(drain).count();
        longest_render = std::chrono::duration<double, std::milli>(render).count();
        render_us_per_line = std::chrono::duration<double, std::micro>(render_total).count() /
                             static_cast<double>(std::max<std::size_t>(seen_lines, 1));
        lines = screen.build_log.peek().size();
        passes = 0;
        max_pass_bytes = 0;
        first_per_line = last_per_line = 0;
        for (const auto& [added, bytes] : pass_lines_bytes) {
            if (added < 100) continue;  // the clears and the few status lines
            ++passes;
            max_pass_bytes = std::max(max_pass_bytes, bytes);
            const double per_line = static_cast<double>(bytes) / static_cast<double>(added);
            if (first_per_line == 0) first_per_line = per_line;
            last_per_line = per_line;
        }
    }
    state.counters["exit_to_last_line_ms"] = exit_to_last;
    state.counters["longest_drain_ms"] = longest_drain;
    state.counters["longest_render_ms"] = longest_render;
    state.counters["render_us_per_line"] = render_us_per_line;
    state.counters["edit_bytes_per_line_first"] = first_per_line;
    state.counters["edit_bytes_per_line_last"] = last_per_line;
    state.counters["max_edit_bytes_per_pass"] = static_cast<double>(max_pass_bytes);
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["peak_rss_mb"] = own_peak ? peak_rss_mb() : -1.0;
    std::filesystem::remove_all(dir);
}
// Argument 1: the log shown as the build view shows it; 0: kept but not shown.
// One iteration each: a build in a fresh process, whose heap still has to grow.
BENCHMARK(BM_BuildLog)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// The runner alone: from starting bash to Done, every line handed over.
// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_RunnerOnly(benchmark::State& state) {
    const auto dir = bench_project();
    std::size_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        const release::RunnerSend send = [&lines](const release::RunnerMessage& m) {
            if (m.kind == release::RunnerMessage::Kind::Line) ++lines;
            return true;
        };
        release::run_script_process(send, SCRIPT, dir / SCRIPT, dir);
    }
    state.counters["lines"] = static_cast<double>(lines);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RunnerOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_RunnerLongLine(benchmark::State& state) {
    const auto dir = bench_project();
    const std::string script = "long_line.sh";
    std::ofstream(dir / script) << "head -c " << state.range(0) * 1'000'000 << " /dev/zero | tr '\\0' x\necho\n";
    std::size_t kept_bytes = 0;
    std::size_t lines = 0;
    const bool own_peak = reset_peak_rss();
    for (auto _ : state) {
        std::vector<release::RunnerMessage> kept;
        const release::RunnerSend send = [&kept](release::RunnerMessage m) {
            kept.push_back(std::move(m));
            return true;
        };
        release::run_script_process(send, script, dir / script, dir);
        kept_bytes = 0;
        lines = 0;
        for (const auto& m : kept) {
            if (m.kind != release::RunnerMessage::Kind::Line) continue;
            ++lines;
            kept_bytes += m.text.size();
        }
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["kept_bytes"] = static_cast<double>(kept_bytes);
    state.counters["peak_rss_mb"] = own_peak ? peak_rss_mb() : -1.0;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RunnerLongLine)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
