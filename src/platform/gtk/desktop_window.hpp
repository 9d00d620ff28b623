#pragma once

// The native window with its web view. This header is free of GTK types so
// the rest of the program can use it; only the files of this folder include
// GTK and WebKit.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/main_queue.hpp"
#include "platform/page_response.hpp"
#include "ui/services.hpp"

namespace kv::gtk {

struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct WindowSpec {
    std::string title;
    // The page area in logical pixels; the window adds its menu bar above it.
    double width = 0;
    double height = 0;
    WindowIcon icon;
};

namespace detail {
struct PendingRequest;
}

// Answers one request of the page. Callable once, from any thread; the
// request itself is finished on the main thread. Dropped unanswered, the
// request gets the not-found answer.
class SchemeResponder {
public:
    explicit SchemeResponder(std::shared_ptr<detail::PendingRequest> pending) : pending_(std::move(pending)) {}
    void operator()(platform::PageResponse response) const;

private:
    std::shared_ptr<detail::PendingRequest> pending_;
};

// Gets the request's full address, escapes unchanged.
using SchemeHandler = std::function<void(const std::string& uri, SchemeResponder)>;

enum class DialogKind { OpenFile, OpenFiles, OpenFolder, SaveFile };

using ScriptResult = std::expected<std::string, std::string>;  // JSON text, or the error

class DesktopWindow {
public:
    // Initialises GTK, builds the window and starts loading its page; fails
    // without a display. Requests of the page come once the event loop runs.
    static std::expected<std::unique_ptr<DesktopWindow>, std::string> create(const WindowSpec& spec,
                                                                             const std::filesystem::path& page_dir);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Serves `file` at the page address `path` ("/main-….css").
    void serve_file(std::string path, std::filesystem::path file, std::string content_type);
    // Hands requests under "/<name>/" to the handler, on the main thread.
    void register_handler(std::string name, SchemeHandler handler);
    // Messages the page posts through its bridge, as text.
    void on_page_message(std::function<void(const std::string&)> handler);

    // Shows the window.
    void show();

    void run_blocking(std::move_only_function<void()> job);
    void start_timer(std::chrono::milliseconds delay, MainTask fn);
    // Runs after the page has loaded and after every script given before it.
    void evaluate_script(std::string script, std::move_only_function<void(ScriptResult)> done);
    // Like evaluate_script, but an update starts only once the update before
    // it has finished, so the page can draw and take input between two; done
    // (may be empty) gets its result. Updates given before the page's script
    // is served come with it and run right after it, so the first tree is
    // drawn without waiting for the rest of the page to load. Those are told
    // once it has loaded whether any failed: threw, or counted itself failed
    // in window.kvFailedUpdates ("0" when none did, else an error).
    void update_page(std::string script, std::move_only_function<void(ScriptResult)> done = {});
    // True until the page has loaded and while updates wait for the one
    // running to finish.
    bool page_updates_waiting() const;
    // Runs fn on the main thread once no update waits (one may be running).
    void when_page_updated(MainTask fn);
    // Drops the updates not yet started (the scripts stay).
    void drop_queued_updates();
    // Native and asynchronous; an empty list means cancelled. Filters match
    // their extensions in any letter case.
    void show_dialog(DialogKind kind, const ui::FileDialog& dialog,
                     std::move_only_function<void(std::vector<std::filesystem::path>)> done);

    // Runs the event loop until the window is closed.
    void run();
    void close();
    bool closed() const;

    struct Impl;

private:
    friend class DesktopWindowProbe;
    explicit DesktopWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv::gtk
