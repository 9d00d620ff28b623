/*
 * Drives the image service client against a local fake server that records requests and plays
 * scripted replies. One call posts a prompt and size as JSON and returns the first image URL;
 * another fetches bytes from a URL. The tests pin the exact request, how each status and body
 * becomes a URL or a message, read limits on huge answers, and the hiding of an echoed key. They
 * also cover transport failures and keys refused before sending.
 */
#include "generate/fal_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "generate/image_service.hpp"
#include "http/client.hpp"
#include "http/read_answer.hpp"
#include "support/fake_server.hpp"

namespace kv::generate {
namespace {

using kv::testing::FakeServer;
using kv::testing::Reply;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// A non-ASCII dash and double quotes, to check how the request body escapes them.
constexpr std::string_view PROMPT = "a prompt \u2014 with \"quotes\"";

// The default key starts with a space, to show it goes out untrimmed; every call asks for 1290 by
// 2796 at 28 steps.
std::expected<std::string, std::string> request_from(const FakeServer& server, std::string_view key = " fal-key:secret",
                                                     const http::Options& options = {}) {
    return request_frame_url(key, PROMPT, 1290, 2796, 28, server.base_url(), options);
}

TEST(FalClient, RequestBytesAndHeadersAreExact) {
    FakeServer server;
    server.on("POST", "/fal-ai/flux/dev", Reply::json(200, R"({"images":[{"url":"https://cdn/f.png"}]})"));
    auto url = request_from(server);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, "https://cdn/f.png");

    auto got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/fal-ai/flux/dev");
    EXPECT_EQ(got[0].query, "");
    // Exactly these four headers are sent, no others.
    EXPECT_THAT(got[0].header_names(), UnorderedElementsAre("Authorization", "Content-Type", "Content-Length", "Host"));
    // The key goes out exactly as stored, untrimmed.
    EXPECT_EQ(got[0].header("Authorization"), "Key  fal-key:secret");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    // Compared byte for byte, so field order, the absence of spaces and the escaping all count:
    // quotes gain a backslash, while the dash goes out as raw UTF-8.
    EXPECT_EQ(got[0].body,
              "{\"prompt\":\"a prompt \u2014 with \\\"quotes\\\"\",\"image_size\":{\"width\":1290,"
              "\"height\":2796},\"num_inference_steps\":28,\"guidance_scale\":3.5,\"num_images\":1,"
              "\"output_format\":\"png\"}");
}

TEST(FalClient, AnswerRules) {
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;  // the url, or the error when it starts with "!"
    };
    // Any 2xx succeeds and the first image wins. Every other status, 304 included, becomes an
    // error with its code, reason phrase and body. The body is decoded by its charset, with
    // invalid UTF-8 replaced, and a cut-off body shows as empty.
    const std::vector<Case> cases = {
        {"first of several images", Reply::json(200, R"({"images":[{"url":"a"},{"url":"b"}],"seed":1})"), "a"},
        {"201 counts as success", Reply::json(201, R"({"images":[{"url":"a"}]})"), "a"},
        {"422 with its reason phrase", Reply::text(422, "bad"), "!API returned 422 Unprocessable Entity: bad"},
        {"unknown status code", Reply::text(599, "x"), "!API returned 599 <unknown status code>: x"},
        {"error body in its charset", Reply::text(401, "caf\xE9", "text/plain; charset=iso-8859-1"),
         "!API returned 401 Unauthorized: caf\u00e9"},
        {"error body not UTF-8", Reply::text(500, "a\xFF"), "!API returned 500 Internal Server Error: a\uFFFD"},
        {"error body cut off", Reply::drop_body(503, "Service Unavailable page", 4),
         "!API returned 503 Service Unavailable: "},
        {"redirect answered as is", Reply::text(304, ""), "!API returned 304 Not Modified: "},
        {"empty image list", Reply::json(200, R"({"images":[]})"), "!No images in response"},
    };
    for (const auto& c : cases) {
        FakeServer server;
        server.on("POST", "/fal-ai/flux/dev", c.reply);
        auto url = request_from(server);
        if (c.expected.starts_with('!')) {
            // The streamed message is built only when the assertion fails, that is when url holds
            // a value, so dereferencing it there is valid.
            ASSERT_FALSE(url) << c.name << ": " << *url;
            EXPECT_EQ(url.error(), c.expected.substr(1)) << c.name;
        } else {
            ASSERT_TRUE(url) << c.name << ": " << url.error();
            EXPECT_EQ(*url, c.expected) << c.name;
        }
    }
}

TEST(FalClient, UnreadableSuccessBodiesAreParseErrors) {
    // Non-JSON text, two documents, trailing text, no images list, an entry without url, an empty
    // body, and a body cut after five bytes all count as parse errors.
    const std::vector<Reply> replies = {
        Reply::json(200, "not json"),
        Reply::json(200, R"({"images":[{"url":"a"}]}{"images":[]})"),
        Reply::json(200, R"({"images":[{"url":"a"}]} trailing)"),
        Reply::json(200, R"({"result":[]})"),
        Reply::json(200, R"({"images":[{"href":"a"}]})"),
        Reply::json(200, ""),
        Reply::drop_body(200, R"({"images":[{"url":"a"}]})", 5),
    };
    for (const auto& reply : replies) {
        FakeServer server;
        server.on("POST", "/fal-ai/flux/dev", reply);
        auto url = request_from(server);
        ASSERT_FALSE(url) << reply.body;
        EXPECT_THAT(url.error(), StartsWith("Failed to parse response: ")) << reply.body;
        EXPECT_GT(url.error().size(), std::string("Failed to parse response: ").size());
    }
}

// Decimal megabytes: 2 MB is 2,000,000 bytes, under the 4 MiB limit of 4,194,304, while 200 MB is
// far over it.
constexpr std::size_t MB = 1000 * 1000;

// The JSON reader's "last read" token of an unterminated string is the whole body.
Reply open_string(int status, std::size_t size, bool chunked = false) {
    return Reply::stream(status, size, R"({"images":[{"url":")", 'a', chunked);
}

TEST(FalClient, HugeAnswersEndBoundedAndUnread) {
    const std::string TOO_LARGE = "the answer is larger than 4 MiB, the most this request reads";
    // The unterminated string runs to the end of the 2,000,000-byte body, so the reader stops at
    // column 2,000,001.
    const std::string READER =
        "parse error at line 1, column 2000001: syntax error while parsing value - invalid string: missing closing "
        "quote";
    struct Case {
        const char* name;
        Reply reply;
        std::string message;
    };
    // Over the limit, a success becomes a parse error and a refusal shows the limit in parentheses
    // instead of its body. Under it, a 2 MB refusal shows 300 bytes, an ellipsis and the rest as a
    // count: 2,000,000 minus 300 is 1,999,700.
    const std::vector<Case> cases = {
        {"200 MB answer", open_string(200, 200 * MB), "Failed to parse response: " + TOO_LARGE},
        {"200 MB answer, chunked", open_string(200, 200 * MB, true), "Failed to parse response: " + TOO_LARGE},
        {"200 MB refusal", open_string(500, 200 * MB, true),
         "API returned 500 Internal Server Error: (" + TOO_LARGE + ")"},
        {"2 MB answer", open_string(200, 2 * MB), "Failed to parse response: " + READER},
        {"2 MB refusal", Reply::stream(401, 2 * MB, "", 'x', false, "text/plain"),
         "API returned 401 Unauthorized: " + std::string(300, 'x') + "\u2026 (1999700 more bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        server.on("POST", "/fal-ai/flux/dev", c.reply);
        auto url = request_from(server);
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error(), c.message);
        // Under 20 MB on the wire shows reading stopped early instead of draining the answer.
        EXPECT_LT(server.streamed_bytes(), 20 * MB);
    }
}

TEST(FalClient, ReaderErrorsHaveTheUploadsForm) {
    // The bad literal tru is reported at the closing bracket, column 16.
    const std::string body = R"({"images": [tru]})";
    FakeServer server;
    server.on("POST", "/fal-ai/flux/dev", Reply::json(200, body));
    server.on("GET", "/answer", Reply::json(200, body));
    auto url = request_from(server);
    ASSERT_FALSE(url);
    // The generic JSON reader, given the same body, yields the same reader text under its own
    // prefix.
    auto upload_step = http::json_body(http::send(http::get(server.url("/answer"))));
    ASSERT_FALSE(upload_step);
    const std::string reader = "parse error at line 1, column 16: syntax error while parsing value - invalid literal";
    EXPECT_EQ(url.error(), "Failed to parse response: " + reader);
    EXPECT_EQ(upload_step.error().message, "error decoding response body: " + reader);
}

TEST(FalClient, AnEchoedKeyIsNeverShown) {
    const std::string key = "3f2a91c0-77d1-4b8e-9a55-0c1d2e3f4a5b:8b1f0e2d9c3a4b5c6d7e8f9a0b1c2d3e";
    struct Case {
        const char* name;
        std::string body;
        std::string shown;
    };
    // The key is replaced before the body is cut to 300 characters. In the long case, Key
    // [redacted] and a space take 15 characters, so 285 dots fill the 300 and the remaining 115
    // are counted.
    const std::vector<Case> cases = {
        {"quoted whole", R"({"error": "bad credentials", "got": "Key )" + key + R"("})",
         R"(API returned 401 Unauthorized: {"error": "bad credentials", "got": "Key [redacted]"})"},
        // Blanked before the quote is cut, so the rest of a long answer still shows.
        {"in a long answer", "Key " + key + " " + std::string(400, '.'),
         "API returned 401 Unauthorized: Key [redacted] " + std::string(285, '.') + "\u2026 (115 more bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        server.on("POST", "/fal-ai/flux/dev", Reply::json(401, c.body));
        auto url = request_from(server, key);
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error(), c.shown);
        // The real key still went out in the header; only the shown message hides it.
        EXPECT_EQ(server.requests().at(0).header("Authorization"), "Key " + key);
    }
}

TEST(FalClient, TransportFailuresAreRequestFailures) {
    auto refused = request_frame_url("k", PROMPT, 1, 1, 1, kv::testing::refused_url(""));
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), StartsWith("HTTP request failed: "));

    FakeServer server;
    server.on("POST", "/fal-ai/flux/dev", Reply::hang());
    http::Options quick;
    // A 200 ms stall limit ends the hanging reply quickly, and the limit appears in the message.
    quick.stall_timeout = std::chrono::milliseconds(200);
    auto hung = request_from(server, "k", quick);
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), "HTTP request failed: operation timed out: nothing sent or received for 200 ms");
}

TEST(FalClient, KeyWithControlCharacterIsRefusedUnsent) {
    FakeServer server;
    // Line feed, carriage return, NUL and DEL are each refused; the NUL key is built with its
    // length so it is not cut short.
    for (const std::string& key : std::vector<std::string>{"abc\n", "abc\r\n", std::string("a\0b", 3), "a\x7F"}) {
        auto url = request_from(server, key);
        ASSERT_FALSE(url);
        EXPECT_THAT(url.error(), StartsWith("HTTP request failed: the image service key contains a control character"));
        EXPECT_THAT(url.error(), ::testing::Not(HasSubstr("abc")));
    }
    // One server serves all four tries yet records no request, so each key was refused before
    // sending.
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST(FalDownload, TakesAnyBodyWithoutHeadersOfItsOwn) {
    FakeServer server;
    // Given an explicit length of 16, since the signature holds NUL bytes that would end a plain
    // literal.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    server.on("GET", "/files/f.png", Reply::text(200, png, "image/png"));
    server.on("GET", "/files/gone.png", Reply::text(404, "<html><body>Not Found</body></html>", "text/html"));

    auto bytes = download_frame_bytes(server.url("/files/f.png?sig=a%2Fb&x=1"));
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), png);

    // A 404 page comes back as bytes too: the download checks neither status nor content type.
    auto page = download_frame_bytes(server.url("/files/gone.png"));
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(std::string(page->begin(), page->end()), "<html><body>Not Found</body></html>");

    auto got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].query, "sig=a%2Fb&x=1");
    // Only Host is sent, so the service key never reaches the download host; the query keeps its
    // percent escapes.
    EXPECT_THAT(got[0].header_names(), UnorderedElementsAre("Host"));
}

TEST(FalDownload, Failures) {
    auto refused = download_frame_bytes(kv::testing::refused_url("/f.png"));
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), StartsWith("Download failed: "));

    // A file URL is refused rather than read from disk.
    auto local = download_frame_bytes("file:///etc/passwd");
    ASSERT_FALSE(local);
    EXPECT_THAT(local.error(), StartsWith("Download failed: "));

    FakeServer big;
    big.on("GET", "/huge.png", Reply::stream(200, 200 * MB, "\x89PNG", 'a', false, "image/png"));
    auto huge = download_frame_bytes(big.url("/huge.png"));
    ASSERT_FALSE(huge);
    // Downloads allow 32 MiB, more than the 4 MiB for answers, yet a 200 MB body still stops
    // early.
    EXPECT_EQ(huge.error(), "Read bytes failed: the answer is larger than 32 MiB, the most this request reads");
    EXPECT_LT(big.streamed_bytes(), 20 * MB);

    FakeServer server;
    server.on("GET", "/cut.png", Reply::drop_body(200, "0123456789", 2));
    auto cut = download_frame_bytes(server.url("/cut.png"));
    ASSERT_FALSE(cut);
    // A body cut off after two of its ten bytes is a read failure, not a short result.
    EXPECT_THAT(cut.error(), StartsWith("Read bytes failed: "));
}

}  // namespace
}  // namespace kv::generate
