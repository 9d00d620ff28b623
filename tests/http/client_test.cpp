/*
 * Runs the client's send against a local FakeServer and checks both what goes on the wire and what
 * comes back. It covers exactly the caller's headers, ordered form-encoded queries, refusal of
 * control characters and non-HTTP schemes, and redirect rules that strip credentials and bodies.
 * It also covers body caps, timeouts, cancellation through a stop token or a RequestOwner, and
 * certificate trust. Each test registers replies with server.on(method, path, reply) before
 * sending, then reads server.requests() to see what actually arrived. An empty list there shows
 * that nothing was sent.
 */
#include "http/client.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "http/request_owner.hpp"
#include "support/fake_server.hpp"
#include "support/test_tls.hpp"

namespace kv::http {
namespace {

using kv::testing::FakeServer;
using kv::testing::Reply;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

// Converts response bytes to a string so they compare directly with FakeServer's recorded string
// bodies.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Builds a request with only a method and URL; headers, query and body stay at their defaults.
Request make(Method method, std::string url) {
    Request r;
    r.method = method;
    r.url = std::move(url);
    return r;
}

TEST(HttpClient, SendsExactlyTheCallersHeaders) {
    struct Case {
        Method method;
        std::vector<Header> headers;
        std::size_t body_size;
        std::vector<std::string> expected_names;  // besides Host (and Content-Length with a body)
    };
    const Case cases[] = {
        // A large body makes libcurl want "Expect: 100-continue"; it must not go out.
        {Method::Post,
         {{"Authorization", "Key abc"}, {"Content-Type", "application/json"}},
         3 << 20,
         {"Authorization", "Content-Type"}},
        // No content type of our own on a raw upload.
        {Method::Put, {{"x-amz-meta-part", "1"}}, 5000, {"x-amz-meta-part"}},
        {Method::Patch, {{"Authorization", "Bearer t"}}, 2, {"Authorization"}},
        {Method::Post, {}, 0, {}},
        {Method::Get, {}, 0, {}},
        {Method::Delete, {{"Authorization", "Bearer t"}}, 0, {"Authorization"}},
    };
    for (const auto& c : cases) {
        FakeServer server;
        server.on(std::string(method_name(c.method)), "/p", Reply::json(200, "{}"));
        Request r = make(c.method, server.url("/p"));
        r.headers = c.headers;
        // The body bytes are i * 7 truncated to eight bits (i = 37 gives 259, stored as 3), so a
        // reordered or shortened upload fails the body comparison.
        r.body.resize(c.body_size);
        for (std::size_t i = 0; i < r.body.size(); ++i) r.body[i] = static_cast<std::uint8_t>(i * 7);

        auto response = send(r);
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, 200);

        auto got = server.requests();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].method, method_name(c.method));
        std::vector<std::string> expected = c.expected_names;
        expected.emplace_back("Host");
        // POST, PUT and PATCH are expected to send Content-Length even with an empty body, while
        // GET and DELETE send it only when a body is present.
        const bool has_body =
            c.body_size > 0 || c.method == Method::Post || c.method == Method::Put || c.method == Method::Patch;
        if (has_body) expected.emplace_back("Content-Length");
        // The comparison ignores header order, but any extra header the client adds on its own
        // fails it.
        EXPECT_THAT(got[0].header_names(), UnorderedElementsAreArray(expected)) << method_name(c.method);
        for (const auto& h : c.headers) EXPECT_EQ(got[0].header(h.name), h.value);
        EXPECT_EQ(got[0].body, text(r.body));
    }
}

TEST(HttpClient, QueryIsFormEncodedInOrder) {
    FakeServer server;
    server.on("GET", "/v1/apps", Reply::json(200, "{}"));
    Request r = get(server.url("/v1/apps"));
    // The space must become '+' and the brackets percent-escapes, and the pairs must keep their
    // listed order.
    r.query = {{"filter[bundleId]", "com.example app"}, {"fields[apps]", "bundleId"}};
    ASSERT_TRUE(send(r));
    auto got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/v1/apps");
    EXPECT_EQ(got[0].query, "filter%5BbundleId%5D=com.example+app&fields%5Bapps%5D=bundleId");
}

TEST(HttpClient, FormAndJsonBodiesCarryTheirContentType) {
    FakeServer server;
    server.on("POST", "/token", Reply::json(200, "{}"));
    // with_form_body and with_json_body set Content-Type themselves; the form encoder escapes ':'
    // as %3A but keeps '.'.
    ASSERT_TRUE(send(
        with_form_body(make(Method::Post, server.url("/token")), {{"grant_type", "a:b"}, {"assertion", "x.y.z"}})));
    ASSERT_TRUE(send(with_json_body(make(Method::Post, server.url("/token")), "{\"a\":1}")));
    auto got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(got[0].body, "grant_type=a%3Ab&assertion=x.y.z");
    EXPECT_EQ(got[1].header("Content-Type"), "application/json");
    EXPECT_EQ(got[1].body, "{\"a\":1}");
}

TEST(HttpClient, AnswerStatusHeadersAndBodyBytes) {
    FakeServer server;
    // The explicit length of 9 keeps the NUL and the 0xFF byte in the string, and the body must
    // come back byte for byte.
    Reply reply = Reply::text(422, std::string("bad\0body\xFF", 9), "text/plain; charset=utf-8");
    reply.headers.emplace_back("X-Request-Id", "r-1");
    server.on("GET", "/x", reply);
    auto response = send(get(server.url("/x")));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 422);
    EXPECT_EQ(text(response->body), std::string("bad\0body\xFF", 9));
    // Header lookup on the response ignores case; the server sent X-Request-Id.
    EXPECT_EQ(response->header("x-request-id"), "r-1");
    EXPECT_EQ(response->header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(response->body_error);
}

TEST(HttpClient, HeaderWithControlCharacterIsRefusedUnsent) {
    FakeServer server;
    for (const std::string& value :
         std::vector<std::string>{"Key abc\n", "Key a\r\nX-Evil: 1", std::string("Key \0a", 6)}) {
        Request r = make(Method::Post, server.url("/p"));
        r.headers = {{"Authorization", value}};
        auto response = send(r);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, ErrorKind::Transport);
        // The error names the header but never quotes its value, so a credential cannot end up in
        // logs through the message.
        EXPECT_THAT(response.error().message, HasSubstr("Authorization"));
        EXPECT_THAT(response.error().message, Not(HasSubstr("Key")));
    }
    Request bad_name = get(server.url("/p"));
    // A space in a header name is refused as well; the empty request list then proves that none of
    // the four requests reached the server.
    bad_name.headers = {{"Bad Name", "v"}};
    EXPECT_FALSE(send(bad_name));
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST(HttpClient, OnlyHttpAndHttpsAddresses) {
    // Covers other schemes and an address with no scheme at all, all refused with the same message
    // before any connection.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "127.0.0.1/x", "gopher://h/"}) {
        auto response = send(get(url));
        ASSERT_FALSE(response) << url;
        EXPECT_EQ(response.error().message, "only http and https addresses are allowed");
    }
}

TEST(HttpClient, RedirectsDropCredentialsAndFollowMethodRules) {
    struct Case {
        int status;
        Method method;
        bool same_origin;
        bool secret_body;
        std::string landed_method;  // empty: refused, nothing reaches the target
        bool keeps_body;
    };
    // A 301 or 302 turns POST into GET, and a 303 turns any method into GET; 307 and 308 keep the
    // method, so with a body they are followed only on the same origin.
    const Case cases[] = {
        {301, Method::Post, false, false, "GET", false},
        {302, Method::Post, false, false, "GET", false},
        {303, Method::Put, false, false, "GET", false},
        {302, Method::Get, false, false, "GET", false},
        {307, Method::Delete, false, false, "DELETE", false},
        // A body never goes to another origin: the repeat is refused, not sent without it.
        {307, Method::Put, false, false, "", false},
        {308, Method::Post, false, false, "", false},
        // A credential in the body follows no redirect elsewhere, not even as a GET.
        {303, Method::Post, false, true, "", false},
        {308, Method::Post, false, true, "", false},
        {307, Method::Put, true, false, "PUT", true},
        {308, Method::Post, true, true, "POST", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.status << " " << method_name(c.method) << (c.same_origin ? " same" : "")
                                          << (c.secret_body ? " secret" : ""));
        FakeServer other;  // another port: another origin
        FakeServer server;
        FakeServer& target = c.same_origin ? server : other;
        // When a refusal is expected, the target still gets a route so that any request reaching
        // it would be recorded and caught.
        target.on(c.landed_method.empty() ? "POST" : c.landed_method, "/landed", Reply::json(200, "done"));
        // The Location carries a query so the test can check that it survives the hop.
        server.on(std::string(method_name(c.method)), "/start", Reply::redirect(c.status, target.url("/landed?x=1")));
        Request r = make(c.method, server.url("/start"));
        r.headers = {{"Authorization", "Bearer secret"}, {"Content-Type", "application/json"}, {"X-Upload-Key", "k"}};
        // GET and DELETE carry no body; every other method sends a small JSON body.
        if (c.method != Method::Get && c.method != Method::Delete) r.body = to_bytes("{\"k\":1}");
        r.secret_body = c.secret_body;

        auto response = send(r);
        const auto landed = target.requests();
        if (c.landed_method.empty()) {
            ASSERT_FALSE(response);
            EXPECT_THAT(response.error().message,
                        HasSubstr(fmt::format("refused to follow a redirect to 127.0.0.1:{}", other.port())));
            EXPECT_THAT(other.requests(), IsEmpty());
            continue;
        }
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(text(response->body), "done");
        EXPECT_EQ(response->url, target.url("/landed?x=1"));
        // On the same origin the target also recorded the first request to /start, so the landed
        // request is the second of two; elsewhere it is the only one.
        ASSERT_EQ(landed.size(), c.same_origin ? 2u : 1u);
        EXPECT_EQ(landed.back().method, c.landed_method);
        EXPECT_EQ(landed.back().query, "x=1");
        // Authorization is dropped on every followed redirect. X-Upload-Key survives only on the
        // same origin, and Content-Type is present exactly when the body went along.
        EXPECT_EQ(landed.back().header("Authorization"), std::nullopt);
        EXPECT_EQ(landed.back().header("X-Upload-Key").has_value(), c.same_origin);
        EXPECT_EQ(landed.back().body, c.keeps_body ? "{\"k\":1}" : "");
        EXPECT_EQ(landed.back().header("Content-Type").has_value(), c.keeps_body);
    }
}

// A redirect names its host in the refusal; a hostile one may be enormous.
TEST(HttpClient, ARefusedRedirectQuotesItsHostBounded) {
    FakeServer server;
    // A 60 000-character host with a secret body and another origin: the refusal must quote the
    // start of the host yet stay under 500 characters.
    const std::string host(60'000, 'h');
    server.on("POST", "/token", Reply::redirect(307, "https://" + host + ".example/token"));
    Request r = make(Method::Post, server.url("/token"));
    r.body = to_bytes("assertion=x");
    r.secret_body = true;
    auto response = send(r);
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error().message, HasSubstr("refused to follow a redirect to hhhh"));
    EXPECT_LT(response.error().message.size(), 500u) << response.error().message.size();
}

TEST(HttpClient, SameOriginRedirectAlsoDropsTheToken) {
    FakeServer server;
    // The relative Location "/b" is resolved against the current URL, and even this same-origin
    // hop loses the token.
    server.on("GET", "/a", Reply::redirect(302, "/b"));
    server.on("GET", "/b", Reply::json(200, "ok"));
    Request r = get(server.url("/a"));
    r.headers = {{"Authorization", "Bearer secret"}};
    auto response = send(r);
    ASSERT_TRUE(response) << response.error().message;
    auto got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].header("Authorization"), "Bearer secret");
    EXPECT_EQ(got[1].path, "/b");
    EXPECT_EQ(got[1].header("Authorization"), std::nullopt);
}

TEST(HttpClient, RedirectToOtherSchemesAndLoopsEndInErrors) {
    FakeServer server;
    // The file: redirect fails before anything is fetched, and it adds only its own first request
    // to the server's count.
    server.on("GET", "/file", Reply::redirect(302, "file:///etc/passwd"));
    server.on("GET", "/loop", Reply::redirect(302, "/loop"));
    auto file = send(get(server.url("/file")));
    ASSERT_FALSE(file);
    EXPECT_THAT(file.error().message, HasSubstr("not http or https"));
    auto loop = send(get(server.url("/loop")));
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().message, "too many redirects (more than 10)");
    // One request for /file, plus 11 for /loop: the first request and ten followed redirects,
    // after which the eleventh redirect answer ends in the error.
    EXPECT_EQ(server.requests().size(), 1u + 11u);
}

TEST(HttpClient, BodyCutOffAfterHeadersIsReportedOnTheAnswer) {
    FakeServer server;
    // The reply is cut after its first three body bytes, as the expected "012" shows.
    server.on("GET", "/cut", Reply::drop_body(500, "0123456789", 3));
    auto response = send(get(server.url("/cut")));
    ASSERT_TRUE(response) << response.error().message;
    // send still succeeds because the status and headers arrived; the break is reported on
    // body_error, and the partial bytes are kept.
    const Response& answer = *response;
    EXPECT_EQ(answer.status, 500);
    if (!answer.body_error) FAIL() << "the cut-off body is not reported";
    const Error& broken = *answer.body_error;
    EXPECT_EQ(broken.kind, ErrorKind::Transport);
    EXPECT_THAT(broken.message, Not(IsEmpty()));
    EXPECT_EQ(text(answer.body), "012");
}

TEST(HttpClient, AnAnswerLargerThanItsCapIsNotRead) {
    // MB is a decimal million, while the expected message calls MAX_ANSWER_BYTES 4 MiB.
    constexpr std::size_t MB = 1000 * 1000;
    struct Case {
        const char* name;
        int status;
        std::size_t size;
        bool chunked;  // no Content-Length: the cap is met while reading
        std::size_t cap;
        bool fits;
    };
    // A body exactly at the cap fits, and one byte over fails. The cap applies whether the size is
    // known from Content-Length or found while reading chunks, and whatever the status.
    const Case cases[] = {
        {"exactly the cap", 200, 1000, false, 1000, true},
        {"exactly the cap, chunked", 200, 1000, true, 1000, true},
        {"one byte over", 200, 1001, false, 1000, false},
        {"one byte over, chunked", 500, 1001, true, 1000, false},
        {"200 MB by its length", 200, 200 * MB, false, MAX_ANSWER_BYTES, false},
        {"200 MB chunked", 404, 200 * MB, true, MAX_ANSWER_BYTES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        server.on("GET", "/big", Reply::stream(c.status, c.size, "{", 'a', c.chunked));
        Options options;
        options.max_body_bytes = c.cap;
        auto response = send(get(server.url("/big")), options);
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, c.status);
        if (c.fits) {
            EXPECT_EQ(response->body.size(), c.size);
            EXPECT_FALSE(response->body_error);
            continue;
        }
        ASSERT_TRUE(response->body_error);
        EXPECT_EQ(response->body_error->kind, ErrorKind::TooLarge);
        // The message states the cap: MAX_ANSWER_BYTES is given as 4 MiB, and any other cap as a
        // byte count.
        EXPECT_EQ(response->body_error->message,
                  c.cap == MAX_ANSWER_BYTES ? "the answer is larger than 4 MiB, the most this request reads"
                                            : "the answer is larger than 1000 bytes, the most this request reads");
        // Unlike a transport break, an answer over the cap keeps no partial bytes.
        EXPECT_TRUE(response->body.empty());
        // The rest was never asked for (what sat in the socket buffers aside).
        EXPECT_LT(server.streamed_bytes(), c.cap + 16 * MB);
    }
}

TEST(HttpClient, ConnectionRefusedIsAnError) {
    auto response = send(get(kv::testing::refused_url("/x")));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, ErrorKind::Transport);
    // Matching "onnect" accepts both "Connect" and "connect" in the message.
    EXPECT_THAT(response.error().message, HasSubstr("onnect"));
}

TEST(HttpClient, SilentServerEndsInTheStallTimeout) {
    FakeServer server;
    server.on("POST", "/slow", Reply::hang());
    Options options;
    // The timeout message reports the stall window in milliseconds, 300 here.
    options.stall_timeout = std::chrono::milliseconds(300);
    auto response = send(with_json_body(make(Method::Post, server.url("/slow")), "{}"), options);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(),
              (Error{ErrorKind::TimedOut, "operation timed out: nothing sent or received for 300 ms"}));
}

TEST(HttpClient, StuckHandshakeEndsInTheConnectTimeout) {
    kv::testing::SilentListener silent;
    Options options;
    options.connect_timeout = std::chrono::milliseconds(300);
    // The stall timeout is set to minutes so that only the connect timeout can end the wait for
    // the HTTPS handshake with the silent listener.
    options.stall_timeout = std::chrono::minutes(5);
    auto response = send(get("https://127.0.0.1:" + std::to_string(silent.port()) + "/x"), options);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, ErrorKind::TimedOut) << response.error().message;
    EXPECT_THAT(response.error().message, HasSubstr("timeout"));
}

TEST(HttpClient, StopRequestEndsAWaitingExchange) {
    FakeServer server;
    server.on("GET", "/slow", Reply::hang());
    std::stop_source owner;
    Options options;
    options.stall_timeout = std::chrono::minutes(5);  // only the stop can end it in time
    options.stop = owner.get_token();
    // The jthread stops the source after 100 ms while send is blocked, and it joins when the
    // test's scope ends.
    std::jthread dropper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        owner.request_stop();
    });
    auto response = send(get(server.url("/slow")), options);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), (Error{ErrorKind::Cancelled, "request cancelled"}));
}

TEST(HttpClient, DroppedOwnerStopsItsRequests) {
    FakeServer server;
    server.on("GET", "/slow", Reply::hang());
    std::optional<std::expected<Response, Error>> result;
    std::jthread job;
    {
        // The owner's options carry its stop token, so destroying the owner at the end of this
        // block must cancel the request still waiting on the job thread.
        RequestOwner owner;
        Options options = owner.options();
        options.stall_timeout = std::chrono::minutes(5);
        // The lambda takes options and url by value so they outlive the owner; result is written
        // on the job thread and read only after join.
        job = std::jthread([&result, options, url = server.url("/slow")] { result = send(get(url), options); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    job.join();
    if (!result) FAIL() << "the request never ended";
    const auto& sent = *result;
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), (Error{ErrorKind::Cancelled, "request cancelled"}));
}

TEST(HttpClient, AlreadyStoppedSendsNothing) {
    FakeServer server;
    std::stop_source owner;
    // The stop is requested before send is called, so no connection may be made and the server
    // records nothing.
    owner.request_stop();
    Options options;
    options.stop = owner.get_token();
    auto response = send(get(server.url("/x")), options);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), (Error{ErrorKind::Cancelled, "request cancelled"}));
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST(HttpClient, UntrustedCertificateIsRefused) {
    // The server presents the test certificate, which the default trust store rejects, so the
    // handshake fails before any request is recorded.
    FakeServer server(kv::testing::test_certificate().tls());
    server.on("GET", "/x", Reply::json(200, "{}"));
    auto response = send(get(server.url("/x")));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, ErrorKind::Transport);
    EXPECT_THAT(response.error().message, HasSubstr("certificate"));
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST(HttpClient, ACertificateTrustedByTheCaOptionIsAccepted) {
    FakeServer server(kv::testing::test_certificate().tls());
    server.on("GET", "/x", Reply::json(200, "{}"));
    Options options;
    // ca_file names the same test certificate, which makes the client trust that server for this
    // call only.
    options.ca_file = kv::testing::test_certificate().cert_file;
    auto response = send(get(server.url("/x")), options);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    // Without it the same server is untrusted.
    EXPECT_FALSE(send(get(server.url("/x"))));
}

}  // namespace
}  // namespace kv::http
