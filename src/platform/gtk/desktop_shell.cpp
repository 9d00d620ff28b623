/*
 * Hosts the app's web page in a GTK window and serves it from a private URI scheme. Scheme
 * requests go to a handler registered for their first path segment, or to a static file read on a
 * thread pool. Either way they are answered through a SchemeResponder whose response is handed
 * back to the main loop. Worker threads reach the main thread through one mutex-guarded queue
 * drained by a single idle callback. Scripts sent before the first load finishes wait in a queue.
 * The menus, file dialogs and query methods all act on the one window and view, and do nothing or
 * return empty results once the window is destroyed.
 */
#include "platform/gtk/desktop_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/gtk/app_origin.hpp"
#include "platform/gtk/thread_pool.hpp"

namespace kv::gtk {

// ---- main-thread queue -------------------------------------------------------

namespace {

// scheduled is true while an idle source is pending, so many posts between two drains add only one
// source.
struct MainQueue {
    std::mutex mutex;
    std::deque<MainTask> tasks;
    bool scheduled = false;
};

MainQueue& main_queue() {
    // Never deleted, so no destructor runs at exit and a thread that posts late never finds the
    // queue destroyed.
    static auto* q = new MainQueue;  // lives to the end of the process
    return *q;
}

// The whole deque is swapped out under the lock and the tasks run without it, so a task can call
// post_to_main again. scheduled was reset first, so such a task schedules a fresh idle source and
// runs in the next batch.
gboolean drain_main_queue(gpointer) {
    auto& q = main_queue();
    std::deque<MainTask> batch;
    {
        std::lock_guard lock(q.mutex);
        batch.swap(q.tasks);
        q.scheduled = false;
    }
    for (auto& task : batch) task();
    return G_SOURCE_REMOVE;
}

}  // namespace

// Callable from any thread: three posts before the idle callback runs add one source, and one
// drain runs all three in posting order.
void post_to_main(MainTask fn) {
    auto& q = main_queue();
    bool schedule = false;
    {
        std::lock_guard lock(q.mutex);
        q.tasks.push_back(std::move(fn));
        schedule = !q.scheduled;
        q.scheduled = true;
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain_main_queue, nullptr, nullptr);
}

// ---- scheme requests ---------------------------------------------------------

namespace detail {

// Shared between every copy of a SchemeResponder; answered makes sure the request is finished at
// most once, whichever thread gets there first.
struct PendingRequest {
    WebKitURISchemeRequest* request;  // one reference held
    std::atomic<bool> answered{false};

    // Takes its own reference, so the request outlives WebKit's callback while a worker prepares
    // the answer; the task posted by finish releases that reference.
    explicit PendingRequest(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
    ~PendingRequest() {
        // If no responder ever answered, for example because a handler dropped it or no route
        // matched, the request is still finished with a default SchemeResponse.
        if (!answered.exchange(true)) finish(request, SchemeResponse{});
    }

    // Main thread only: WebKit wants its requests finished there.
    static void finish_now(WebKitURISchemeRequest* request, SchemeResponse& response) {
        // The body is copied into the GBytes, so the response object may be destroyed once this
        // returns.
        GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
        webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status),
                                              soup_status_get_phrase(static_cast<guint>(response.status)));
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // Headers are appended in map order, and a Content-Type header, matched
        // case-insensitively, is also set as the response's content type.
        for (const auto& [name, value] : response.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(r, value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(r, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, r);
        g_object_unref(r);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // Usable from any thread: the response is moved into a main-thread task, which finishes the
    // request and then drops the reference taken in the constructor.
    static void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
        post_to_main([request, response = std::move(response)]() mutable {
            finish_now(request, response);
            g_object_unref(request);
        });
    }
};

}  // namespace detail

void SchemeResponder::operator()(SchemeResponse response) const {
    // Only the first call does anything; later calls, and calls on a responder with no pending
    // request, return at once. Setting answered here also keeps the destructor from answering
    // again.
    if (!pending_ || pending_->answered.exchange(true)) return;
    WebKitURISchemeRequest* request = pending_->request;
    pending_->request = nullptr;
    detail::PendingRequest::finish(request, std::move(response));
}

// ---- the shell ---------------------------------------------------------------

struct StaticFile {
    std::filesystem::path file;
    std::string content_type;
};

// closed and loaded only ever go from false to true; window and view are set to null once the
// window is destroyed. files is keyed by exact path and handlers by first segment, and std::less<>
// lets both be searched with a string_view.
struct DesktopShell::Impl {
    GtkWidget* window = nullptr;
    GtkWidget* menu_bar = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    bool closed = false;
    bool loaded = false;
    std::filesystem::path page_dir;
    std::map<std::string, StaticFile, std::less<>> files;
    std::map<std::string, SchemeHandler, std::less<>> handlers;
    std::function<void(const std::string&)> message_handler;
    // Scripts and their callbacks kept until the first load finishes, then sent in order by
    // on_load_changed.
    std::deque<std::pair<std::string, std::move_only_function<void(ScriptResult)>>> pending_scripts;
    std::unique_ptr<ThreadPool> pool;
    // Created by the first call to run and reused by later calls.
    GMainLoop* loop = nullptr;

    void handle_request(WebKitURISchemeRequest* request);
    void send_script(std::string script, std::move_only_function<void(ScriptResult)> done);
};

namespace {

// Runs on a pool thread; a file that cannot be opened gives the default response, otherwise the
// whole file is read into the body.
SchemeResponse read_static(const StaticFile& f) {
    std::ifstream in(f.file, std::ios::binary);
    if (!in) return SchemeResponse{};
    std::ostringstream s;
    s << in.rdbuf();
    // no-store: a page or stylesheet of an older build is never shown.
    return SchemeResponse{200, {{"Content-Type", f.content_type}, {"Cache-Control", "no-store"}}, s.str()};
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<DesktopShell::Impl*>(data)->handle_request(request);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Decisions other than navigation and new windows (such as response decisions) are left to
    // WebKit by returning FALSE.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // New-window requests are always ignored; a navigation is allowed only to the app's own
    // origin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && navigation_allowed(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no context menu
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    // Only the first finished load flushes the queue; later loads such as a reload change nothing
    // here.
    if (event != WEBKIT_LOAD_FINISHED || impl->loaded) return;
    impl->loaded = true;
    auto queued = std::move(impl->pending_scripts);
    // Clearing puts the moved-from deque into a known empty state.
    impl->pending_scripts.clear();
    for (auto& [script, done] : queued) impl->send_script(std::move(script), std::move(done));
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!jsc_value_is_string(value) || !impl->message_handler) return;
    char* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    impl->message_handler(message);
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    // Nulling window and view turns later menu actions, queries and scripts into no-ops, and
    // quitting the loop makes run return.
    impl->closed = true;
    impl->window = nullptr;
    impl->view = nullptr;
    if (impl->loop && g_main_loop_is_running(impl->loop)) g_main_loop_quit(impl->loop);
}

struct ScriptCall {
    std::move_only_function<void(ScriptResult)> done;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back ownership of the ScriptCall that send_script allocated, so it is freed on every
    // path.
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::string message = error ? error->message : "script evaluation failed";
        if (error) g_error_free(error);
        call->done(std::unexpected(message));
        return;
    }
    // A script whose value is undefined reports "null", as does a value that cannot be turned into
    // JSON; 1 + 1 reports "2".
    std::string json = "null";
    if (!jsc_value_is_undefined(value)) {
        if (char* text = jsc_value_to_json(value, 0)) {
            json = text;
            g_free(text);
        }
    }
    g_object_unref(value);
    call->done(std::move(json));
}

using EditingAction = const char*;

void add_item(GtkWidget* menu, const char* label, GCallback cb, gpointer data) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    g_signal_connect(item, "activate", cb, data);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

void add_separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

GtkWidget* add_menu(GtkWidget* bar, const char* title) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(title);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return menu;
}

// The command string is a template argument, so each command gets its own callback function
// without any extra user data; this needs arrays with static storage, as defined below.
template <const char* Command>
void editing_command(GtkMenuItem*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (impl->view) webkit_web_view_execute_editing_command(impl->view, Command);
}

constexpr char UNDO[] = "Undo";
constexpr char REDO[] = "Redo";
constexpr char CUT[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char COPY[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char PASTE[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char SELECT_ALL[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

void toggle_fullscreen(GtkMenuItem*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->window) return;
    GdkWindow* w = gtk_widget_get_window(impl->window);
    // Before the window is realised there is no GdkWindow, and the window counts as not full
    // screen.
    bool full = w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
    full ? gtk_window_unfullscreen(GTK_WINDOW(impl->window)) : gtk_window_fullscreen(GTK_WINDOW(impl->window));
}
void minimise(GtkMenuItem*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (impl->window) gtk_window_iconify(GTK_WINDOW(impl->window));
}
void maximise(GtkMenuItem*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->window) return;
    gtk_window_is_maximized(GTK_WINDOW(impl->window)) ? gtk_window_unmaximize(GTK_WINDOW(impl->window))
                                                      : gtk_window_maximize(GTK_WINDOW(impl->window));
}
void close_window(GtkMenuItem*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (impl->window) gtk_window_close(GTK_WINDOW(impl->window));
}

GtkWidget* build_menu_bar(DesktopShell::Impl* impl) {
    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* window = add_menu(bar, "_Window");
    add_item(window, "Toggle _Full Screen", G_CALLBACK(toggle_fullscreen), impl);
    add_separator(window);
    add_item(window, "Ma_ximize", G_CALLBACK(maximise), impl);
    add_item(window, "_Minimize", G_CALLBACK(minimise), impl);
    add_item(window, "_Close", G_CALLBACK(close_window), impl);
    add_separator(window);
    // Exit runs the same action as Close: it asks the window to close.
    add_item(window, "E_xit", G_CALLBACK(close_window), impl);
    GtkWidget* edit = add_menu(bar, "_Edit");
    add_item(edit, "_Undo", G_CALLBACK(editing_command<UNDO>), impl);
    add_item(edit, "_Redo", G_CALLBACK(editing_command<REDO>), impl);
    add_separator(edit);
    add_item(edit, "Cu_t", G_CALLBACK(editing_command<CUT>), impl);
    add_item(edit, "_Copy", G_CALLBACK(editing_command<COPY>), impl);
    add_item(edit, "_Paste", G_CALLBACK(editing_command<PASTE>), impl);
    add_separator(edit);
    add_item(edit, "Select _All", G_CALLBACK(editing_command<SELECT_ALL>), impl);
    return bar;
}

// Every underscore is removed, not only the mnemonic marker: "Select _All" becomes "Select All".
std::string label_of(GtkWidget* item) {
    const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    std::string out;
    for (const char* p = l ? l : ""; *p; ++p)
        if (*p != '_') out += *p;
    return out;
}

std::vector<GtkWidget*> children_of(GtkWidget* container) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

}  // namespace

// Routing order: origin check first, then a handler when the path has more after its first
// segment, then an exact static file. Any request left unanswered when responder goes out of scope
// gets the default answer from PendingRequest.
void DesktopShell::Impl::handle_request(WebKitURISchemeRequest* request) {
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    SchemeResponder responder(std::make_shared<detail::PendingRequest>(request));
    if (!navigation_allowed(uri)) return;  // dropped: answers not-found
    std::string_view path = app_path_of(uri);
    std::string_view segment = first_segment(path);
    // "/localimg/x" and "/localimg/" go to the "localimg" handler, but "/localimg" alone (size 9,
    // not above 8 + 1) falls through to the static files.
    if (auto h = handlers.find(segment); h != handlers.end() && path.size() > segment.size() + 1) {
        h->second(uri, std::move(responder));
        return;
    }
    if (auto f = files.find(path); f != files.end()) {
        // The StaticFile is copied into the job, so a later serve_file for the same path does not
        // affect a read already queued.
        pool->submit([file = f->second, responder = std::move(responder)] { responder(read_static(file)); });
        return;
    }
}

void DesktopShell::Impl::send_script(std::string script, std::move_only_function<void(ScriptResult)> done) {
    // Once the window is gone, the script and its callback are discarded without the callback
    // being run.
    if (!view) return;
    auto* call = new ScriptCall{std::move(done)};
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        "korvalinth://app/eval.js", nullptr, on_script_done, call);
}

std::expected<std::unique_ptr<DesktopShell>, std::string> DesktopShell::create(const WindowSpec& spec,
                                                                               std::filesystem::path page_dir) {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
    auto impl = std::make_unique<Impl>();
    impl->page_dir = std::move(page_dir);
    // hardware_concurrency may return 0, so the pool always has at least two threads.
    impl->pool = std::make_unique<ThreadPool>(std::max(2u, std::thread::hardware_concurrency()));
    impl->files.emplace("/", StaticFile{impl->page_dir / "index.html", "text/html; charset=utf-8"});
    impl->files.emplace("/app.js", StaticFile{impl->page_dir / "app.js", "text/javascript; charset=utf-8"});

    impl->context = webkit_web_context_new();
    // impl is passed as raw user data, so it must outlive the context; the destructor releases the
    // context last.
    webkit_web_context_register_uri_scheme(impl->context, std::string(APP_SCHEME).c_str(), on_scheme_request,
                                           impl.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(APP_SCHEME).c_str());
    webkit_security_manager_register_uri_scheme_as_local(security, std::string(APP_SCHEME).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The detailed signal name has to use the same name as the handler registered on the next
    // line, or no message arrives.
    std::string signal = "script-message-received::" + std::string(BRIDGE_NAME);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), impl.get());
    webkit_user_content_manager_register_script_message_handler(content, std::string(BRIDGE_NAME).c_str());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Software drawing: the same pixels with or without a GPU, and under Xvfb.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                              "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_signal_connect(impl->view, "decide-policy", G_CALLBACK(on_decide_policy), impl.get());
    g_signal_connect(impl->view, "context-menu", G_CALLBACK(on_context_menu), impl.get());
    g_signal_connect(impl->view, "load-changed", G_CALLBACK(on_load_changed), impl.get());

    impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl->window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(impl->window), static_cast<int>(spec.width), static_cast<int>(spec.height));
    gtk_window_set_resizable(GTK_WINDOW(impl->window), TRUE);
    // Pixels are read as tightly packed 8-bit RGBA with a row stride of width * 4: a 32×32 icon
    // needs 4096 bytes, 128 per row.
    if (!spec.icon.rgba.empty()) {
        GBytes* bytes = g_bytes_new(spec.icon.rgba.data(), spec.icon.rgba.size());
        GdkPixbuf* icon =
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(spec.icon.width),
                                      static_cast<int>(spec.icon.height), static_cast<int>(spec.icon.width * 4));
        g_bytes_unref(bytes);
        if (!icon) return std::unexpected("Failed to create icon: the pixel buffer was refused");
        gtk_window_set_icon(GTK_WINDOW(impl->window), icon);
        g_object_unref(icon);
    }
    g_signal_connect(impl->window, "destroy", G_CALLBACK(on_destroy), impl.get());

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    impl->menu_bar = build_menu_bar(impl.get());
    gtk_box_pack_start(GTK_BOX(box), impl->menu_bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(impl->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(impl->window), box);
    return std::unique_ptr<DesktopShell>(new DesktopShell(std::move(impl)));
}

DesktopShell::DesktopShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The window is destroyed first, which runs on_destroy. The pool is then released, and pending
// main-context events are dispatched, so requests already posted are finished before the context
// is unreffed.
DesktopShell::~DesktopShell() {
    if (impl_->window) gtk_widget_destroy(impl_->window);
    impl_->pool.reset();
    // Requests still queued for the main thread reference the context.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (impl_->loop) g_main_loop_unref(impl_->loop);
    if (impl_->context) g_object_unref(impl_->context);
}

void DesktopShell::serve_file(std::string path, std::filesystem::path file, std::string content_type) {
    // A second call for the same path replaces the earlier file.
    impl_->files.insert_or_assign(std::move(path), StaticFile{std::move(file), std::move(content_type)});
}

void DesktopShell::register_handler(std::string name, SchemeHandler handler) {
    // name is compared against the first path segment of each request, as in handle_request.
    impl_->handlers.insert_or_assign(std::move(name), std::move(handler));
}

void DesktopShell::on_page_message(std::function<void(const std::string&)> handler) {
    impl_->message_handler = std::move(handler);
}

void DesktopShell::show() {
    if (!impl_->window) return;
    gtk_widget_show_all(impl_->window);
    // The page is loaded only after the widgets are shown; scripts sent before the load finishes
    // wait in pending_scripts.
    webkit_web_view_load_uri(impl_->view, std::string(PAGE_ADDRESS).c_str());
}

void DesktopShell::run_blocking(std::move_only_function<void()> job) { impl_->pool->submit(std::move(job)); }

// One-shot: the callback returns G_SOURCE_REMOVE, a negative delay is clamped to 0, and the
// destroy notify deletes the heap copy of the task.
void DesktopShell::start_timer(std::chrono::milliseconds delay, MainTask fn) {
    auto* task = new MainTask(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, delay.count())),
        [](gpointer data) -> gboolean {
            (*static_cast<MainTask*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<MainTask*>(data); });
}

void DesktopShell::evaluate_script(std::string script, std::move_only_function<void(ScriptResult)> done) {
    // Before the first finished load the script waits in the queue; afterwards it is sent at once.
    if (!impl_->loaded) {
        impl_->pending_scripts.emplace_back(std::move(script), std::move(done));
        return;
    }
    impl_->send_script(std::move(script), std::move(done));
}

namespace {

struct DialogCall {
    std::move_only_function<void(std::vector<std::filesystem::path>)> done;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
    std::vector<std::filesystem::path> paths;
    // Only an accept yields paths; a cancel, or the dialog being closed, gives an empty vector to
    // done.
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* n = names; n; n = n->next) {
            paths.emplace_back(static_cast<const char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
    }
    // Drops the reference created by gtk_file_chooser_native_new before calling done.
    g_object_unref(dialog);
    call->done(std::move(paths));
}

}  // namespace

void DesktopShell::show_dialog(DialogSpec spec,
                               std::move_only_function<void(std::vector<std::filesystem::path>)> done) {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "_Open";
    if (spec.kind == DialogKind::OpenFolder) {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        accept = "_Select";
    } else if (spec.kind == DialogKind::SaveFile) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
    }
    GtkWindow* parent = impl_->window ? GTK_WINDOW(impl_->window) : nullptr;
    // An empty title is passed as null, leaving the choice of title to GTK.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(spec.title.empty() ? nullptr : spec.title.c_str(),
                                                               parent, action, accept, "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Multiple selection only for OpenFiles; every extension of a filter becomes a
    // case-insensitive pattern.
    gtk_file_chooser_set_select_multiple(chooser, spec.kind == DialogKind::OpenFiles);
    if (spec.kind == DialogKind::SaveFile) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& f : spec.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), new DialogCall{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void DesktopShell::run() {
    // Returns at once if the window was already destroyed, since no on_destroy would ever quit the
    // loop.
    if (impl_->closed) return;
    if (!impl_->loop) impl_->loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(impl_->loop);
}

void DesktopShell::close() {
    if (impl_->window) gtk_widget_destroy(impl_->window);
}

bool DesktopShell::closed() const { return impl_->closed; }
bool DesktopShell::page_loaded() const { return impl_->loaded; }

std::string DesktopShell::title() const {
    if (!impl_->window) return {};
    const char* t = gtk_window_get_title(GTK_WINDOW(impl_->window));
    return t ? t : "";
}

std::pair<int, int> DesktopShell::inner_size() const {
    if (!impl_->window) return {0, 0};
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(impl_->window), &w, &h);
    return {w, h};
}

bool DesktopShell::resizable() const { return impl_->window && gtk_window_get_resizable(GTK_WINDOW(impl_->window)); }

bool DesktopShell::has_icon() const { return impl_->window && gtk_window_get_icon(GTK_WINDOW(impl_->window)); }

bool DesktopShell::developer_tools_enabled() const {
    return impl_->view && webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(impl_->view));
}

std::vector<std::string> DesktopShell::menu_titles() const {
    std::vector<std::string> out;
    if (impl_->window)
        for (GtkWidget* item : children_of(impl_->menu_bar)) out.push_back(label_of(item));
    return out;
}

// Separators are reported as "-", so "Edit" yields Undo, Redo, -, Cut, Copy, Paste, -, Select All.
std::vector<std::string> DesktopShell::menu_items(const std::string& menu) const {
    std::vector<std::string> out;
    if (!impl_->window) return out;
    for (GtkWidget* top : children_of(impl_->menu_bar)) {
        if (label_of(top) != menu) continue;
        for (GtkWidget* item : children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top))))
            out.push_back(GTK_IS_SEPARATOR_MENU_ITEM(item) ? "-" : label_of(item));
    }
    return out;
}

std::string DesktopShell::current_uri() const {
    const char* uri = impl_->view ? webkit_web_view_get_uri(impl_->view) : nullptr;
    return uri ? uri : "";
}

bool DesktopShell::run_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The 10 ms tick keeps the blocking iteration from sleeping past the deadline when no other
    // event arrives.
    guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!pred() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    // The predicate is checked again after the tick is removed; with a timeout of 0 the loop never
    // runs and this is the only result.
    return pred();
}

std::expected<void, std::string> DesktopShell::save_screenshot(const std::filesystem::path& png) const {
    if (!impl_->window) return std::unexpected("the window is closed");
    GdkWindow* w = gtk_widget_get_window(impl_->window);
    if (!w) return std::unexpected("the window is not shown");
    // Captures the whole top-level GdkWindow, including the menu bar.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
    if (!shot) return std::unexpected("the window could not be read");
    GError* error = nullptr;
    bool ok = gdk_pixbuf_save(shot, png.c_str(), "png", &error, nullptr);
    g_object_unref(shot);
    if (!ok) {
        std::string message = error ? error->message : "the screenshot could not be saved";
        if (error) g_error_free(error);
        return std::unexpected(message);
    }
    return {};
}

namespace {

// Returns the last visible file chooser dialog among the top-level windows, or null when none is
// shown.
GtkWidget* file_chooser_window() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

}  // namespace

std::optional<std::string> DesktopShell::open_dialog_title() const {
    GtkWidget* d = file_chooser_window();
    if (!d) return std::nullopt;
    const char* t = gtk_window_get_title(GTK_WINDOW(d));
    return t ? t : "";
}

std::vector<std::string> DesktopShell::open_dialog_filters() const {
    std::vector<std::string> out;
    GtkWidget* d = file_chooser_window();
    if (!d) return out;
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(d));
    for (GSList* f = filters; f; f = f->next) {
        GtkFileFilter* filter = GTK_FILE_FILTER(f->data);
        std::string line = gtk_file_filter_get_name(filter) ? gtk_file_filter_get_name(filter) : "";
        line += ":";
        // The serialized form is (name, [(kind, pattern)]); kind 0 is a glob pattern.
        GVariant* v = gtk_file_filter_to_gvariant(filter);
        GVariant* rules = g_variant_get_child_value(v, 1);
        for (gsize i = 0; i < g_variant_n_children(rules); ++i) {
            guint32 kind = 0;
            const char* pattern = nullptr;
            // "&s" borrows the string from the variant, so it is appended before the variants are
            // unreffed.
            g_variant_get_child(rules, i, "(u&s)", &kind, &pattern);
            if (kind == 0 && pattern) line += std::string(" ") + pattern;
        }
        g_variant_unref(rules);
        g_variant_unref(v);
        out.push_back(line);
    }
    g_slist_free(filters);
    return out;
}

bool DesktopShell::answer_open_dialog(const std::optional<std::filesystem::path>& path) {
    GtkWidget* d = file_chooser_window();
    if (!d) return false;
    if (path) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
        gtk_file_chooser_select_filename(chooser, path->c_str());
        // The chooser lists the folder in the background; the selection exists once it has.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            char* chosen = gtk_file_chooser_get_filename(chooser);
            bool ready = chosen && std::filesystem::path(chosen) == *path;
            g_free(chosen);
            if (ready || std::chrono::steady_clock::now() > deadline) break;
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    } else {
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    }
    return true;
}

}  // namespace kv::gtk
