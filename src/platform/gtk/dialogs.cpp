// Native file dialogs, asynchronous: GtkFileChooserNative with its response
// signal, never a nested main loop.

#include "platform/gtk/app_origin.hpp"
#include "platform/gtk/internal/window_impl.hpp"

namespace kv::gtk {

namespace {

// Heap box for the caller's callback, passed through the signal's user data. on_dialog_response
// takes ownership of it and deletes it.
struct DialogCall {
    std::move_only_function<void(std::vector<std::filesystem::path>)> done;
};

// Runs once per dialog. Only an accepted dialog yields filenames, so cancelling or closing gives
// an empty vector. Each GTK string is copied into a path and freed. The reference from
// gtk_file_chooser_native_new is dropped before done runs.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
    std::vector<std::filesystem::path> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* n = names; n; n = n->next) {
            paths.emplace_back(static_cast<const char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
    }
    g_object_unref(dialog);
    call->done(std::move(paths));
}

}  // namespace

// Maps the kind to an action and button: OpenFolder selects a folder, SaveFile saves with
// overwrite confirmation, and any other kind opens files. Multiple selection is on only for
// OpenFiles. Each filter's extensions go through case_insensitive_pattern.
void DesktopWindow::show_dialog(DialogKind kind, const ui::FileDialog& dialog,
                                std::move_only_function<void(std::vector<std::filesystem::path>)> done) {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "_Open";
    if (kind == DialogKind::OpenFolder) {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        accept = "_Select";
    } else if (kind == DialogKind::SaveFile) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
    }
    // Opened with the title alone: no owner window.
    GtkFileChooserNative* native = gtk_file_chooser_native_new(dialog.title.empty() ? nullptr : dialog.title.c_str(),
                                                               nullptr, action, accept, "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, kind == DialogKind::OpenFiles);
    if (kind == DialogKind::SaveFile) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const ui::FileFilter& f : dialog.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    }
    // The DialogCall and the native dialog are both released only in on_dialog_response.
    g_signal_connect(native, "response", G_CALLBACK(on_dialog_response), new DialogCall{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace kv::gtk
