// Outside text quoted in messages: bounded, without the JSON reader's token,
// and never showing a secret, whole or cut short.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/json_error_text.hpp"
#include "platform/quoted_text.hpp"
#include "platform/secret_scrubber.hpp"

namespace kv::platform {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(BoundedQuote, ShortTextsStayLongOnesAreCutAtACharacter) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"", 5, ""},
        {"12345", 5, "12345"},
        {"123456", 5, "12345\xE2\x80\xA6 (1 more bytes)"},
        // "é" is two bytes: it is not split, so only four bytes are kept.
        {"abc\xC3\xA9xyz", 4, "abc\xE2\x80\xA6 (5 more bytes)"},
        {std::string(2'000'000, 'a'), 300, std::string(300, 'a') + "\xE2\x80\xA6 (1999700 more bytes)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bounded_quote(c.text, c.limit), c.quoted) << c.text.substr(0, 20);
        auto marker = find_cut_marker(c.quoted);
        EXPECT_EQ(marker.has_value(), c.quoted != c.text);
    }
    // A text that only looks like a marker is none.
    EXPECT_FALSE(find_cut_marker("wait\xE2\x80\xA6 (some more bytes)"));
}

std::string parse_error_of(const std::string& text) {
    try {
        const auto parsed = nlohmann::json::parse(text);
        return parsed.dump();
    } catch (const nlohmann::json::exception& e) {
        return e.what();
    }
}

TEST(JsonErrorText, PositionAndReasonWithoutIdOrToken) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"tru", "parse error at line 1, column 4: syntax error while parsing value - invalid literal"},
        {R"({"a":1} x)",
         "parse error at line 1, column 9: syntax error while parsing value - invalid literal; expected end of input"},
        {"[1,2",
         "parse error at line 1, column 5: syntax error while parsing array - unexpected end of input; "
         "expected ']'"},
        // A token that holds the suffix's own words does not pass for it.
        {R"({"k":"secret'; expected end of input)",
         "parse error at line 1, column 37: syntax error while parsing value - invalid string: missing closing "
         "quote"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_error_text(parse_error_of(c.text)), c.expected) << c.text;

    // The whole unterminated 2 MB string was the token.
    const std::string huge = json_error_text(parse_error_of(R"({"url":")" + std::string(2'000'000, 'a')));
    EXPECT_LT(huge.size(), 200u) << huge.substr(0, 400);
    EXPECT_THAT(huge, Not(HasSubstr("aaaa")));
    // Reports of another shape are bounded as they are.
    const std::string overflow = json_error_text(parse_error_of("1e" + std::string(5000, '9')));
    EXPECT_THAT(overflow, StartsWith("number overflow parsing '1e999"));
    EXPECT_LT(overflow.size(), QUOTE_LIMIT + 40);
}

TEST(SecretScrubber, BlanksEverySecretAndEachPemLine) {
    SecretScrubber s;
    s.add("short");  // too short to be one
    s.add("token-abcdef-123");
    s.add_pem(
        "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49\r\nAwEHBG0wawIBAQQg\n-----END PRIVATE "
        "KEY-----\n");
    EXPECT_EQ(s.scrub("a token-abcdef-123 b token-abcdef-123"), "a [redacted] b [redacted]");
    EXPECT_EQ(s.scrub("echo MIGHAgEAMBMGByqGSM49AgEGCCqGSM49 and AwEHBG0wawIBAQQg"), "echo [redacted] and [redacted]");
    EXPECT_EQ(s.scrub("short and -----BEGIN PRIVATE KEY-----"), "short and -----BEGIN PRIVATE KEY-----");
}

TEST(SecretScrubber, ASecretCutShortByABoundedQuoteIsBlankedToo) {
    SecretScrubber s;
    const std::string key = "fal-0123456789abcdef:topsecretpart";
    s.add(key);
    struct Case {
        std::size_t kept;  // bytes of the key before the cut
        bool blanked;
    };
    for (const Case c : {Case{20, true}, Case{8, true}, Case{7, false}}) {
        const std::string body = std::string(QUOTE_LIMIT - c.kept, 'x') + key + " tail";
        const std::string shown = s.scrub("API returned 401 Unauthorized: " + bounded_quote(body));
        EXPECT_THAT(shown, Not(HasSubstr(key.substr(0, 8)))) << c.kept;
        EXPECT_EQ(shown.find("[redacted]") != std::string::npos, c.blanked) << shown;
        EXPECT_THAT(shown, EndsWith(" more bytes)"));
    }
    // Ordinary text before a cut stays.
    EXPECT_EQ(s.scrub(bounded_quote(std::string(400, 'y'))), bounded_quote(std::string(400, 'y')));
}

}  // namespace
}  // namespace kv::platform
