#include "support/fake_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace kv::testing {
namespace {

// ASCII case-insensitive equality; the unsigned char cast keeps tolower defined for bytes above
// 127.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Entries the server library adds to the header map itself.
bool is_pseudo_header(std::string_view name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Splits the target at its first '?': "/a/b?x=1&y=2" gives path "/a/b" and query "x=1&y=2";
// without '?' the query stays empty. Nothing is decoded.
RecordedRequest record(const httplib::Request& req) {
    RecordedRequest out;
    out.method = req.method;
    std::string_view target = req.target;
    std::size_t question = target.find('?');
    out.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) out.query = std::string(target.substr(question + 1));
    for (const auto& [name, value] : req.headers) {
        if (!is_pseudo_header(name)) out.headers.emplace_back(name, value);
    }
    out.body = req.body;
    return out;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (same_name(n, name)) return v;
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
    std::vector<std::string> names;
    for (const auto& [n, v] : headers) names.push_back(n);
    return names;
}

Reply Reply::json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

Reply Reply::redirect(int status, std::string location) {
    Reply r = text(status, "", "text/plain");
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

Reply Reply::hang() {
    Reply r;
    r.action = Action::Hang;
    return r;
}

// drop_after is clamped to the body: a 10-byte body with sent_bytes 50 sends all 10 and then
// closes.
Reply Reply::drop_body(int status, std::string body, std::size_t sent_bytes) {
    Reply r = json(status, std::move(body));
    r.action = Action::DropBody;
    r.drop_after = std::min(sent_bytes, r.body.size());
    return r;
}

// stream_size never falls below the head's length: size 5 with an 8-byte head streams 8 bytes.
Reply Reply::stream(int status, std::size_t size, std::string head, char fill, bool chunked, std::string content_type) {
    Reply r;
    r.action = Action::Stream;
    r.status = status;
    r.body = std::move(head);
    r.stream_size = std::max(size, r.body.size());
    r.fill = fill;
    r.chunked = chunked;
    r.content_type = std::move(content_type);
    return r;
}

FakeServer::FakeServer() : server_(std::make_unique<httplib::Server>()) { start(); }

// Throws when cpp-httplib cannot load the certificate or key, before any port is bound.
FakeServer::FakeServer(const Tls& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str())), tls_(true) {
    if (!server_->is_valid()) throw std::runtime_error("fake server: unusable certificate or key");
    start();
}

void FakeServer::start() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded = record(req);
        {
            std::unique_lock lock(mutex_);
            // The predicate runs under mutex_; release_hangs also satisfies the wait, so
            // destruction frees held requests too.
            if (held_ && held_(recorded)) {
                ++waiting_;
                released_.wait(lock, [this] { return releasing_ || !held_; });
                --waiting_;
            }
        }
        // Called without mutex_ held, since reply_for takes the lock itself.
        Reply reply = reply_for(recorded);
        if (reply.action == Reply::Action::Hang) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return releasing_; });
            // A hang ends only on release_hangs, and the connection then closes with no body
            // bytes.
            reply = Reply::drop_body(503, "released", 0);
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (reply.action == Reply::Action::DropBody) {
            res.set_content_provider(
                reply.body.size(), reply.content_type,
                [body = reply.body, sent = reply.drop_after](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // Sends the first `sent` bytes in one write and stops at once; later offsets
                    // are never reached.
                    if (offset == 0 && sent > 0) sink.write(body.data(), sent);
                    return false;  // closes the connection mid-body
                });
        } else if (reply.action == Reply::Action::Stream) {
            // Pieces made on demand; a client that stops reading ends the provider.
            auto piece = [this, head = reply.body, size = reply.stream_size, fill = reply.fill](
                             std::size_t offset, httplib::DataSink& sink) {
                // With a 5-byte head and size 100000, the first piece is 65536 bytes starting with
                // the head, the second 34464 bytes of fill.
                constexpr std::size_t PIECE = 64 * 1024;
                if (offset >= size) return false;
                std::string chunk(std::min(PIECE, size - offset), fill);
                if (offset < head.size()) {
                    head.copy(chunk.data(), std::min(chunk.size(), head.size() - offset), offset);
                }
                if (!sink.write(chunk.data(), chunk.size())) return false;
                // Counted only after the connection accepted the piece.
                streamed_ += chunk.size();
                return true;
            };
            if (reply.chunked) {
                res.set_chunked_content_provider(
                    reply.content_type, [piece, size = reply.stream_size](std::size_t offset, httplib::DataSink& sink) {
                        // A chunked body carries no length, so reaching size must be signalled
                        // with sink.done().
                        if (offset >= size) {
                            sink.done();
                            return true;
                        }
                        return piece(offset, sink);
                    });
            } else {
                res.set_content_provider(
                    reply.stream_size, reply.content_type,
                    [piece](std::size_t offset, std::size_t, httplib::DataSink& sink) { return piece(offset, sink); });
            }
        } else if (!reply.body.empty() || !reply.content_type.empty()) {
            res.set_content(reply.body, reply.content_type);
        }
    };
    // Only these six methods reach the handler.
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    server_->Put(".*", handle);
    server_->Patch(".*", handle);
    server_->Delete(".*", handle);
    server_->Options(".*", handle);

    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server: no free port on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is a no-op before the accept loop runs, so wait for it.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Hanging and held handlers are woken first; nothing else sets releasing_, so they would otherwise
// never return before stop and join.
FakeServer::~FakeServer() {
    release_hangs();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeServer::base_url() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void FakeServer::on(std::string method, std::string path, Reply reply) {
    std::lock_guard lock(mutex_);
    // Appended after replies already queued for this exact method and raw path, query excluded.
    script_[{std::move(method), std::move(path)}].push_back(std::move(reply));
}

void FakeServer::on_any(std::function<std::optional<Reply>(const RecordedRequest&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeServer::divert(std::function<std::optional<Reply>(const RecordedRequest&)> handler) {
    std::lock_guard lock(mutex_);
    divert_ = std::move(handler);
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Permanent: releasing_ is never reset, so afterwards any Hang reply ends at once and hold no
// longer blocks.
void FakeServer::release_hangs() {
    {
        std::lock_guard lock(mutex_);
        releasing_ = true;
    }
    released_.notify_all();
}

void FakeServer::hold(std::function<bool(const RecordedRequest&)> held) {
    std::lock_guard lock(mutex_);
    held_ = std::move(held);
}

// Clears the predicate, so requests arriving later are not held either until hold is called again.
void FakeServer::let_go() {
    {
        std::lock_guard lock(mutex_);
        held_ = nullptr;
    }
    released_.notify_all();
}

std::size_t FakeServer::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

// The request is recorded before any callback runs, even when divert answers it. The callbacks are
// copied under the lock and called without it, so they may call back into this server (requests,
// on) without deadlocking on the non-recursive mutex.
Reply FakeServer::reply_for(const RecordedRequest& request) {
    std::function<std::optional<Reply>(const RecordedRequest&)> handler;
    std::function<std::optional<Reply>(const RecordedRequest&)> divert;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
        divert = divert_;
    }
    if (divert) {
        if (auto reply = divert(request)) return *reply;
    }
    if (handler) {
        if (auto reply = handler(request)) return *reply;
    }
    std::lock_guard lock(mutex_);
    auto it = script_.find({request.method, request.path});
    if (it == script_.end() || it->second.empty()) {
        return Reply::text(404, "no scripted reply for " + request.method + " " + request.path);
    }
    Reply reply = it->second.front();
    // The last queued reply is kept and repeats for every later match.
    if (it->second.size() > 1) it->second.pop_front();
    return reply;
}

namespace {

// A TCP socket bound to 127.0.0.1 at a free port; returns the port.
int bind_loopback(int fd) {
    // Port 0 lets the kernel pick a free port, read back with getsockname.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // On failure the descriptor is closed here, so callers must not close it again.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    return ntohs(addr.sin_port);
}

}  // namespace

SilentListener::SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket() failed");
    port_ = bind_loopback(fd_);
    // The kernel completes up to 16 connections in the backlog that are never accepted.
    if (::listen(fd_, 16) != 0) {
        ::close(fd_);
        throw std::runtime_error("listen() failed");
    }
}

SilentListener::~SilentListener() { ::close(fd_); }

std::string refused_url(std::string_view path) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    int port = bind_loopback(fd);
    ::close(fd);  // bound but never listening, then closed: connecting is refused
    return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

}  // namespace kv::testing
