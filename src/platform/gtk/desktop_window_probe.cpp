/*
 * Reads a DesktopWindow's state through its shared Impl (window widget, menu bar, web view, load
 * flag, recorded requests) and drives the window as a user or test would. Getters return neutral
 * values when the window or view pointer is null: an empty string, {0, 0}, false or an empty list.
 * Menu queries walk the menu bar's GTK children and turn each item into a MenuEntry through
 * entry_of. Every open-dialog method first finds the visible GTK file chooser among the toplevels.
 * run_until spins the default main context, so effects of resize_page, press_key or a dialog
 * answer can be awaited before they are read.
 */
#include "platform/gtk/desktop_window_probe.hpp"

#include "platform/gtk/internal/window_impl.hpp"

namespace kv::gtk {

namespace {

// Copies the container's direct children and frees only the GList, not the widgets. A null
// container, as from a menu item with no submenu, gives an empty vector.
std::vector<GtkWidget*> children_of(GtkWidget* container) {
    std::vector<GtkWidget*> out;
    if (!container) return out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

// Separators give "-" alone. The label is copied with every underscore dropped, so "_Edit" gives
// "Edit". The mnemonic and accelerator come from the item's child label when it is a label or an
// accel label.
MenuEntry entry_of(GtkWidget* item) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return MenuEntry{"-"};
    MenuEntry entry;
    if (const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(item)))
        for (const char* p = l; *p; ++p)
            if (*p != '_') entry.label += *p;
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_LABEL(label)) {
        guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(label));
        gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_lower(key));
        // A label without a mnemonic reports GDK_KEY_VoidSymbol; the c < 0x80 test keeps only
        // ASCII, which fits the char field.
        if (key != GDK_KEY_VoidSymbol && c > 0 && c < 0x80) entry.mnemonic = static_cast<char>(c);
    }
    if (GTK_IS_ACCEL_LABEL(label)) {
        guint key = 0;
        GdkModifierType mods = GdkModifierType(0);
        gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
        if (key) {
            // GTK returns a newly allocated display string such as "Ctrl+Z"; it is copied into the
            // entry, then freed.
            gchar* text = gtk_accelerator_get_label(key, mods);
            entry.accelerator = text;
            g_free(text);
        }
    }
    return entry;
}

// Returns the last visible GtkFileChooserDialog in toplevel order, or null when none is shown, as
// when a desktop portal draws the dialog instead.
GtkWidget* file_chooser_window() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    // The toplevel list does not reference its windows, so only the list itself is freed.
    g_list_free(windows);
    return found;
}

}  // namespace

bool DesktopWindowProbe::page_loaded() const { return window_.impl_->loaded; }

std::vector<std::string> DesktopWindowProbe::first_requests() const { return window_.impl_->first_requests; }

std::string DesktopWindowProbe::title() const {
    GtkWidget* w = window_.impl_->window;
    const char* t = w ? gtk_window_get_title(GTK_WINDOW(w)) : nullptr;
    // A window without a title reads as an empty string.
    return t ? t : "";
}

std::pair<int, int> DesktopWindowProbe::window_size() const {
    GtkWidget* w = window_.impl_->window;
    if (!w) return {0, 0};
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    return {width, height};
}

std::pair<int, int> DesktopWindowProbe::page_size() const {
    WebKitWebView* view = window_.impl_->view;
    if (!view) return {0, 0};
    // This is the view's current allocation, which changes only after GTK lays out again, so right
    // after resize_page it can still hold the old size.
    return {gtk_widget_get_allocated_width(GTK_WIDGET(view)), gtk_widget_get_allocated_height(GTK_WIDGET(view))};
}

bool DesktopWindowProbe::resizable() const {
    GtkWidget* w = window_.impl_->window;
    return w && gtk_window_get_resizable(GTK_WINDOW(w));
}

bool DesktopWindowProbe::has_icon() const {
    GtkWidget* w = window_.impl_->window;
    return w && gtk_window_get_icon(GTK_WINDOW(w));
}

bool DesktopWindowProbe::developer_tools_enabled() const {
    WebKitWebView* view = window_.impl_->view;
    return view && webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view));
}

std::string DesktopWindowProbe::current_uri() const {
    WebKitWebView* view = window_.impl_->view;
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri ? uri : "";
}

std::vector<MenuEntry> DesktopWindowProbe::menu_bar() const {
    std::vector<MenuEntry> out;
    if (!window_.impl_->window) return out;
    for (GtkWidget* top : children_of(window_.impl_->menu_bar)) out.push_back(entry_of(top));
    return out;
}

std::vector<MenuEntry> DesktopWindowProbe::menu(const std::string& title) const {
    std::vector<MenuEntry> out;
    if (!window_.impl_->window) return out;
    for (GtkWidget* top : children_of(window_.impl_->menu_bar)) {
        // Matches the underscore-free label, so "File" finds "_File". Entries of several top items
        // sharing one title are appended together.
        if (entry_of(top).label != title) continue;
        for (GtkWidget* item : children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top))))
            out.push_back(entry_of(item));
    }
    return out;
}

void DesktopWindowProbe::resize_page(int width, int height) const {
    GtkWidget* w = window_.impl_->window;
    if (!w) return;
    // The menu bar (and any frame inside the window) keeps its size.
    auto [window_width, window_height] = window_size();
    auto [page_width, page_height] = page_size();
    // Adds the current gap between window and page, e.g. window 800x600 with page 800x570: a
    // request for 1024x768 asks for 1024x798. The gap is read from the current sizes, so a resize
    // not yet applied skews it.
    gtk_window_resize(GTK_WINDOW(w), width + (window_width - page_width), height + (window_height - page_height));
    // On top, so a screenshot that follows shows this window and not another one over it.
    // With the keyboard focus too: without a window manager the focus follows the pointer,
    // and a window shrunk away from under it loses it, and the page its focus rings.
    if (GdkWindow* gdk = gtk_widget_get_window(w)) {
        gdk_window_raise(gdk);
        gdk_window_focus(gdk, GDK_CURRENT_TIME);
    }
}

void DesktopWindowProbe::press_key(unsigned keyval, unsigned modifiers) const {
    WebKitWebView* view = window_.impl_->view;
    GdkWindow* target = view ? gtk_widget_get_window(GTK_WIDGET(view)) : nullptr;
    if (!target) return;
    // Key events given to the toplevel go to its focus widget, so the view must hold the focus for
    // the page to see the key.
    gtk_widget_grab_focus(GTK_WIDGET(view));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // Looks up a hardware keycode for the keyval; when none exists, keycode and group stay 0. The
    // array is freed after both events.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // The event holds its own reference on the window, which gdk_event_free releases.
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = modifiers;
        event->key.keyval = keyval;
        event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        // Dispatched synchronously, press first, then release.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

// pred is tested before each iteration and once more at the end, so with a zero timeout no
// iteration runs, yet pred still decides the result.
bool DesktopWindowProbe::run_until(std::chrono::milliseconds timeout, const std::function<bool()>& pred) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // A ticking source, so a blocking iteration wakes to look at the clock.
    guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!pred() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    // Removed so the 10 ms tick does not keep waking the loop after the wait; that tick also
    // bounds how far past the deadline a blocking iteration can run.
    g_source_remove(tick);
    return pred();
}

std::expected<void, std::string> DesktopWindowProbe::save_screenshot(const std::filesystem::path& png) const {
    if (!window_.impl_->window) return std::unexpected("the window is closed");
    GdkWindow* w = gtk_widget_get_window(window_.impl_->window);
    if (!w) return std::unexpected("the window is not shown");
    // Captures the GdkWindow from its origin at its own width and height, which covers the menu
    // bar and page but not the window manager's frame.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
    if (!shot) return std::unexpected("the window could not be read");
    GError* error = nullptr;
    bool ok = gdk_pixbuf_save(shot, png.c_str(), "png", &error, nullptr);
    g_object_unref(shot);
    if (!ok) {
        // The GError's message is copied before the error is freed.
        std::string message = error ? error->message : "the screenshot could not be saved";
        if (error) g_error_free(error);
        return std::unexpected(message);
    }
    return {};
}

// nullopt means no GTK chooser is shown; a shown chooser without a title gives "".
std::optional<std::string> DesktopWindowProbe::open_dialog_title() const {
    GtkWidget* d = file_chooser_window();
    if (!d) return std::nullopt;
    const char* t = gtk_window_get_title(GTK_WINDOW(d));
    return t ? t : "";
}

bool DesktopWindowProbe::open_dialog_has_owner() const {
    GtkWidget* d = file_chooser_window();
    return d && gtk_window_get_transient_for(GTK_WINDOW(d)) != nullptr;
}

// Each filter becomes its name, a colon, then its glob patterns, e.g. "Images: *.png *.jpg". Rules
// of other kinds are skipped, and an unnamed filter starts with ":".
std::vector<std::string> DesktopWindowProbe::open_dialog_filters() const {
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
        // Child 1 is the rule array, a new reference released below. The "&s" pattern points into
        // it, so it is appended before that release.
        GVariant* rules = g_variant_get_child_value(v, 1);
        for (gsize i = 0; i < g_variant_n_children(rules); ++i) {
            guint32 kind = 0;
            const char* pattern = nullptr;
            g_variant_get_child(rules, i, "(u&s)", &kind, &pattern);
            if (kind == 0 && pattern) line += std::string(" ") + pattern;
        }
        g_variant_unref(rules);
        g_variant_unref(v);
        out.push_back(line);
    }
    // Only the list is freed; the chooser keeps its filters.
    g_slist_free(filters);
    return out;
}

// Returns false only when no chooser is shown. With a path, it polls up to 5 s for the selection
// to match, then accepts whatever is selected.
bool DesktopWindowProbe::answer_open_dialog(const std::optional<std::filesystem::path>& path) const {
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
            // A non-blocking iteration plus a 1 ms sleep lets the folder listing progress without
            // the loop stalling when idle.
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
