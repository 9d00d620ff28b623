#pragma once

// The project screen without a window, for the benchmarks that run a manual
// generation through it (manual_run.cpp, manual_task.cpp): services whose
// posts run on the calling thread's loop and whose blocking jobs run there
// too or on one worker thread, and a host that offers the screen its
// contexts.

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "project_screen/project_view.hpp"
#include "store/settings.hpp"
#include "ui/ui.hpp"

namespace kv::bench {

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

inline const char* const LANGUAGES[] = {"en-US", "de-DE", "fr-FR", "es-ES",   "it",
                                        "ja",    "ko",    "pt-BR", "zh-Hans", "nl-NL"};

struct HostProps {
    fs::path dir;
    Signal<kv::store::Settings> settings;
    kv::project_screen::GenerationServices generation;
    kv::project_screen::ScreenObserver observer;
};

inline Node Host(const HostProps& p) {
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

}  // namespace kv::bench
