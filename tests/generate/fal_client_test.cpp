#include "generate/fal_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "generate/image_service.hpp"
#include "support/fake_server.hpp"

namespace kv::generate {
namespace {

using kv::testing::FakeServer;
using kv::testing::Reply;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

constexpr std::string_view PROMPT = "a prompt \u2014 with \"quotes\"";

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
    EXPECT_THAT(got[0].header_names(), UnorderedElementsAre("Authorization", "Content-Type", "Content-Length", "Host"));
    // The key goes out exactly as stored, untrimmed.
    EXPECT_EQ(got[0].header("Authorization"), "Key  fal-key:secret");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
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
            ASSERT_FALSE(url) << c.name << ": " << *url;
            EXPECT_EQ(url.error(), c.expected.substr(1)) << c.name;
        } else {
            ASSERT_TRUE(url) << c.name << ": " << url.error();
            EXPECT_EQ(*url, c.expected) << c.name;
        }
    }
}

TEST(FalClient, UnreadableSuccessBodiesAreParseErrors) {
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

TEST(FalClient, TransportFailuresAreRequestFailures) {
    auto refused = request_frame_url("k", PROMPT, 1, 1, 1, kv::testing::refused_url(""));
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), StartsWith("HTTP request failed: "));

    FakeServer server;
    server.on("POST", "/fal-ai/flux/dev", Reply::hang());
    http::Options quick;
    quick.stall_timeout = std::chrono::milliseconds(200);
    auto hung = request_from(server, "k", quick);
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), "HTTP request failed: operation timed out: nothing sent or received for 200 ms");
}

TEST(FalClient, KeyWithControlCharacterIsRefusedUnsent) {
    FakeServer server;
    for (const std::string& key : std::vector<std::string>{"abc\n", "abc\r\n", std::string("a\0b", 3), "a\x7F"}) {
        auto url = request_from(server, key);
        ASSERT_FALSE(url);
        EXPECT_THAT(url.error(), StartsWith("HTTP request failed: the image service key contains a control character"));
        EXPECT_THAT(url.error(), ::testing::Not(HasSubstr("abc")));
    }
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST(FalDownload, TakesAnyBodyWithoutHeadersOfItsOwn) {
    FakeServer server;
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    server.on("GET", "/files/f.png", Reply::text(200, png, "image/png"));
    server.on("GET", "/files/gone.png", Reply::text(404, "<html><body>Not Found</body></html>", "text/html"));

    auto bytes = download_frame_bytes(server.url("/files/f.png?sig=a%2Fb&x=1"));
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), png);

    auto page = download_frame_bytes(server.url("/files/gone.png"));
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(std::string(page->begin(), page->end()), "<html><body>Not Found</body></html>");

    auto got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].query, "sig=a%2Fb&x=1");
    EXPECT_THAT(got[0].header_names(), UnorderedElementsAre("Host"));
}

TEST(FalDownload, Failures) {
    auto refused = download_frame_bytes(kv::testing::refused_url("/f.png"));
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), StartsWith("Download failed: "));

    auto local = download_frame_bytes("file:///etc/passwd");
    ASSERT_FALSE(local);
    EXPECT_THAT(local.error(), StartsWith("Download failed: "));

    FakeServer server;
    server.on("GET", "/cut.png", Reply::drop_body(200, "0123456789", 2));
    auto cut = download_frame_bytes(server.url("/cut.png"));
    ASSERT_FALSE(cut);
    EXPECT_THAT(cut.error(), StartsWith("Read bytes failed: "));
}

}  // namespace
}  // namespace kv::generate
