/*
 * Checks the strict JsonReader from several sides. Its verdict on random valid and mutated texts
 * must match nlohmann::json::accept, and texts a looser parser would take must be refused. Decoded
 * strings, number forms, walking with skip, type-mismatch messages and error texts are checked
 * case by case. Each case builds a fresh reader over one text, drives it with calls such as peek,
 * next_key or number, and calls finish when nothing may follow.
 */
#include "store/json_reader.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace kv::store {
namespace {

using Kind = JsonReader::Kind;
using Form = JsonReader::Number::Form;

// Reads one whole value and checks that nothing follows.
bool accepts(std::string_view text) {
    // skip consumes one value of any kind without keeping it. The text counts only if that
    // succeeds and finish then finds nothing but whitespace.
    JsonReader reader(text);
    return reader.skip().has_value() && reader.finish().has_value();
}

// Choices 0 and 1 give a scalar, 2 an array and 3 an object. Containers get up to three members,
// keyed k0, k1 and k2, and each member is built one level deeper.
std::string random_value(std::mt19937& rng, int depth) {
    // The pool includes edge cases such as an exponent too large for a double and an integer one
    // past the unsigned 64-bit maximum, so even unedited texts can fall on either side of the
    // verdict.
    static const std::vector<std::string> scalars = {"0",
                                                     "-0",
                                                     "12",
                                                     "-7",
                                                     "1.5",
                                                     "2e10",
                                                     "-3.25E-2",
                                                     "true",
                                                     "false",
                                                     "null",
                                                     R"("")",
                                                     R"("abc")",
                                                     R"("é✓")",
                                                     R"("\u00e9")",
                                                     R"("\n\t\/")",
                                                     R"("\ud83d\ude00")",
                                                     "1e400",
                                                     "1E+2",
                                                     "18446744073709551616"};
    // Past depth 6 the range is just 0, which forces scalars, so nesting stops at seven
    // containers, well under the reader's limit.
    std::uniform_int_distribution<int> pick(0, depth > 6 ? 0 : 3);
    const int choice = pick(rng);
    if (choice <= 1) return scalars[std::uniform_int_distribution<std::size_t>(0, scalars.size() - 1)(rng)];
    const int count = std::uniform_int_distribution<int>(0, 3)(rng);
    std::string out = choice == 2 ? "[" : "{";
    for (int i = 0; i < count; ++i) {
        if (i) out += std::uniform_int_distribution<int>(0, 1)(rng) ? "," : " , ";
        if (choice == 3) out += "\"k" + std::to_string(i) + "\": ";
        out += random_value(rng, depth + 1);
    }
    out += choice == 2 ? "]" : "}";
    return out;
}

// Every text goes the same way as with the library's strict parser, for valid
// values and for values with a few bytes changed, dropped or added.
TEST(JsonReader, AcceptsExactlyWhatTheStrictGrammarAccepts) {
    // A fixed seed makes every run try the same texts, so a printed failure can be replayed.
    std::mt19937 rng(20240611);
    const std::string alphabet = "{}[],:\"\\ \t\n\r0123456789.eE+-tfnrulsabx/\x7f\xc3\xa9\xff\xe2\x9c";
    std::size_t accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = random_value(rng, 0);
        const int edits = std::uniform_int_distribution<int>(0, 2)(rng);
        // The empty check matters because erasures can empty the text, and the position range 0 to
        // size minus 1 would then be invalid.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng);
            const char c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
            switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
                case 0:
                    text[at] = c;
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                default:
                    text.insert(at, 1, c);
            }
        }
        const bool expected = nlohmann::json::accept(text);
        ASSERT_EQ(accepts(text), expected) << text;
        accepted += expected ? 1 : 0;
    }
    EXPECT_GT(accepted, 5000u);  // both sides of the line were tried
}

TEST(JsonReader, RefusesWhatALenientReaderWouldTake) {
    // Each of these texts must be refused. They cover stray bytes before the value, NUL bytes
    // inside or after it, ill-formed UTF-8 and unpaired surrogate escapes. They also cover empty
    // or blank input, two values, trailing commas, malformed numbers, NaN, a raw tab, single
    // quotes, 129 levels of nesting and numbers too large for a double.
    const std::vector<std::string> refused = {
        "\xEF\xBB\xBF{}",
        std::string("{}\0", 3),
        std::string("[\"a\0b\"]", 7),
        "[\"\xff\"]",
        "[\"\xed\xa0\x80\"]",
        R"(["\ud800"])",
        R"(["\udc00x"])",
        R"(["\ud800\u0041"])",
        "",
        "  ",
        "{} {}",
        "[1,]",
        "{\"a\":1,}",
        "01",
        "1.",
        ".5",
        "+1",
        "NaN",
        "[\"a\tb\"]",
        "{'a':1}",
        std::string(129, '[') + std::string(129, ']'),
        "1e400",
        "-1e400",
        "1" + std::string(400, '0'),
    };
    for (const auto& text : refused) EXPECT_FALSE(accepts(text)) << text;
    // These mark the bounds around the list: 128 levels is the deepest accepted, underflow to zero
    // is taken while overflow is not, and the largest finite double still reads.
    EXPECT_TRUE(accepts(std::string(128, '[') + std::string(128, ']')));
    EXPECT_TRUE(accepts("1e-400"));
    EXPECT_TRUE(accepts("1.7976931348623157e308"));
}

TEST(JsonReader, StringsAndNumbersAsRead) {
    const std::vector<std::pair<std::string, std::string>> strings = {
        {R"("\u00e9\u2713")", "é✓"},           {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\u0000")", std::string(1, '\0')}, {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("plain é")", "plain é"},
    };
    for (const auto& [text, value] : strings) {
        JsonReader reader(text);
        EXPECT_EQ(reader.string().value(), value) << text;
        EXPECT_TRUE(reader.finish().has_value());
    }
    struct NumberCase {
        std::string text;
        Form form;
        std::uint64_t unsigned_value;
        std::int64_t negative;
    };
    // Form follows range. Integers up to UINT64_MAX are Unsigned, and negative ones down to
    // INT64_MIN are Negative, -0 included. Anything past either bound, or written with a point or
    // exponent, is Float, even 28.0, and literal keeps the text exactly as written.
    const std::vector<NumberCase> numbers = {
        {"0", Form::Unsigned, 0, 0},
        {"18446744073709551615", Form::Unsigned, UINT64_MAX, 0},
        {"18446744073709551616", Form::Float, 0, 0},
        {"-0", Form::Negative, 0, 0},
        {"-9223372036854775808", Form::Negative, 0, INT64_MIN},
        {"-9223372036854775809", Form::Float, 0, 0},
        {"28.0", Form::Float, 0, 0},
        {"1e2", Form::Float, 0, 0},
    };
    for (const auto& c : numbers) {
        JsonReader reader(c.text);
        auto number = reader.number().value();
        EXPECT_EQ(number.form, c.form) << c.text;
        EXPECT_EQ(number.literal, c.text);
        if (c.form == Form::Unsigned) {
            EXPECT_EQ(number.unsigned_value, c.unsigned_value) << c.text;
        }
        if (c.form == Form::Negative) {
            EXPECT_EQ(number.negative, c.negative) << c.text;
        }
    }
}

TEST(JsonReader, WalksArraysAndObjectsAndSkipsMembers) {
    // The skipped member nests arrays and objects, empty ones too, so skip must stop exactly at
    // its own closing bracket.
    JsonReader reader(R"( {"skip": [1, {"x": [[], {}]}, "s"], "keep": ["a", "b"], "e": {}} )");
    ASSERT_EQ(reader.peek().value(), Kind::Object);
    ASSERT_TRUE(reader.begin_object().has_value());
    std::string key;
    EXPECT_TRUE(reader.next_key(key).value());
    EXPECT_EQ(key, "skip");
    ASSERT_TRUE(reader.skip().has_value());
    EXPECT_TRUE(reader.next_key(key).value());
    EXPECT_EQ(key, "keep");
    ASSERT_TRUE(reader.begin_array().has_value());
    std::vector<std::string> items;
    while (reader.next_element().value()) items.push_back(reader.string().value());
    EXPECT_EQ(items, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(reader.next_key(key).value());
    EXPECT_EQ(key, "e");
    ASSERT_TRUE(reader.begin_object().has_value());
    // The first false closes the empty object e and the second closes the outer object, after
    // which finish succeeds.
    EXPECT_FALSE(reader.next_key(key).value());
    EXPECT_FALSE(reader.next_key(key).value());
    EXPECT_TRUE(reader.finish().has_value());
}

TEST(JsonReader, InvalidTypeDescribesTheValueMet) {
    // The message names the value met. Null is named plainly, and booleans and numbers appear with
    // their literal in backticks, floats as written (2.50, not 2.5). Strings are quoted with their
    // escapes, and containers are named only by kind.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"5", "integer `5`"},
        {"-5", "integer `-5`"},
        {"2.50", "floating point `2.50`"},
        {R"("q\"\\")", R"(string "q\"\\")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& [text, found] : cases) {
        JsonReader reader(text);
        EXPECT_EQ(reader.invalid_type("a thing"), "invalid type: " + found + ", expected a thing") << text;
    }
}

TEST(JsonReader, ErrorsNeverQuoteTheText) {
    // A broken string, a bare word and a bad escape must each fail, and the error must contain
    // none of the text.
    for (const std::string text : {R"({"fal_key": "s3cret)", R"({"fal_key": s3cret})", R"(["s3cret\q"])"}) {
        JsonReader reader(text);
        auto skipped = reader.skip();
        ASSERT_FALSE(skipped.has_value()) << text;
        EXPECT_EQ(skipped.error().find("s3cret"), std::string::npos) << skipped.error();
    }
}

}  // namespace
}  // namespace kv::store
