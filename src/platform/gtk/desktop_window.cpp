// The window, its web view and their lifetime; the event loop, timers and the
// blocking pool.

#include "platform/gtk/desktop_window.hpp"

#include <algorithm>
#include <thread>

#include "platform/gtk/app_origin.hpp"
#include "platform/gtk/internal/window_impl.hpp"

namespace kv::gtk {

namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no context menu
}

void on_destroy(GtkWidget*, gpointer data) {
    auto& impl = *static_cast<DesktopWindow::Impl*>(data);
    impl.closed = true;
    impl.window = nullptr;
    impl.view = nullptr;
    if (impl.loop && g_main_loop_is_running(impl.loop)) g_main_loop_quit(impl.loop);
}

WebKitWebView* new_view(DesktopWindow::Impl& impl) {
    WebKitUserContentManager* content = new_bridge(impl);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Software drawing: the same pixels with or without a GPU, and under Xvfb.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    return view;
}

// Null for no icon.
std::expected<GdkPixbuf*, std::string> new_icon(const WindowIcon& icon) {
    if (icon.rgba.empty()) return nullptr;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    if (!pixbuf) return std::unexpected("Failed to create icon: the pixel buffer was refused");
    return pixbuf;
}

}  // namespace

std::expected<std::unique_ptr<DesktopWindow>, std::string> DesktopWindow::create(
    const WindowSpec& spec, const std::filesystem::path& page_dir) {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
    auto icon = new_icon(spec.icon);
    if (!icon) return std::unexpected(icon.error());
    auto impl = std::make_unique<Impl>();
    impl->pool = std::make_unique<ThreadPool>(std::max(2u, std::thread::hardware_concurrency()));
    add_page_files(*impl, page_dir);

    impl->context = webkit_web_context_new();
    register_app_scheme(*impl);
    impl->view = new_view(*impl);
    connect_navigation_policy(*impl);
    connect_script_queue(*impl);
    g_signal_connect(impl->view, "context-menu", G_CALLBACK(on_context_menu), impl.get());
    // Loading starts WebKit's own processes, the longest part of start-up: the
    // rest of the window is built while they start. The page comes with the
    // load, saving the web process a request before it can parse; its address
    // stays ours, so its own files come through our scheme as before.
    const std::string address(PAGE_ADDRESS);
    if (auto page = read_page_file(impl->files.at("/")); page.status == 200)
        webkit_web_view_load_html(impl->view, page.body.c_str(), address.c_str());
    else
        webkit_web_view_load_uri(impl->view, address.c_str());

    impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl->window), spec.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(impl->window), TRUE);
    if (*icon) {
        gtk_window_set_icon(GTK_WINDOW(impl->window), *icon);
        g_object_unref(*icon);
    }
    g_signal_connect(impl->window, "destroy", G_CALLBACK(on_destroy), impl.get());

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    impl->menu_bar = build_menu_bar(*impl);
    gtk_box_pack_start(GTK_BOX(box), impl->menu_bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(impl->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(impl->window), box);
    // The size given is the page's; the menu bar comes on top of it. Hidden
    // widgets ask for no room, so the contents are shown before measuring.
    gtk_widget_show_all(box);
    int menu_height = 0;
    gtk_widget_get_preferred_height(impl->menu_bar, nullptr, &menu_height);
    gtk_window_set_default_size(GTK_WINDOW(impl->window), static_cast<int>(spec.width),
                                static_cast<int>(spec.height) + menu_height);
    return std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(impl)));
}

DesktopWindow::DesktopWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DesktopWindow::~DesktopWindow() {
    if (impl_->window) gtk_widget_destroy(impl_->window);
    impl_->pool.reset();
    // Requests still queued for the main thread reference the context.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (impl_->loop) g_main_loop_unref(impl_->loop);
    if (impl_->context) g_object_unref(impl_->context);
}

void DesktopWindow::show() {
    if (!impl_->window) return;
    gtk_widget_show_all(impl_->window);
}

void DesktopWindow::run_blocking(std::move_only_function<void()> job) { impl_->pool->submit(std::move(job)); }

void DesktopWindow::start_timer(std::chrono::milliseconds delay, MainTask fn) {
    auto* task = new MainTask(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, delay.count())),
        [](gpointer data) -> gboolean {
            (*static_cast<MainTask*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<MainTask*>(data); });
}

void DesktopWindow::run() {
    if (impl_->closed) return;
    if (!impl_->loop) impl_->loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(impl_->loop);
}

void DesktopWindow::close() {
    if (impl_->window) gtk_widget_destroy(impl_->window);
}

bool DesktopWindow::closed() const { return impl_->closed; }

}  // namespace kv::gtk
