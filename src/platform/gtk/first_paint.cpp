// The start-up benchmark's first-paint probe in the window's page.

#include "platform/gtk/first_paint.hpp"

#include <string>

#include "platform/gtk/internal/window_impl.hpp"

namespace kv::gtk {

namespace {

// The message's content is ignored; its arrival is the moment that is printed.
void on_first_paint(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) { print_first_paint(); }

}  // namespace

// Does nothing unless KV_STARTUP_PROBE is "1".
void add_startup_probe(WebKitUserContentManager* content) {
    if (!startup_probe_enabled()) return;
    // Copied into a std::string to obtain a null-terminated C string from the string_view.
    const std::string script(STARTUP_PROBE_SCRIPT);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    // The content manager holds its own reference to the script, so the local one is released.
    webkit_user_script_unref(user_script);
    const std::string signal = std::string("script-message-received::") + STARTUP_PROBE_HANDLER;
    // The detailed signal name limits on_first_paint to messages posted under the probe's handler.
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_first_paint), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, STARTUP_PROBE_HANDLER);
}

}  // namespace kv::gtk
