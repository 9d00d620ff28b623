/*
 * Tests the helpers that turn a Response into a result. status_error builds a Status error quoting
 * the status line and a bounded part of the decoded body. require_success passes only 2xx answers,
 * and json_body parses the body with a depth limit and messages free of library prefixes. The last
 * tests chain send, require_success and json_body, showing an earlier error passes through with
 * its kind intact, and format an Error through fmt.
 */
#include "http/read_answer.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/client.hpp"
#include "platform/utf8.hpp"
#include "support/fake_server.hpp"

namespace kv::http {
namespace {

using kv::testing::FakeServer;
using kv::testing::Reply;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Builds a response with a single Content-Type header, JSON by default.
Response answer(int status, std::string_view body, std::string content_type = "application/json") {
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", std::move(content_type)}};
    r.body = to_bytes(body);
    return r;
}

TEST(ReadAnswer, StatusErrorsQuoteStatusAndBody) {
    struct Case {
        Response response;
        std::string message;
    };
    // A transport break leaves the quoted body empty rather than quoting the partial bytes; the
    // size error's message is quoted in parentheses in place of the body.
    Response cut = answer(500, "partial");
    cut.body_error = Error{ErrorKind::Transport, "connection reset"};
    Response huge = answer(502, "");
    huge.body_error = Error{ErrorKind::TooLarge, "the answer is larger than 4 MiB, the most this request reads"};
    const Case cases[] = {
        {answer(403, "{\"errors\":[]}"), "HTTP 403 Forbidden: {\"errors\":[]}"},
        {answer(599, "x", "text/plain"), "HTTP 599 <unknown status code>: x"},
        {answer(401, "caf\xE9", "text/plain; charset=iso-8859-1"), "HTTP 401 Unauthorized: caf\u00e9"},
        {cut, "HTTP 500 Internal Server Error: "},
        {huge, "HTTP 502 Bad Gateway: (the answer is larger than 4 MiB, the most this request reads)"},
        // A long page is quoted in part.
        {answer(500, std::string(2'000'000, 'x'), "text/html"),
         "HTTP 500 Internal Server Error: " + std::string(300, 'x') + "\u2026 (1999700 more bytes)"},
    };
    for (const auto& c : cases) {
        // The expected error also carries the numeric status as its third member.
        EXPECT_EQ(status_error(c.response), (Error{ErrorKind::Status, c.message, c.response.status}));
    }
}

TEST(ReadAnswer, RequireSuccessPassesOnly2xx) {
    // 299 passes while 199 and 300 fail, so only 200 through 299 count as success.
    for (int status : {200, 201, 204, 299}) {
        auto ok = require_success(answer(status, "b"));
        ASSERT_TRUE(ok) << status;
        EXPECT_EQ(ok->status, status);
    }
    for (int status : {100, 199, 300, 302, 404, 500}) {
        auto refused = require_success(answer(status, "b"));
        ASSERT_FALSE(refused) << status;
        EXPECT_EQ(refused.error().kind, ErrorKind::Status);
        EXPECT_EQ(refused.error().status, status);
    }
}

TEST(ReadAnswer, JsonBodyWhateverTheStatus) {
    // The body decodes despite the 409 status.
    auto refused = json_body(answer(409, R"({"z":1,"errors":[{"code":"ENTITY_ERROR.DUPLICATE"}]})"));
    ASSERT_TRUE(refused) << refused.error();
    // Written back compactly with members in ascending key order.
    EXPECT_EQ(refused->dump(), R"({"errors":[{"code":"ENTITY_ERROR.DUPLICATE"}],"z":1})");
    // A hundred levels of nesting stay within the 128-level limit, while the hundred thousand in
    // deep exceed it.
    auto nested = json_body(answer(200, std::string(100, '[') + std::string(100, ']')));
    EXPECT_TRUE(nested) << nested.error();
}

TEST(ReadAnswer, UndecodableBodiesAreDecodeErrors) {
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    for (const std::string& body : {std::string("not json"), std::string(""), std::string("{\"a\":1} trailing"),
                                    std::string("\"bad \xFF byte\""), std::string("{\"a\":\xFF}"), deep}) {
        auto decoded = json_body(answer(200, body));
        ASSERT_FALSE(decoded) << body.substr(0, 40);
        EXPECT_EQ(decoded.error().kind, ErrorKind::Decode);
        EXPECT_THAT(decoded.error().message, StartsWith("error decoding response body: "));
        // No library exception name may leak, and the message must stay valid UTF-8 even when the
        // body holds a 0xFF byte.
        EXPECT_THAT(decoded.error().message, Not(HasSubstr("json.exception")));
        EXPECT_TRUE(platform::is_valid_utf8(decoded.error().message)) << decoded.error().message;
    }
    EXPECT_EQ(json_body(answer(200, deep)).error().message,
              "error decoding response body: nested deeper than 128 levels");
    // The reader's position and reason, without the token it quotes (here 2 MB).
    EXPECT_EQ(json_body(answer(200, R"({"data":")" + std::string(2'000'000, 'a'))).error().message,
              "error decoding response body: parse error at line 1, column 2000010: syntax error while parsing value "
              "- invalid string: missing closing quote");
}

TEST(ReadAnswer, StepsChainAndKeepTheirKind) {
    FakeServer server;
    server.on("GET", "/ok", Reply::json(200, R"({"data":{"id":"7"}})"));
    server.on("GET", "/gone", Reply::json(404, R"({"errors":[]})"));
    server.on("GET", "/html", Reply::text(200, "<html>", "text/html"));
    server.on("GET", "/cut", Reply::drop_body(200, R"({"data":{"id":"7"}})", 4));
    // Chains the three steps, so a failure from any of them reaches the caller unchanged.
    auto step = [&](std::string_view path) { return json_body(require_success(send(get(server.url(path))))); };

    auto ok = step("/ok");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ((*ok)["data"]["id"], "7");

    auto gone = step("/gone");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), (Error{ErrorKind::Status, R"(HTTP 404 Not Found: {"errors":[]})", 404}));

    EXPECT_EQ(step("/html").error().kind, ErrorKind::Decode);
    // A body that broke off is a failure to receive, not a decoding problem.
    EXPECT_EQ(step("/cut").error().kind, ErrorKind::Transport);
    // A refused connection stays a Transport error after passing through json_body.
    EXPECT_EQ(json_body(send(get(kv::testing::refused_url("/x")))).error().kind, ErrorKind::Transport);
}

TEST(ReadAnswer, ErrorsFormatAsTheirMessage) {
    const Error error{ErrorKind::TimedOut, "operation timed out"};
    EXPECT_EQ(fmt::format("Upload failed: {}", error), "Upload failed: operation timed out");
    // Width and alignment specs apply to the message text alone.
    EXPECT_EQ(fmt::format("[{:>4}]", Error{ErrorKind::Status, "ab", 400}), "[  ab]");
}

}  // namespace
}  // namespace kv::http
