// What a manual run costs per image beyond its composition job: the real
// project screen runs a manual generation over N captioned sources with a
// job that answers at once (the six entries and the preview the real one
// returns), so what is timed is the run's own work: its log lines, signal
// writes, the renders and diffs of the screen they cause, the hand-off to the
// blocking pool and back, and the one project save at the end. Arg 0: the
// jobs run on the main thread between posts (the run's own CPU time); arg 1:
// they run on a worker thread and come back through post, as in the window.
// The counter jobs_per_run confirms a run of N images asks for N jobs.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "generate/compose_result.hpp"
#include "project_screen_host.hpp"
#include "store/project_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv::ui;
using kv::bench::HostProps;
using kv::bench::LANGUAGES;
using kv::bench::RunServices;
using kv::bench::TempFolder;

// `languages` languages of 10 captioned sources each (the files need not
// exist: the job does not read them).
kv::store::ProjectState project_of(const fs::path& dir, std::size_t languages) {
    kv::store::ProjectState s = kv::store::default_project_state();
    s.locales.clear();
    for (std::size_t l = 0; l < languages; ++l) {
        const std::string locale = LANGUAGES[l];
        s.locales.push_back(locale);
        for (int i = 1; i <= 10; ++i) {
            s.locale_sources[locale].push_back(dir / "sources" / locale / ("screen-" + std::to_string(i) + ".png"));
            s.locale_texts[locale].push_back(
                {"Title " + std::to_string(i), "A subtitle for screen " + std::to_string(i)});
        }
    }
    return s;
}

// The entries and preview a real job returns for all six sizes.
kv::generate::ComposeResult instant_job(const kv::generate::ManualComposeJob& job, std::atomic<std::size_t>& calls) {
    calls.fetch_add(1, std::memory_order_relaxed);
    const std::string n = std::to_string(job.index);
    const std::string nn = job.index < 10 ? "0" + n : n;
    kv::generate::ComposeOutput out;
    for (const char* label :
         {"iPhone 6.9\" Display", "iPhone 6.7\" Display", "iPhone 6.5\" Display", "iPad Pro (12.9-inch)"}) {
        out.entries.push_back({"iOS " + std::string(label) + " [" + job.locale + "] #" + n,
                               job.screenshots_dir / job.locale / (std::string(label) + "-" + nn + ".png")});
    }
    for (const auto& [label, key] :
         {std::pair{"Android Phone", "android_phone"}, {"Android Feature", "android_feature"}}) {
        out.entries.push_back(
            {"Screen " + n + " \u2192 " + label, job.android_dir / job.locale / ("screen_" + n + "_" + key + ".png")});
    }
    out.preview = kv::generate::preview_of(out.entries);
    return out;
}

// Args: number of languages (10 sources each), threaded (0 or 1).
// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_ManualRunOverheadPerImage(benchmark::State& state) {
    const auto languages = static_cast<std::size_t>(state.range(0));
    const std::size_t images = languages * 10;
    TempFolder dir;
    kv::store::save_project_state(dir.path(), project_of(dir.path(), languages));
    RunServices services(state.range(1) != 0);
    std::atomic<std::size_t> calls{0};
    kv::project_screen::GenerationServices generation;
    generation.jobs.compose_manual = [&calls](const kv::generate::ManualComposeJob& job) {
        return instant_job(job, calls);
    };
    kv::project_screen::ScreenSignals signals;
    const kv::project_screen::ScreenObserver observer{
        [&signals](const kv::project_screen::ScreenSignals& s) { signals = s; }};
    Runtime runtime(services);
    runtime.mount(component(kv::bench::Host, HostProps{dir.path(), Signal<kv::store::Settings>(kv::store::Settings{}),
                                                       generation, observer}));
    services.run_until_idle();
    if (services.manual_button == NO_NODE) {
        state.SkipWithError("no manual button on the screen");
        return;
    }

    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        runtime.dispatch(PageEvent{services.manual_button, EventKind::Click, {}});
        services.run_until_idle();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (signals.gen_status.peek().kind != kv::generate::GenerationStatus::Kind::Done) {
            state.SkipWithError("the run did not end in Done");
            return;
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["per_image_us"] = seconds * 1e6 / (runs * static_cast<double>(images));
    state.counters["jobs_per_run"] = static_cast<double>(calls.load()) / runs;
    state.counters["images"] = static_cast<double>(images);
}
BENCHMARK(BM_ManualRunOverheadPerImage)
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
