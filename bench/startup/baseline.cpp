// The smallest GTK 3 + WebKitGTK 4.1 window showing a trivial page: the
// start-up benchmark's baseline (bench/startup.py). It reports its first
// paint through the same probe as the program, always.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/first_paint.hpp"

namespace {

void on_first_paint(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) { kv::gtk::print_first_paint(); }

}  // namespace

int main() {
    gtk_init(nullptr, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script(kv::gtk::STARTUP_PROBE_SCRIPT);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    const std::string signal = std::string("script-message-received::") + kv::gtk::STARTUP_PROBE_HANDLER;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_first_paint), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, kv::gtk::STARTUP_PROBE_HANDLER);

    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1020, 860);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!DOCTYPE html><title>Baseline</title><p>Hello</p>", nullptr);
    gtk_main();
    return 0;
}
