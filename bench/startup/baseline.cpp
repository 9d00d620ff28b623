// The smallest GTK 3 + WebKitGTK 4.1 window showing a trivial page: the
// start-up benchmark's baseline (bench/startup.py). Its web view is made as
// the program makes its own (desktop_window.cpp): a web context of its own
// and the same settings, software drawing among them. It reports its first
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

    WebKitWebContext* context = webkit_web_context_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "settings", settings, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1020, 860);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!DOCTYPE html><title>Baseline</title><p>Hello</p>", nullptr);
    gtk_main();
    g_object_unref(context);
    return 0;
}
