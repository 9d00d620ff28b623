#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace kv::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;    // without the query, as sent (not decoded)
    std::string query;   // the raw text after "?", empty when none
    HeaderList headers;  // as sent, sorted by name (case-insensitively)
    std::string body;

    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> header_names() const;
};

// What the server does with one request.
struct Reply {
    enum class Action {
        Answer,    // status, headers, body
        Hang,      // never answer (until the server goes away)
        DropBody,  // send the headers and `drop_after` bytes of the body, then close
        Stream,    // `body`, then `fill` bytes up to `stream_size`, made while sent
    };
    Action action = Action::Answer;
    int status = 200;
    HeaderList headers;
    std::string body;
    std::string content_type = "application/json";
    std::size_t drop_after = 0;
    std::size_t stream_size = 0;
    char fill = 'a';
    bool chunked = false;  // no Content-Length: the size shows only at the end

    static Reply json(int status, std::string body);
    static Reply text(int status, std::string body, std::string content_type = "text/plain");
    static Reply redirect(int status, std::string location);
    static Reply hang();
    static Reply drop_body(int status, std::string body, std::size_t sent_bytes);
    // A body of `size` bytes that is never held whole: `head`, then `fill` repeated.
    static Reply stream(int status, std::size_t size, std::string head = "", char fill = 'a', bool chunked = false,
                        std::string content_type = "application/json");
};

// An HTTP server on 127.0.0.1 at a free port, running in this process. It records
// every request and answers from a script: replies queued for a method and path
// are used in order; once a queue is empty its last reply repeats; a request no
// script matches gets 404 with a short text naming it.
class FakeServer {
public:
    // PEM files of a certificate and its key make it an https server.
    struct Tls {
        std::string cert_file;
        std::string key_file;
    };

    FakeServer();
    explicit FakeServer(const Tls& tls);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    std::string base_url() const;  // "http://127.0.0.1:<port>" (https with Tls)
    std::string url(std::string_view path) const { return base_url() + std::string(path); }

    void on(std::string method, std::string path, Reply reply);
    // Decides every reply itself, before the queued ones are looked at.
    void on_any(std::function<std::optional<Reply>(const RecordedRequest&)> handler);
    // Looked at before every other reply: a test's own answer to some requests
    // of a fake that otherwise keeps its rules (a refusal, a redirect elsewhere).
    void divert(std::function<std::optional<Reply>(const RecordedRequest&)> handler);

    std::vector<RecordedRequest> requests() const;

    // Ends every hanging reply (their connections are closed without an answer).
    void release_hangs();

    // Requests for which `held` holds wait unanswered until let_go() (or the
    // server goes away), then get their usual reply: an exchange kept in flight.
    void hold(std::function<bool(const RecordedRequest&)> held);
    void let_go();
    std::size_t waiting() const;

    // Body bytes of streamed replies handed to the connection so far.
    std::size_t streamed_bytes() const { return streamed_.load(); }

private:
    void start();
    Reply reply_for(const RecordedRequest& request);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool releasing_ = false;
    std::vector<RecordedRequest> requests_;
    std::map<std::pair<std::string, std::string>, std::deque<Reply>> script_;
    std::function<std::optional<Reply>(const RecordedRequest&)> handler_;
    std::function<std::optional<Reply>(const RecordedRequest&)> divert_;
    std::atomic<std::size_t> streamed_{0};
    std::function<bool(const RecordedRequest&)> held_;
    std::size_t waiting_ = 0;
};

// An http address on 127.0.0.1 where nothing listens (connections are refused).
std::string refused_url(std::string_view path = "/");

// A port on 127.0.0.1 that completes TCP connections (in the kernel's backlog)
// but never reads or writes: an https client stays stuck in its TLS handshake.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace kv::testing
