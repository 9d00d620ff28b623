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
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "generate/compose_result.hpp"
#include "project_screen/project_view.hpp"
#include "store/project_file.hpp"
#include "ui/ui.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv::ui;

// Posts from any thread; blocking jobs held for the main loop or handed to
// one worker thread; every script answered with null; the node id of the
// manual button noted from the edits.
class RunServices final : public Services {
public:
    explicit RunServices(bool threaded) : threaded_(threaded) {
        if (threaded_) worker_ = std::thread([this] { work(); });
    }
    ~RunServices() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        jobs_ready_.notify_all();
        if (worker_.joinable()) worker_.join();
    }
    RunServices(const RunServices&) = delete;
    RunServices& operator=(const RunServices&) = delete;

    void post(MainThreadFn fn) override {
        {
            const std::lock_guard lock(mutex_);
            posted_.push_back(std::move(fn));
        }
        posted_ready_.notify_one();
    }
    void run_blocking(std::move_only_function<void()> job) override {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            ++unfinished_;
        }
        jobs_ready_.notify_one();
    }
    void start_timer(std::chrono::milliseconds, MainThreadFn) override {}
    void open_file(FileDialog, std::move_only_function<void(std::optional<fs::path>)>) override {}
    void open_files(FileDialog, std::move_only_function<void(std::vector<fs::path>)>) override {}
    void open_folder(FileDialog, std::move_only_function<void(std::optional<fs::path>)>) override {}
    void save_file(FileDialog, std::move_only_function<void(std::optional<fs::path>)>) override {}
    void evaluate_script(std::string,
                         std::move_only_function<void(std::expected<std::string, std::string>)> done) override {
        post([done = std::move(done)]() mutable { done(std::string("null")); });
    }
    void apply_edits(std::span<const Edit> batch) override {
        for (const Edit& e : batch) {
            if (e.op == EditOp::SetAttribute && e.name == "class" && e.value == "btn btn-generate btn-manual") {
                manual_button = e.id;
            }
        }
    }

    // Runs posted closures (and, unthreaded, the held jobs) until nothing is
    // left and no job is out on the worker.
    void run_until_idle() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!posted_.empty()) {
                auto fn = std::move(posted_.front());
                posted_.pop_front();
                lock.unlock();
                fn();
                lock.lock();
            } else if (!threaded_ && !jobs_.empty()) {
                auto job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job();
                lock.lock();
                --unfinished_;
            } else if (unfinished_ > 0) {
                posted_ready_.wait(lock, [this] { return !posted_.empty() || unfinished_ == 0; });
            } else {
                return;
            }
        }
    }

    NodeId manual_button = NO_NODE;

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            jobs_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();  // posts its result
            lock.lock();
            --unfinished_;
            posted_ready_.notify_one();
        }
    }

    bool threaded_;
    std::mutex mutex_;
    std::condition_variable posted_ready_;
    std::condition_variable jobs_ready_;
    std::deque<MainThreadFn> posted_;
    std::deque<std::move_only_function<void()>> jobs_;
    std::size_t unfinished_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

const char* const LANGUAGES[] = {"en-US", "de-DE", "fr-FR", "es-ES", "it", "ja", "ko", "pt-BR", "zh-Hans", "nl-NL"};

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

struct HostProps {
    fs::path dir;
    Signal<kv::store::Settings> settings;
    kv::project_screen::GenerationServices generation;
    kv::project_screen::ScreenObserver observer;
};

Node Host(const HostProps& p) {
    provide_context(p.settings);
    provide_context(p.generation);
    provide_context(p.observer);
    auto& back = use_hook([] { return Callback<>([] {}); });
    return component(kv::project_screen::ProjectView, kv::shell::ProjectViewProps{p.dir, back});
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kv-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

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
    runtime.mount(component(
        Host, HostProps{dir.path(), Signal<kv::store::Settings>(kv::store::Settings{}), generation, observer}));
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
