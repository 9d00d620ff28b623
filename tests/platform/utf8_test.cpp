#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::platform {
namespace {

const std::string R(UTF8_REPLACEMENT);

TEST(Utf8, ValidityAndReplacementByMaximalSubpart) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
        std::string lossy;
    };
    const std::vector<Case> cases = {
        {"empty", "", true, ""},
        {"ASCII", "plain", true, "plain"},
        {"NUL and DEL", std::string("a\0\x7F", 3), true, std::string("a\0\x7F", 3)},
        {"two to four bytes", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\x89", true,
         "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\x89"},
        {"range edges", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80", true,
         "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        {"byte never in UTF-8",
         "a\xFF"
         "b",
         false, "a" + R + "b"},
        {"lead bytes F5 to FE", "\xF5\xF8\xFE", false, R + R + R},
        {"lone continuation", "\x80", false, R},
        {"continuations in a row",
         "a\x80\xBF"
         "b",
         false, "a" + R + R + "b"},
        {"continuation after a whole sequence", "\xC3\xA9\xA9", false, "\xC3\xA9" + R},
        {"overlong two bytes", "\xC0\xAF", false, R + R},
        {"overlong C1", "\xC1\xBF", false, R + R},
        {"overlong three bytes", "\xE0\x80\xAF", false, R + R + R},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false, R + R + R + R},
        {"surrogate", "\xED\xA0\x80", false, R + R + R},
        {"low surrogate", "\xED\xBF\xBF", false, R + R + R},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R},
        {"truncated two bytes", "\xC3", false, R},
        {"truncated three bytes", "\xE2\x80", false, R},
        {"truncated three bytes before ASCII",
         "\xE2\x80"
         "x",
         false, R + "x"},
        {"truncated four bytes", "\xF0\x9F\x8E", false, R},
        {"truncated before another lead",
         "\xF1\x80\x80\xE1\x80"
         "\xC3\xA9",
         false, R + R + "\xC3\xA9"},
        {"lead followed by a lead", "\xC3\xC3\xA9", false, R + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.what;
        EXPECT_EQ(utf8_lossy(c.text), c.lossy) << c.what;
    }
}

TEST(Utf8, SequenceAndDecodeAtAPosition) {
    struct Case {
        std::string text;
        std::size_t pos;
        std::size_t length;                  // of the sequence or of the maximal ill-formed subpart
        std::optional<char32_t> code_point;  // nothing when ill-formed
    };
    const std::vector<Case> cases = {
        {"A", 0, 1, U'A'},
        {"\xC3\xA9", 0, 2, 0xE9},
        {"\xE2\x82\xAC", 0, 3, 0x20AC},
        {"\xF0\x9F\x8E\x89", 0, 4, 0x1F389},
        {"\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
        {"x\xC3\xA9y", 1, 2, 0xE9},
        {"x\xC3\xA9y", 3, 1, U'y'},
        {"\x80", 0, 1, std::nullopt},
        {"\xC3\xA9", 1, 1, std::nullopt},  // inside a sequence
        {"\xC0\xAF", 0, 1, std::nullopt},
        {"\xE0\x9F\xBF", 0, 1, std::nullopt},
        {"\xED\xA0\x80", 0, 1, std::nullopt},
        {"\xF4\x90\x80\x80", 0, 1, std::nullopt},
        {"\xE2\x80", 0, 2, std::nullopt},
        {"\xF0\x9F\x8E"
         "x",
         0, 3, std::nullopt},
        {"ab", 2, 0, std::nullopt},  // at the end
        {"ab", 5, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const Utf8Sequence seq = utf8_sequence_at(c.text, c.pos);
        EXPECT_EQ(seq.length, c.length) << c.text << " at " << c.pos;
        EXPECT_EQ(seq.valid, c.code_point.has_value()) << c.text << " at " << c.pos;
        const auto decoded = decode_utf8_at(c.text, c.pos);
        ASSERT_EQ(decoded.has_value(), c.code_point.has_value()) << c.text << " at " << c.pos;
        if (decoded) {
            EXPECT_EQ(std::uint32_t{decoded->code_point}, std::uint32_t{*c.code_point}) << c.text << " at " << c.pos;
            EXPECT_EQ(decoded->length, c.length) << c.text << " at " << c.pos;
        }
    }
}

std::string encode(char32_t cp) {
    std::string out;
    const auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6)), put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12)), put(0x80 | ((cp >> 6) & 0x3F)), put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18)), put(0x80 | ((cp >> 12) & 0x3F)), put(0x80 | ((cp >> 6) & 0x3F)),
            put(0x80 | (cp & 0x3F));
    }
    return out;
}

// Every boundary of the lead-byte ranges at once.
TEST(Utf8, EveryScalarValueDecodesAndEverySurrogateIsRejected) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const std::string bytes = encode(cp);
        const auto decoded = decode_utf8_at(bytes, 0);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        if (surrogate) {
            ASSERT_FALSE(decoded.has_value()) << std::hex << std::uint32_t{cp};
        } else {
            ASSERT_TRUE(decoded.has_value()) << std::hex << std::uint32_t{cp};
            ASSERT_EQ(std::uint32_t{decoded->code_point}, std::uint32_t{cp});
            ASSERT_EQ(decoded->length, bytes.size()) << std::hex << std::uint32_t{cp};
        }
    }
}

TEST(Utf8, TrimWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white_space(" \t Neon city \n"), "Neon city");
    EXPECT_EQ(trim_white_space("\u3000\u00A0Neon\u2003city\u2029"), "Neon\u2003city");
    EXPECT_EQ(trim_white_space(" \u200B "), "\u200B") << "zero width space is no White_Space";
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space("x\xE2\x80"), "x\xE2\x80") << "a cut sequence at the end stays";
}

}  // namespace
}  // namespace kv::platform
