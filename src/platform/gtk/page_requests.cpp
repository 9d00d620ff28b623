// Requests of the page under our scheme, and the navigations it may make.

#include <libsoup/soup.h>

#include <atomic>
#include <string>
#include <utility>

#include "platform/gtk/app_origin.hpp"
#include "platform/gtk/internal/window_impl.hpp"

namespace kv::gtk {

namespace detail {

// Shared by the request handler and every SchemeResponder copy; whichever of finish_here, a
// responder call or the destructor first flips answered sends the only answer.
struct PendingRequest {
    WebKitURISchemeRequest* request;  // one reference held
    std::atomic<bool> answered{false};

    // Takes its own reference because answers often come from a pool job after the signal handler
    // has returned.
    explicit PendingRequest(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
    // When the last owner drops it unanswered, possibly on a pool thread, a default response is
    // posted to the main thread.
    ~PendingRequest() {
        if (!answered.exchange(true)) finish(request, platform::PageResponse{});
    }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // Main thread only: WebKit wants its requests finished there. The body
    // is handed over, not copied: an image may be hundreds of megabytes.
    static void finish_now(WebKitURISchemeRequest* request, platform::PageResponse response) {
        // The GBytes owns the moved string and deletes it when its last reference goes, which may
        // be after this function returns.
        auto* body = new std::string(std::move(response.body));
        const gsize size = body->size();
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), size, [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        // The reason phrase comes from libsoup's table, e.g. status 200 gives "OK".
        webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status),
                                              soup_status_get_phrase(static_cast<guint>(response.status)));
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
            // Matched case-insensitively and also set as the MIME type, where the last of repeated
            // Content-Type headers wins; every header is still appended.
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(r, value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(r, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, r);
        g_object_unref(r);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // Main thread only: answers at once.
    void finish_here(platform::PageResponse response) {
        // A WebKit request must be finished once, so the atomic exchange lets only the first
        // caller through.
        if (answered.exchange(true)) return;
        finish_now(request, std::move(response));
        // Drops the constructor's reference; the destructor later sees answered set and sends
        // nothing.
        g_object_unref(request);
        request = nullptr;
    }

    static void finish(WebKitURISchemeRequest* request, platform::PageResponse response) {
        // The request reference and the response travel in the task, so this may be called from
        // any thread.
        post_to_main([request, response = std::move(response)]() mutable {
            finish_now(request, std::move(response));
            g_object_unref(request);
        });
    }
};

}  // namespace detail

void SchemeResponder::operator()(platform::PageResponse response) const {
    // A responder without a pending request, or whose request was already answered, does nothing.
    if (!pending_ || pending_->answered.exchange(true)) return;
    WebKitURISchemeRequest* request = pending_->request;
    pending_->request = nullptr;
    detail::PendingRequest::finish(request, std::move(response));
}

void DesktopWindow::register_handler(std::string name, SchemeHandler handler) {
    impl_->handlers.insert_or_assign(std::move(name), std::move(handler));
}

namespace {

void handle_request(DesktopWindow::Impl& impl, WebKitURISchemeRequest* request) {
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    // Created before any check so that every return below, including dropped and unknown paths,
    // still answers through the destructor.
    auto pending = std::make_shared<detail::PendingRequest>(request);
    SchemeResponder responder(pending);
    if (!navigation_allowed(uri)) return;  // dropped: answers not-found
    std::string_view path = app_path_of(uri);
    if (impl.first_requests.size() < DesktopWindow::Impl::FIRST_REQUESTS_KEPT) impl.first_requests.emplace_back(path);
    std::string_view segment = first_segment(path);
    // A handler gets the request only when the path is more than one character longer than its
    // first segment; otherwise the files are tried.
    if (auto h = impl.handlers.find(segment); h != impl.handlers.end() && path.size() > segment.size() + 1) {
        h->second(uri, std::move(responder));
        return;
    }
    // A path matching neither a handler nor a file falls off the end and is answered with a
    // default response by the pending request's destructor.
    if (auto f = impl.files.find(path); f != impl.files.end()) {
        // A read-ahead result is taken once and erased, and answered at once since this runs on
        // the main thread.
        if (auto response = take_read_ahead(impl, path, f->second)) {
            // Updates are appended only to a successful read, so they run in the page together
            // with this script.
            if (f->second.carries_updates && response->status == 200) response->body += take_queued_updates(impl);
            pending->finish_here(std::move(*response));
            return;
        }
        if (!f->second.carries_updates) {
            impl.pool->submit(
                [file = f->second, responder = std::move(responder)] { responder(read_page_file(file)); });
            return;
        }
        // The updates are taken on the main thread, where they are queued.
        impl.pool->submit([&impl, file = f->second, responder = std::move(responder)]() mutable {
            // pending_scripts belongs to the main thread, so the file is read on the pool and the
            // updates are taken after hopping back.
            post_to_main([&impl, response = read_page_file(file), responder = std::move(responder)]() mutable {
                if (response.status == 200) response.body += take_queued_updates(impl);
                responder(std::move(response));
            });
        });
        return;
    }
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    handle_request(*static_cast<DesktopWindow::Impl*>(data), request);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // New-window requests are always ignored; a navigation goes ahead only to an allowed URI, and
    // one without a URI is ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && navigation_allowed(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void register_app_scheme(DesktopWindow::Impl& impl) {
    const std::string scheme(APP_SCHEME);
    webkit_web_context_register_uri_scheme(impl.context, scheme.c_str(), on_scheme_request, &impl, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

void connect_navigation_policy(DesktopWindow::Impl& impl) {
    g_signal_connect(impl.view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
}

}  // namespace kv::gtk
