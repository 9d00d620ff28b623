#pragma once

// The native window with its web view. This header is free of GTK types so
// the rest of the program can use it; only desktop_shell.cpp includes GTK.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv::gtk {

struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct WindowSpec {
    std::string title;
    double width = 0;  // inner size, logical pixels
    double height = 0;
    WindowIcon icon;
};

struct SchemeResponse {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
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
    void operator()(SchemeResponse response) const;

private:
    std::shared_ptr<detail::PendingRequest> pending_;
};

// Gets the request's full address, escapes unchanged.
using SchemeHandler = std::function<void(const std::string& uri, SchemeResponder)>;

enum class DialogKind { OpenFile, OpenFiles, OpenFolder, SaveFile };

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot, any letter case
};

struct DialogSpec {
    DialogKind kind = DialogKind::OpenFile;
    std::string title;
    std::vector<DialogFilter> filters;
};

using MainTask = std::move_only_function<void()>;
using ScriptResult = std::expected<std::string, std::string>;  // JSON text, or the error

// Runs fn on the main thread, in posting order. Thread-safe.
void post_to_main(MainTask fn);

class DesktopShell {
public:
    // Initialises GTK and builds the window; fails without a display.
    static std::expected<std::unique_ptr<DesktopShell>, std::string> create(const WindowSpec& spec,
                                                                            std::filesystem::path page_dir);
    ~DesktopShell();
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Serves `file` at the page address `path` ("/main-….css").
    void serve_file(std::string path, std::filesystem::path file, std::string content_type);
    // Hands requests under "/<name>/" to the handler, on the main thread.
    void register_handler(std::string name, SchemeHandler handler);
    // Messages the page posts through its bridge, as text.
    void on_page_message(std::function<void(const std::string&)> handler);

    // Shows the window and loads the page.
    void show();

    void run_blocking(std::move_only_function<void()> job);
    void start_timer(std::chrono::milliseconds delay, MainTask fn);
    // Runs after the page has loaded and after every script given before it.
    void evaluate_script(std::string script, std::move_only_function<void(ScriptResult)> done);
    // Native and asynchronous; an empty list means cancelled.
    void show_dialog(DialogSpec spec, std::move_only_function<void(std::vector<std::filesystem::path>)> done);

    // Runs the event loop until the window is closed.
    void run();
    void close();
    bool closed() const;

    // Inspection, for tests.
    bool page_loaded() const;
    std::string title() const;
    std::pair<int, int> inner_size() const;
    bool resizable() const;
    bool has_icon() const;
    bool developer_tools_enabled() const;
    std::vector<std::string> menu_titles() const;
    std::vector<std::string> menu_items(const std::string& menu) const;
    std::string current_uri() const;
    // Iterates the event loop until pred holds or the time is up; returns pred().
    bool run_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
    std::expected<void, std::string> save_screenshot(const std::filesystem::path& png) const;
    // The file dialog on screen, when GTK shows its own (no desktop portal):
    // its title and its filters as "name: pattern pattern".
    std::optional<std::string> open_dialog_title() const;
    std::vector<std::string> open_dialog_filters() const;
    // Answers it as the user would: choosing `path`, or cancelling.
    bool answer_open_dialog(const std::optional<std::filesystem::path>& path);

    struct Impl;

private:
    explicit DesktopShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv::gtk
