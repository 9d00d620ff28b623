// Scripts into the page, in order and only once it has loaded (page updates
// given before the page's script is served come with it), page updates one
// at a time so that the page draws and takes input between them, and the
// messages the page posts back through its bridge.

#include <algorithm>

#include "platform/gtk/app_origin.hpp"
#include "platform/gtk/internal/window_impl.hpp"
#include "platform/gtk/main_queue.hpp"

namespace kv::gtk {

namespace {

// Boxes the callback so it can travel as GLib user data; on_script_done takes ownership and
// deletes it.
struct ScriptCall {
    std::move_only_function<void(ScriptResult)> done;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        // Evaluation can fail without a GError, so a fixed message is reported then.
        std::string message = error ? error->message : "script evaluation failed";
        if (error) g_error_free(error);
        call->done(std::unexpected(message));
        return;
    }
    // An undefined result, or a failed conversion, reads as "null": a script ending in void 0
    // gives "null", one ending in 1 + 1 gives "2".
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

void send_script(DesktopWindow::Impl& impl, const std::string& script,
                 std::move_only_function<void(ScriptResult)> done) {
    // Without a view the script is dropped and done is never called.
    if (!impl.view) return;
    if (!done) done = [](ScriptResult) {};
    auto* call = new ScriptCall{std::move(done)};
    webkit_web_view_evaluate_javascript(impl.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        "korvalinth://app/eval.js", nullptr, on_script_done, call);
}

void pump(DesktopWindow::Impl& impl);

// An update's completion lets the next one go.
std::move_only_function<void(ScriptResult)> finishing_update(DesktopWindow::Impl& impl,
                                                             std::move_only_function<void(ScriptResult)> done) {
    // Set when the callback is made, right before the update is sent, so pump holds back later
    // updates.
    impl.update_running = true;
    return [&impl, done = std::move(done)](ScriptResult result) mutable {
        // The flag is cleared before done runs, so an update that done queues is sent right away;
        // the pump after it sends whatever else waits.
        impl.update_running = false;
        if (done) done(std::move(result));
        pump(impl);
    };
}

void pump(DesktopWindow::Impl& impl) {
    // Before the first finished load nothing is sent; everything stays queued in order.
    if (!impl.loaded) return;
    // Strictly in order: plain scripts go without waiting, but a queued update blocks while one
    // runs, and so does everything behind it. With [A, U1, U2, B] and nothing running, A and U1
    // are sent while U2 and B wait for U1.
    while (!impl.pending_scripts.empty() && !(impl.pending_scripts.front().update && impl.update_running)) {
        PendingScript next = std::move(impl.pending_scripts.front());
        impl.pending_scripts.pop_front();
        if (next.update) next.done = finishing_update(impl, std::move(next.done));
        send_script(impl, next.script, std::move(next.done));
    }
    // The next batch may be made while the page applies this one.
    if (impl.pending_scripts.empty()) {
        // Moved out and cleared first, and posted rather than run, so a waiter that queues more
        // work does not reenter this loop.
        auto waiting = std::move(impl.when_updated);
        impl.when_updated.clear();
        for (auto& fn : waiting) post_to_main(std::move(fn));
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& impl = *static_cast<DesktopWindow::Impl*>(data);
    // Only the first finished load counts; a later reload does not reset loaded.
    if (event != WEBKIT_LOAD_FINISHED || impl.loaded) return;
    impl.loaded = true;
    if (!impl.bundled_updates.empty()) {
        // Those that came with the page's script counted their failures there:
        // the ones that threw, and those that found they did not fit.
        auto told = finishing_update(impl, [&impl](ScriptResult result) {
            // Which bundled update failed is unknown, so any nonzero count fails them all: with
            // three bundled and one throwing, the count is "1" and all three get the error.
            const bool ok = result && *result == "0";
            auto updates = std::move(impl.bundled_updates);
            impl.bundled_updates.clear();
            for (auto& done : updates) {
                if (done) done(ok ? ScriptResult("0") : ScriptResult(std::unexpected("an update failed")));
            }
        });
        // Made by finishing_update, so further updates wait until the count comes back; plain
        // scripts queued meanwhile still go.
        send_script(impl, "window.kvFailedUpdates || 0", std::move(told));
    }
    pump(impl);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& impl = *static_cast<DesktopWindow::Impl*>(data);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!jsc_value_is_string(value) || !impl.message_handler) return;
    char* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    impl.message_handler(message);
}

}  // namespace

WebKitUserContentManager* new_bridge(DesktopWindow::Impl& impl) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string signal = "script-message-received::" + std::string(BRIDGE_NAME);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &impl);
    webkit_user_content_manager_register_script_message_handler(content, std::string(BRIDGE_NAME).c_str());
    add_startup_probe(content);
    return content;
}

void connect_script_queue(DesktopWindow::Impl& impl) {
    g_signal_connect(impl.view, "load-changed", G_CALLBACK(on_load_changed), &impl);
}

void DesktopWindow::on_page_message(std::function<void(const std::string&)> handler) {
    impl_->message_handler = std::move(handler);
}

// Takes only the leading run of updates, stopping at the first plain script so order holds; their
// callbacks wait in bundled_updates until the load reads the failure count.
std::string take_queued_updates(DesktopWindow::Impl& impl) {
    std::string out;
    while (!impl.pending_scripts.empty() && impl.pending_scripts.front().update) {
        // Each on its own, as if evaluated: one that throws does not stop the next.
        out += "\ntry {\n" + impl.pending_scripts.front().script +
               "\n} catch (e) {\nwindow.kvFailedUpdates = (window.kvFailedUpdates || 0) + 1; console.error(e);\n}\n";
        // May be empty, since update_page does not default done; the load checks before calling.
        impl.bundled_updates.push_back(std::move(impl.pending_scripts.front().done));
        impl.pending_scripts.pop_front();
    }
    return out;
}

void DesktopWindow::evaluate_script(std::string script, std::move_only_function<void(ScriptResult)> done) {
    if (!done) done = [](ScriptResult) {};
    impl_->pending_scripts.push_back(PendingScript{std::move(script), std::move(done), false});
    pump(*impl_);
}

void DesktopWindow::update_page(std::string script, std::move_only_function<void(ScriptResult)> done) {
    impl_->pending_scripts.push_back(PendingScript{std::move(script), std::move(done), true});
    pump(*impl_);
}

bool DesktopWindow::page_updates_waiting() const {
    if (!impl_->loaded) return true;
    return std::any_of(impl_->pending_scripts.begin(), impl_->pending_scripts.end(),
                       [](const PendingScript& s) { return s.update; });
}

// Before load, or while scripts are still queued, the task waits; otherwise pump posts it at once.
void DesktopWindow::when_page_updated(MainTask fn) {
    impl_->when_updated.push_back(std::move(fn));
    pump(*impl_);
}

// Queued updates are removed without calling their callbacks; the running one and any bundled ones
// are untouched.
void DesktopWindow::drop_queued_updates() {
    std::erase_if(impl_->pending_scripts, [](const PendingScript& s) { return s.update; });
}

}  // namespace kv::gtk
