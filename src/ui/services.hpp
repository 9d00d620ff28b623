#pragma once

// What the runtime needs from the platform. The desktop shell implements it
// with GTK and WebKit; the test harness fakes it.
//
// Threading: the runtime lives on the main thread. post() may be called from
// any thread; every other member is called on the main thread, and every
// callback handed to a member must be invoked on the main thread, at most
// once, and never from inside the call that received it (run it later).
// A callback may be dropped without being called only when the application
// is shutting down.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/edits.hpp"

namespace kv::ui {

// One filter of a file dialog: a display name and extensions without the dot
// ("png"). Matching is meant to ignore letter case.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// A native dialog as the screens open it: a title (may be empty) and filters.
// No start folder, no preset name, no owner window.
struct FileDialog {
    std::string title{};
    std::vector<FileFilter> filters{};
};

using MainThreadFn = std::move_only_function<void()>;

class Services {
public:
    virtual ~Services() = default;

    // Runs fn on the main thread soon, in posting order. Thread-safe.
    virtual void post(MainThreadFn fn) = 0;

    // Runs fn on the main thread once the page can take the next batch: soon
    // (as post) when nothing given to it waits, else once that has gone in.
    // The runtime starts its update cycles through it, so whatever changes
    // while the page is busy goes out as one batch, not one per change.
    virtual void post_when_page_ready(MainThreadFn fn) { post(std::move(fn)); }

    // Runs job on a pool of blocking threads. The job touches no UI state; it
    // reports back by post(). It must not throw (the runtime wraps it).
    virtual void run_blocking(std::move_only_function<void()> job) = 0;

    // Calls fn on the main thread once `delay` has passed.
    virtual void start_timer(std::chrono::milliseconds delay, MainThreadFn fn) = 0;

    // Native dialogs; nothing (or an empty list) means cancelled.
    virtual void open_file(FileDialog dialog,
                           std::move_only_function<void(std::optional<std::filesystem::path>)> done) = 0;
    virtual void open_files(FileDialog dialog,
                            std::move_only_function<void(std::vector<std::filesystem::path>)> done) = 0;
    virtual void open_folder(FileDialog dialog,
                             std::move_only_function<void(std::optional<std::filesystem::path>)> done) = 0;
    virtual void save_file(FileDialog dialog,
                           std::move_only_function<void(std::optional<std::filesystem::path>)> done) = 0;

    // Evaluates script in the page after every batch already sent has been
    // applied. done gets the result as JSON text, or the evaluation's error.
    virtual void evaluate_script(std::string script,
                                 std::move_only_function<void(std::expected<std::string, std::string>)> done) = 0;

    // The sink for edits: apply (or send, see edits_to_json) one batch to the
    // page, in order with the batches and scripts before it.
    virtual void apply_edits(std::span<const Edit> batch) = 0;
};

}  // namespace kv::ui
