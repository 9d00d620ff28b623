/*
 * Sends one HTTP request through a libcurl that is loaded on first use, and follows redirects
 * itself. send appends the query once, then repeats exchange_once, each time on a fresh easy
 * handle driven by its own multi handle, and rewrites the request through redirected_request until
 * an answer is not a redirect to follow. During an exchange one Transfer is shared by the header,
 * body and progress callbacks and the polling loop. The header callback collects the final status
 * and headers, the body callback appends bytes up to the size cap, and the progress callback and
 * the loop track movement for the stall time-out and the stop token. A failure before the headers
 * were complete becomes the exchange's error; one after it becomes the answer's body_error.
 */
#include "http/client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include "http/form_encoding.hpp"
#include "http/header_rules.hpp"
#include "http/internal/curl_library.hpp"
#include "http/redirect.hpp"

namespace kv::http {
namespace {

using Clock = std::chrono::steady_clock;

// Only called once curl_library() has loaded it.
const CurlLibrary& curl() { return *curl_library(); }

Error transport_error(std::string message) { return Error{ErrorKind::Transport, std::move(message)}; }

Error cancelled_error() { return Error{ErrorKind::Cancelled, std::string(CANCELLED_MESSAGE)}; }

// Whole seconds print as seconds, anything else as milliseconds: 300000 ms gives "300 s", 1500 ms
// gives "1500 ms".
std::string duration_text(std::chrono::milliseconds ms) {
    if (ms.count() % 1000 == 0) return fmt::format("{} s", ms.count() / 1000);
    return fmt::format("{} ms", ms.count());
}

// Only an exact multiple of a MiB prints in MiB: 4194304 gives "4 MiB", 1500000 gives "1500000
// bytes", and 0 gives "0 bytes".
std::string size_text(std::size_t bytes) {
    constexpr std::size_t MIB = std::size_t{1} << 20;
    if (bytes >= MIB && bytes % MIB == 0) return fmt::format("{} MiB", bytes / MIB);
    return fmt::format("{} bytes", bytes);
}

Error too_large_error(std::size_t limit) {
    return Error{ErrorKind::TooLarge,
                 fmt::format("the answer is larger than {}, the most this request reads", size_text(limit))};
}

// The value of a Content-Length line, when it is a plain decimal number.
std::optional<std::uint64_t> content_length(const std::vector<Header>& headers) {
    // The first Content-Length that parses wins; one with a sign, other text or a value past 64
    // bits fails from_chars or the end check and is skipped. Values arrive already trimmed by
    // on_header.
    for (const auto& h : headers) {
        if (!same_header_name(h.name, "Content-Length")) continue;
        std::uint64_t value = 0;
        const char* end = h.value.data() + h.value.size();
        auto [ptr, ec] = std::from_chars(h.value.data(), end, value);
        if (ec == std::errc() && ptr == end) return value;
    }
    return std::nullopt;
}

// Deleters for the unique_ptrs below; they call through the loaded table, so they only run on
// handles made after curl_library() succeeded.
struct EasyCloser {
    void operator()(CURL* c) const { curl().easy_cleanup(c); }
};
struct MultiCloser {
    void operator()(CURLM* m) const { curl().multi_cleanup(m); }
};
struct SlistCloser {
    void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};

// State one exchange shares with libcurl's callbacks.
struct Transfer {
    // Set before any callback can run; every callback dereferences it.
    const Options* options = nullptr;
    Response response;
    // Status of the latest status line, 0 until one parses; headers_complete turns true only at
    // the blank line ending a block whose status is 200 or more.
    int pending_status = 0;
    bool headers_complete = false;
    // Running total of bytes moved both ways; only a change of it resets last_activity.
    curl_off_t moved = 0;
    Clock::time_point last_activity = Clock::now();
    bool cancelled = false;
    bool stalled = false;
    bool too_large = false;

    // A repeated total is not activity, so an idle connection that keeps reporting the same count
    // still lets the stall timer run out.
    void note_activity(curl_off_t total) {
        if (total != moved) {
            moved = total;
            last_activity = Clock::now();
        }
    }

    // Both flags stick once set, and both can be set together; exchange_once looks at cancelled
    // first.
    bool should_abort() {
        if (options->stop.stop_requested()) cancelled = true;
        if (Clock::now() - last_activity > options->stall_timeout) stalled = true;
        return cancelled || stalled;
    }
};

// Strips spaces and tabs in front and also CR and LF at the end, so a raw line "Name: v\r\n"
// becomes "Name: v".
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// libcurl calls this once per header line, including the status line of every interim 1xx block
// and of the final block. Returning less than size * count makes libcurl end the transfer with an
// error.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line = trim(std::string_view(data, size * count));
    t->last_activity = Clock::now();
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim 1xx answer or the final one.
        t->response.headers.clear();
        t->headers_complete = false;
        t->pending_status = 0;
        std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            // "HTTP/1.1 204 No Content" gives "204". When the code does not parse, pending_status
            // stays 0 and the blank line then completes nothing.
            std::string_view code = line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), t->pending_status);
        }
    } else if (line.empty()) {
        // An interim "100 Continue" block ends here without completing; the headers of the next
        // block replace it.
        if (t->pending_status >= 200) {
            t->headers_complete = true;
            t->response.status = t->pending_status;
            // Refused before a byte of it is read; a fitting one gets its room at once.
            if (auto length = content_length(t->response.headers)) {
                // With the default cap of 4194304, a Content-Length of 5000000 is refused. Since
                // headers_complete is already true, the exchange returns the status and headers
                // with a TooLarge body_error.
                if (*length > t->options->max_body_bytes) {
                    t->too_large = true;
                    return 0;
                }
                t->response.body.reserve(static_cast<std::size_t>(*length));
            }
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        // Only lines with a colon are kept; a value may be empty after trimming.
        t->response.headers.push_back(
            {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return size * count;
}

// body.size() never exceeds max_body_bytes, because every append is checked first, so the
// subtraction cannot wrap. With 10 bytes of room left, a 16-byte chunk is refused. This catches
// answers without a Content-Length.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (n > t->options->max_body_bytes - t->response.body.size()) {
        t->too_large = true;
        return 0;  // ends the transfer
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    t->response.body.insert(t->response.body.end(), bytes, bytes + n);
    return n;
}

// A non-zero return makes libcurl abort the transfer, which is how a stop request or a stall ends
// it from inside libcurl.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    t->note_activity(dlnow + ulnow);
    return t->should_abort() ? 1 : 0;
}

// Compared without regard to ASCII case, so "content-type" counts as setting Content-Type.
bool caller_sets(const Request& request, std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const Header& h) { return same_header_name(h.name, name); });
}

// Any header that header_problem refuses fails the whole request before anything is sent; the
// message names the header but not its value.
std::expected<std::unique_ptr<curl_slist, SlistCloser>, Error> header_list(const Request& request) {
    std::unique_ptr<curl_slist, SlistCloser> list;
    // When slist_append fails, the unique_ptr takes back the old head, so the list built so far is
    // still freed.
    auto append = [&](const std::string& line) {
        // On success the old head lives on inside the longer list.
        curl_slist* head = list.release();
        curl_slist* next = curl().slist_append(head, line.c_str());
        list.reset(next ? next : head);
        return next != nullptr;
    };
    for (const auto& h : request.headers) {
        if (auto problem = header_problem(h)) return std::unexpected(transport_error(std::move(*problem)));
        // libcurl sends "Name;" as a header with an empty value.
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        if (!append(line)) return std::unexpected(transport_error("out of memory"));
    }
    // libcurl adds these on its own; an empty line removes them.
    for (std::string_view own : {"Content-Type", "Expect", "Accept"}) {
        // A header the caller sets stays as given, and no removal line is added for it; otherwise
        // "Name:" with nothing after the colon suppresses libcurl's own.
        if (!caller_sets(request, own) && !append(std::string(own) + ":")) {
            return std::unexpected(transport_error("out of memory"));
        }
    }
    return list;
}

std::string curl_error_text(CURLcode code, const char* buffer) {
    // libcurl's error buffer holds a more detailed text than the generic one for the code; it was
    // zeroed, so it is empty when libcurl wrote nothing.
    if (buffer[0] != '\0') return buffer;
    return curl().easy_strerror(code);
}

// One request on a fresh handle, redirects not followed.
std::expected<Response, Error> exchange_once(const Request& request, const std::string& url, const Options& options) {
    // The address is checked before libcurl is loaded, so a refused address never loads it.
    if (!is_http_address(url)) return std::unexpected(transport_error("only http and https addresses are allowed"));
    if (!curl_library()) return std::unexpected(transport_error("the HTTP library (libcurl) could not be loaded"));
    std::unique_ptr<CURL, EasyCloser> easy(curl().easy_init());
    std::unique_ptr<CURLM, MultiCloser> multi(curl().multi_init());
    if (!easy || !multi) return std::unexpected(transport_error("could not create the HTTP client"));

    auto headers = header_list(request);
    if (!headers) return std::unexpected(headers.error());

    Transfer transfer;
    transfer.options = &options;
    // Lives on this frame for the whole transfer, as CURLOPT_ERRORBUFFER requires.
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    curl().easy_setopt(h, CURLOPT_URL, url.c_str());
    curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // send follows redirects itself, so redirected_request can drop credentials and headers on the
    // way.
    curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // A given CA file replaces the system store; clearing CAPATH leaves its certificates as the
    // only ones trusted.
    if (!options.ca_file.empty()) {
        curl().easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
        curl().easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // Only connecting is bounded by libcurl; the rest of the exchange is bounded by the stall
    // check.
    curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl().easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl().easy_setopt(h, CURLOPT_HTTPHEADER, headers->get());
    curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl().easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Progress reporting must be on for the xferinfo callback to be called at all.
    curl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl().easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    // Post, Put and Patch always send a body, even an empty one with length 0. A Get with a body
    // goes through the POST set-up and is then named "GET" again below.
    const bool sends_body = !request.body.empty() || request.method == Method::Post || request.method == Method::Put ||
                            request.method == Method::Patch;
    if (sends_body) {
        // libcurl does not copy POSTFIELDS, so request.body must outlive the transfer, which it
        // does as the caller's request.
        curl().easy_setopt(h, CURLOPT_POST, 1L);
        curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl().easy_setopt(h, CURLOPT_POSTFIELDS,
                           request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
    } else {
        curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // Post and a bodiless Get keep the verb libcurl's own set-up gives; every other method names
    // itself.
    if (request.method != Method::Post && request.method != Method::Get) {
        curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str());
    } else if (request.method == Method::Get && sends_body) {
        curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    }

    // From here on every exit removes the handle before the handles are cleaned up. The stop
    // callback registered next wakes multi_poll, so a stop request is seen without waiting out
    // poll_ms.
    if (curl().multi_add_handle(multi.get(), h) != CURLM_OK) {
        return std::unexpected(transport_error("could not create the HTTP client"));
    }
    // Declared after the handles, so it is gone before they are.
    std::stop_callback wake(options.stop, [m = multi.get()] { curl().multi_wakeup(m); });

    // An eighth of the stall time-out, kept between 5 and 200 ms: the default 300000 ms gives 200,
    // a stall time-out of 20 ms gives 5.
    const auto poll_ms =
        static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(options.stall_timeout.count() / 8, 5, 200));
    std::optional<CURLcode> result;
    // should_abort runs at least once per poll, so a stop or stall is noticed within about poll_ms
    // even while libcurl waits.
    while (!transfer.should_abort()) {
        int running = 0;
        CURLMcode mc = curl().multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) {
            curl().multi_remove_handle(multi.get(), h);
            return std::unexpected(transport_error(curl().multi_strerror(mc)));
        }
        int queued = 0;
        // Drains every queued message; only the DONE message carries the transfer's result.
        while (CURLMsg* msg = curl().multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        }
        // running reaching 0 without a DONE message leaves result empty, reported below as
        // "transfer ended without a result".
        if (result || running == 0) break;
        // Activity is also sampled here from the handle's counters, between progress callbacks.
        curl_off_t down = 0, up = 0;
        curl().easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &down);
        curl().easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &up);
        transfer.note_activity(down + up);
        curl().multi_poll(multi.get(), nullptr, 0, poll_ms, nullptr);
    }
    curl().multi_remove_handle(multi.get(), h);

    // A cancelled exchange gives Cancelled even when headers had already come.
    if (transfer.cancelled) return std::unexpected(cancelled_error());
    std::optional<Error> failure;
    // The flags are checked before libcurl's result, because a refusal by a callback shows up
    // there only as a generic write or abort error.
    if (transfer.too_large) {
        failure = too_large_error(options.max_body_bytes);
        // What came is no answer; the room it took is given back at once.
        transfer.response.body = Bytes();
    } else if (transfer.stalled) {
        failure = Error{ErrorKind::TimedOut, fmt::format("operation timed out: nothing sent or received for {}",
                                                         duration_text(options.stall_timeout))};
    } else if (!result) {
        failure = transport_error("transfer ended without a result");
    } else if (*result != CURLE_OK) {
        // libcurl's own time-out is the connect time-out; the stall check is ours.
        const ErrorKind kind = *result == CURLE_OPERATION_TIMEDOUT ? ErrorKind::TimedOut : ErrorKind::Transport;
        failure = Error{kind, curl_error_text(*result, error_buffer)};
    }

    // A failure after complete headers keeps the status and headers and goes into body_error, so a
    // refused large body still returns, say, 200 with a TooLarge body_error.
    if (failure) {
        if (!transfer.headers_complete) return std::unexpected(std::move(*failure));
        transfer.response.body_error = std::move(failure);
    }
    // No failure but no final headers, as when the connection closes after only a 1xx block.
    if (!transfer.headers_complete) return std::unexpected(transport_error("the server sent no complete answer"));

    // libcurl works out the redirect target even though it does not follow it; it replaces the
    // answer's url only for redirect statuses.
    if (is_redirect_status(transfer.response.status)) {
        char* location = nullptr;
        curl().easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        // Kept in the answer for the caller that follows it.
        if (location) transfer.response.url = location;
    }
    return std::move(transfer.response);
}

}  // namespace

// The query is appended to the first address only; redirected_request clears it for later hops,
// whose Location is used as given.
std::expected<Response, Error> send(const Request& request, const Options& options) {
    Request current = request;
    std::string url = append_query(current.url, current.query);
    for (int redirects = 0;; ++redirects) {
        // A stop is checked before every hop, so none starts after a stop request.
        if (options.stop.stop_requested()) return std::unexpected(cancelled_error());
        auto response = exchange_once(current, url, options);
        if (!response) return response;
        // A redirect whose body broke off or that gives no Location is returned as the answer;
        // response->url is then set to the address that was asked.
        const bool follow = is_redirect_status(response->status) && !response->url.empty() && !response->body_error;
        if (!follow) {
            response->url = url;
            return response;
        }
        // redirects counts hops already followed: with MAX_REDIRECTS at N, N hops are followed,
        // and a redirect in the (N+1)th answer fails.
        if (redirects == MAX_REDIRECTS) {
            return std::unexpected(transport_error(fmt::format("too many redirects (more than {})", MAX_REDIRECTS)));
        }
        auto next = redirected_request(current, response->status, response->url);
        if (!next) return std::unexpected(transport_error(next.error()));
        current = std::move(*next);
        url = current.url;
    }
}

}  // namespace kv::http
