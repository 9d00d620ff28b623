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
#include <string>
#include <utility>

#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/internal/thread_pool.hpp"

namespace kv::gtk {

struct PageFile {
    std::filesystem::path file;
    std::string content_type;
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
    // page_requests.cpp
    std::map<std::string, SchemeHandler, std::less<>> handlers;
    // page_scripts.cpp
    std::function<void(const std::string&)> message_handler;
    std::deque<std::pair<std::string, std::move_only_function<void(ScriptResult)>>> pending_scripts;
};

// page_files.cpp: the page and its script from page_dir; reading a file.
void add_page_files(DesktopWindow::Impl& impl, const std::filesystem::path& page_dir);
platform::PageResponse read_page_file(const PageFile& file);

// page_requests.cpp: our scheme on the context, and the navigation policy on the view.
void register_app_scheme(DesktopWindow::Impl& impl);
void connect_navigation_policy(DesktopWindow::Impl& impl);

// page_scripts.cpp: the bridge's content manager, and the view's load signal
// that releases the queued scripts.
WebKitUserContentManager* new_bridge(DesktopWindow::Impl& impl);
void connect_script_queue(DesktopWindow::Impl& impl);

// first_paint.cpp: the benchmark's first-paint probe, when its variable is set.
void add_startup_probe(WebKitUserContentManager* content);

// menus.cpp
GtkWidget* build_menu_bar(DesktopWindow::Impl& impl);

}  // namespace kv::gtk
