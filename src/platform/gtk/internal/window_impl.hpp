#pragma once

// The window's state, shared by the files of this folder (one concern each:
// window and event loop, page requests, page files, scripts, menus, dialogs).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/internal/thread_pool.hpp"

namespace kv::gtk {

struct PageFile {
    std::filesystem::path file;
    std::string content_type;
    // The page's script: page updates given before it is served come with it.
    bool carries_updates = false;
};

struct PendingScript {
    std::string script;
    std::move_only_function<void(ScriptResult)> done;
    bool update = false;  // a page update: one at a time, so the page draws and takes input between them
};

struct DesktopWindow::Impl {
    GtkWidget* window = nullptr;
    GtkWidget* menu_bar = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    GMainLoop* loop = nullptr;
    bool closed = false;
    bool loaded = false;
    std::unique_ptr<ThreadPool> pool;

    // page_files.cpp
    std::map<std::string, PageFile, std::less<>> files;
    // Each file's answer read ahead for its first request, empty until read (main thread only).
    std::map<std::string, std::pair<PageFile, std::optional<platform::PageResponse>>, std::less<>> read_ahead;
    // page_requests.cpp
    std::map<std::string, SchemeHandler, std::less<>> handlers;
    // The paths of the first requests, for the window's tests; a few only, not the whole run's.
    std::vector<std::string> first_requests;
    static constexpr std::size_t FIRST_REQUESTS_KEPT = 16;
    // page_scripts.cpp
    std::function<void(const std::string&)> message_handler;
    // Given and not yet sent, in order; an update waits for the one running.
    std::deque<PendingScript> pending_scripts;
    bool update_running = false;
    // Of the updates that came with the page's script: told once it has loaded.
    std::vector<std::move_only_function<void(ScriptResult)>> bundled_updates;
    std::vector<MainTask> when_updated;
};

// page_files.cpp: the page and its script from page_dir; reading a file.
void add_page_files(DesktopWindow::Impl& impl, const std::filesystem::path& page_dir);
platform::PageResponse read_page_file(const PageFile& file);
// The file's answer read ahead, once, when it is still the one served at path.
std::optional<platform::PageResponse> take_read_ahead(DesktopWindow::Impl& impl, std::string_view path,
                                                      const PageFile& file);

// page_requests.cpp: our scheme on the context, and the navigation policy on the view.
void register_app_scheme(DesktopWindow::Impl& impl);
void connect_navigation_policy(DesktopWindow::Impl& impl);

// page_scripts.cpp: the bridge's content manager, and the view's load signal
// that releases the queued scripts.
WebKitUserContentManager* new_bridge(DesktopWindow::Impl& impl);
void connect_script_queue(DesktopWindow::Impl& impl);
// Takes the page updates at the front of the queue, as script text to run
// after the page's own script; they are told how they went once it has loaded.
std::string take_queued_updates(DesktopWindow::Impl& impl);

// first_paint.cpp: the benchmark's first-paint probe, when its variable is set.
void add_startup_probe(WebKitUserContentManager* content);

// menus.cpp
GtkWidget* build_menu_bar(DesktopWindow::Impl& impl);

}  // namespace kv::gtk
