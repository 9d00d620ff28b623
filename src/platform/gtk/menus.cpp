// The menu bar: a Window menu and an Edit menu. Every item of a menu has its
// own mnemonic; the Edit items show their usual shortcuts.

#include <span>

#include "platform/gtk/internal/window_impl.hpp"

namespace kv::gtk {

namespace {

using Impl = DesktopWindow::Impl;

void toggle_full_screen(Impl& impl, const char*) {
    if (!impl.window) return;
    GdkWindow* w = gtk_widget_get_window(impl.window);
    bool full = w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
    full ? gtk_window_unfullscreen(GTK_WINDOW(impl.window)) : gtk_window_fullscreen(GTK_WINDOW(impl.window));
}

void maximize(Impl& impl, const char*) {
    if (!impl.window) return;
    gtk_window_is_maximized(GTK_WINDOW(impl.window)) ? gtk_window_unmaximize(GTK_WINDOW(impl.window))
                                                     : gtk_window_maximize(GTK_WINDOW(impl.window));
}

void minimize(Impl& impl, const char*) {
    if (impl.window) gtk_window_iconify(GTK_WINDOW(impl.window));
}

void close_window(Impl& impl, const char*) {
    if (impl.window) gtk_window_close(GTK_WINDOW(impl.window));
}

void edit_page(Impl& impl, const char* command) {
    if (impl.view) webkit_web_view_execute_editing_command(impl.view, command);
}

struct MenuItem {
    const char* label;  // "_" marks the mnemonic; nullptr is a separator
    void (*activate)(Impl&, const char* command) = nullptr;
    const char* command = nullptr;  // the page's editing command
    // The shortcut shown beside the label. The web view handles these keys
    // itself; binding them on the window would take them from the page.
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
};

constexpr MenuItem SEPARATOR{nullptr};
constexpr auto CTRL = GDK_CONTROL_MASK;
constexpr auto SHIFT_CTRL = GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK);

// Hide, hide others and show all have no counterpart without a dock.
constexpr MenuItem WINDOW_MENU[] = {
    {"Toggle _Full Screen", toggle_full_screen},
    SEPARATOR,
    {"M_aximize", maximize},
    {"_Minimize", minimize},
    {"_Close", close_window},
    SEPARATOR,
    {"E_xit", close_window},
};

constexpr MenuItem EDIT_MENU[] = {
    {"_Undo", edit_page, "Undo", GDK_KEY_z, CTRL},
    {"_Redo", edit_page, "Redo", GDK_KEY_z, SHIFT_CTRL},
    SEPARATOR,
    {"Cu_t", edit_page, WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x, CTRL},
    {"_Copy", edit_page, WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c, CTRL},
    {"_Paste", edit_page, WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v, CTRL},
    SEPARATOR,
    {"Select _All", edit_page, WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a, CTRL},
};

constexpr const char* ITEM_KEY = "kv-menu-item";

void on_activate(GtkMenuItem* widget, gpointer data) {
    const auto* item = static_cast<const MenuItem*>(g_object_get_data(G_OBJECT(widget), ITEM_KEY));
    if (item && item->activate) item->activate(*static_cast<Impl*>(data), item->command);
}

void add_menu(Impl& impl, GtkWidget* bar, const char* title, std::span<const MenuItem> items) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(title);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    for (const MenuItem& item : items) {
        if (!item.label) {
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* widget = gtk_menu_item_new_with_mnemonic(item.label);
        if (item.key) {
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), item.key, item.mods);
        }
        g_object_set_data(G_OBJECT(widget), ITEM_KEY, const_cast<MenuItem*>(&item));
        g_signal_connect(widget, "activate", G_CALLBACK(on_activate), &impl);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
}

}  // namespace

GtkWidget* build_menu_bar(Impl& impl) {
    GtkWidget* bar = gtk_menu_bar_new();
    add_menu(impl, bar, "_Window", WINDOW_MENU);
    add_menu(impl, bar, "_Edit", EDIT_MENU);
    return bar;
}

}  // namespace kv::gtk
