/*
 * Pull-style JSON reader over a borrowed text view. Callers peek at the next value's kind, read it
 * with string, number, boolean, null, begin_array or begin_object, and walk containers with
 * next_element or next_key until these return false. A stack of levels records each open container
 * and whether its first member is still to come; skip walks any value with the same calls, and
 * finish demands all containers closed and only whitespace after. Errors are text carrying the
 * byte offset pos_.
 */
#include "store/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "platform/quoted_text.hpp"
#include "platform/utf8.hpp"

namespace kv::store {
namespace {

// open refuses a container once 128 are open, so nesting never goes deeper than 128.
constexpr std::size_t MAX_DEPTH = 128;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex character so read_hex4 can refuse the escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Plain UTF-8 encoding of one scalar value; lex_string only passes values up to U+10FFFF and no
// lone surrogates. Example: U+00E9 gives 0xC3 0xA9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Bounded: a field of a cloned project file may hold megabytes.
std::string quote_string(std::string_view value) {
    // Backslashes and double quotes are escaped after bounding, so the message shows the value as
    // a quoted literal.
    const std::string text = platform::bounded_quote(value);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The power of ten of the first non-zero digit of a number literal; 0 for zero.
long leading_power_of_ten(std::string_view literal) {
    // The exponent is capped while it accumulates so a long digit run cannot overflow long;
    // lex_number only uses the result's sign.
    constexpr long EXPONENT_CLAMP = 1'000'000;
    std::size_t pos = literal.starts_with('-') ? 1 : 0;
    const std::size_t int_start = pos;
    while (pos < literal.size() && is_digit(literal[pos])) ++pos;
    const std::size_t int_end = pos;
    std::size_t frac_start = int_end;
    std::size_t frac_end = int_end;
    if (pos < literal.size() && literal[pos] == '.') {
        frac_start = ++pos;
        while (pos < literal.size() && is_digit(literal[pos])) ++pos;
        frac_end = pos;
    }
    long exponent = 0;
    // In a literal lex_number accepted, only an exponent can follow the digits.
    if (pos < literal.size()) {  // 'e' or 'E'
        ++pos;
        const bool negative = literal[pos] == '-';
        if (literal[pos] == '+' || literal[pos] == '-') ++pos;
        for (; pos < literal.size(); ++pos) exponent = std::min(exponent * 10 + (literal[pos] - '0'), EXPONENT_CLAMP);
        if (negative) exponent = -exponent;
    }
    for (std::size_t i = int_start; i < int_end; ++i) {
        // Example: '1234' gives 3; '0.00123e5' passes the integer zero, finds '1' as the third
        // fraction digit and gives -3 + 5 = 2, as 0.00123e5 is 123.
        if (literal[i] != '0') return static_cast<long>(int_end - i - 1) + exponent;
    }
    for (std::size_t i = frac_start; i < frac_end; ++i) {
        if (literal[i] != '0') return -static_cast<long>(i - frac_start + 1) + exponent;
    }
    // All digits are zero, so the value is zero whatever the exponent and never counts as too
    // large.
    return 0;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto seq = platform::utf8_sequence_at(text, pos);
        if (!seq.valid) return pos;
        pos += seq.length;
    }
    return std::nullopt;
}

}  // namespace

// The checks only record early_error_; peek and finish report it, so nothing is read from a text
// that fails them.
JsonReader::JsonReader(std::string_view text) : text_(text) {
    // These would each be taken silently by a lenient reader.
    if (text.starts_with(BYTE_ORDER_MARK)) {
        early_error_ = "expected value at byte 0";
    } else if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        early_error_ = fmt::format("invalid character NUL at byte {}", nul);
    } else if (auto bad = first_invalid_utf8(text)) {
        early_error_ = fmt::format("invalid UTF-8 at byte {}", *bad);
    }
}

void JsonReader::skip_whitespace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        // Only the four JSON whitespace characters; any other byte, Unicode spaces included, ends
        // the skip.
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++pos_;
    }
}

std::unexpected<std::string> JsonReader::fail(std::string_view what) const {
    // The offset is pos_ at the time of the call, so callers move pos_ back first when the error
    // should point at a token's start.
    return std::unexpected(fmt::format("{} at byte {}", what, pos_));
}

JsonReader::Result<void> JsonReader::expect_char(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return fail(fmt::format("expected '{}'", c));
    ++pos_;
    return {};
}

// Looks at one byte only and leaves pos_ on it, past any whitespace; the reading call validates
// the rest, so 'nope' peeks as Null and then fails as an invalid literal.
JsonReader::Result<JsonReader::Kind> JsonReader::peek() {
    if (early_error_) return std::unexpected(*early_error_);
    skip_whitespace();
    if (pos_ >= text_.size()) return fail("unexpected end of input");
    switch (text_[pos_]) {
        case '{':
            return Kind::Object;
        case '[':
            return Kind::Array;
        case '"':
            return Kind::String;
        case 't':
        case 'f':
            return Kind::Boolean;
        case 'n':
            return Kind::Null;
        default:
            if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::Number;
            return fail("expected value");
    }
}

JsonReader::Result<void> JsonReader::lex_string(std::string* out) {
    if (auto quote = expect_char('"'); !quote) return quote;
    for (;;) {
        // Runs of plain characters go in one piece.
        std::size_t end = pos_;
        while (end < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[end]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++end;
        }
        // With out null the string is only validated, as skip does.
        if (out) out->append(text_.substr(pos_, end - pos_));
        pos_ = end;
        if (pos_ >= text_.size()) return fail("unterminated string");
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return {};
        }
        // A raw byte below 0x20, such as a literal newline, is refused; it has to be escaped.
        if (c != '\\') return fail("control character in string");
        if (pos_ + 1 >= text_.size()) return fail("unterminated string");
        const char escape = text_[pos_ + 1];
        pos_ += 2;
        char plain = 0;
        switch (escape) {
            case '"':
            case '\\':
            case '/':
                plain = escape;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u':
                break;
            default:
                // Moves back so the error points at the backslash.
                pos_ -= 2;
                return fail("invalid escape");
        }
        if (escape != 'u') {
            if (out) out->push_back(plain);
            continue;
        }
        auto read_hex4 = [this]() -> int {
            // Returns -1 without advancing when fewer than four hex digits follow.
            if (pos_ + 4 > text_.size()) return -1;
            int value = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const int digit = hex_value(text_[pos_ + k]);
                if (digit < 0) return -1;
                value = value * 16 + digit;
            }
            pos_ += 4;
            return value;
        };
        const int unit = read_hex4();
        if (unit < 0) return fail("invalid \\u escape");
        auto cp = static_cast<char32_t>(unit);
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("unpaired surrogate");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") return fail("unpaired surrogate");
            pos_ += 2;
            const int low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        }
        if (out) append_utf8(*out, cp);
    }
}

JsonReader::Result<void> JsonReader::lex_literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return fail("invalid literal");
    pos_ += word.size();
    return {};
}

JsonReader::Result<JsonReader::Number> JsonReader::lex_number() {
    const std::size_t start = pos_;
    auto digits = [this] {
        const std::size_t from = pos_;
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        return pos_ - from;
    };
    const bool negative = pos_ < text_.size() && text_[pos_] == '-';
    if (negative) ++pos_;
    // A leading zero takes no further integer digits, so '012' stops after '0' and the caller then
    // meets '1' as a trailing or unexpected character.
    if (pos_ < text_.size() && text_[pos_] == '0') {
        ++pos_;
    } else if (digits() == 0) {
        return fail("invalid number");
    }
    // integral stays true only with no fraction and no exponent, so '1.0' and '1e2' are Float
    // although their values are whole.
    bool integral = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        integral = false;
        if (digits() == 0) return fail("invalid number");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        integral = false;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (digits() == 0) return fail("invalid number");
    }
    Number number;
    number.literal = std::string(text_.substr(start, pos_ - start));
    const char* first = number.literal.data();
    const char* last = first + number.literal.size();
    // An integer too large for 64 bits reads as a floating-point number.
    if (integral && negative && std::from_chars(first, last, number.negative).ec == std::errc{}) {
        // '-0' lands here as Negative with the value 0.
        number.form = Number::Form::Negative;
        return number;
    }
    // Example: 18446744073709551615 fits 64 bits and is Unsigned; one more and from_chars fails,
    // so it falls through to Float.
    if (integral && !negative && std::from_chars(first, last, number.unsigned_value).ec == std::errc{}) {
        number.form = Number::Form::Unsigned;
        return number;
    }
    number.form = Number::Form::Float;
    // Beyond the largest double is refused, as strict readers do; a value too
    // small rounds to zero and stands.
    double value = 0;
    // The parsed double is not stored; callers get the literal. Example: '1e400' is out of range
    // with a leading power of 400 and is refused, while '1e-400' is out of range too but has power
    // -400 and is kept.
    if (std::from_chars(first, last, value).ec == std::errc::result_out_of_range &&
        leading_power_of_ten(number.literal) > 0) {
        pos_ = start;
        return fail("number out of range");
    }
    return number;
}

JsonReader::Result<std::string> JsonReader::string() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    std::string out;
    if (auto lexed = lex_string(&out); !lexed) return std::unexpected(lexed.error());
    return out;
}

JsonReader::Result<bool> JsonReader::boolean() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    // The kind is not checked, so any byte but 't' is read as 'false' and a non-boolean value
    // fails there as an invalid literal.
    const bool value = text_[pos_] == 't';
    if (auto lexed = lex_literal(value ? "true" : "false"); !lexed) return std::unexpected(lexed.error());
    return value;
}

JsonReader::Result<void> JsonReader::null() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    return lex_literal("null");
}

JsonReader::Result<JsonReader::Number> JsonReader::number() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    return lex_number();
}

JsonReader::Result<void> JsonReader::open(bool object) {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    // The depth check comes after peek, so an early error or missing value is reported first.
    if (levels_.size() >= MAX_DEPTH) return fail("recursion limit exceeded");
    if (auto opened = expect_char(object ? '{' : '['); !opened) return opened;
    // first stays true until the first member is seen, so no comma is expected before it.
    levels_.push_back(Level{object, true});
    return {};
}

JsonReader::Result<void> JsonReader::begin_array() { return open(false); }
JsonReader::Result<void> JsonReader::begin_object() { return open(true); }

JsonReader::Result<bool> JsonReader::next_element() {
    if (levels_.empty() || levels_.back().object) return fail("not in an array");
    skip_whitespace();
    if (pos_ >= text_.size()) return fail("unexpected end of input");
    Level& level = levels_.back();
    const char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        levels_.pop_back();
        return false;
    }
    // The first element is not consumed here; the caller reads it next. Example: '[1,]' passes the
    // comma, then the caller's peek finds ']' and fails with "expected value".
    if (level.first) {
        level.first = false;
        return true;
    }
    if (c != ',') return fail("expected ',' or ']'");
    ++pos_;
    return true;
}

JsonReader::Result<bool> JsonReader::next_key(std::string& key) {
    if (levels_.empty() || !levels_.back().object) return fail("not in an object");
    skip_whitespace();
    if (pos_ >= text_.size()) return fail("unexpected end of input");
    Level& level = levels_.back();
    const char c = text_[pos_];
    if (c == '}') {
        ++pos_;
        levels_.pop_back();
        return false;
    }
    if (level.first) {
        level.first = false;
    } else {
        if (c != ',') return fail("expected ',' or '}'");
        ++pos_;
        skip_whitespace();
    }
    // A comma followed by '}', as in '{"a":1,}', fails here instead of closing the object.
    if (pos_ >= text_.size() || text_[pos_] != '"') return fail("expected a key");
    key.clear();
    if (auto lexed = lex_string(&key); !lexed) return std::unexpected(lexed.error());
    skip_whitespace();
    if (auto colon = expect_char(':'); !colon) return std::unexpected(colon.error());
    // On true pos_ sits just after the colon; the caller must read or skip the member's value
    // before calling next_key again.
    return true;
}

JsonReader::Result<void> JsonReader::skip() {
    // The levels open at entry belong to the caller; skip returns once the stack is back to this
    // size, so it consumes exactly one value, however deeply nested.
    const std::size_t base = levels_.size();
    std::string key;
    for (;;) {
        auto kind = peek();
        if (!kind) return std::unexpected(kind.error());
        Result<void> step;
        switch (*kind) {
            case Kind::Array:
                step = begin_array();
                break;
            case Kind::Object:
                step = begin_object();
                break;
            case Kind::String:
                step = lex_string(nullptr);
                break;
            case Kind::Boolean:
                step = lex_literal(text_[pos_] == 't' ? "true" : "false");
                break;
            case Kind::Null:
                step = lex_literal("null");
                break;
            case Kind::Number:
                if (auto n = lex_number(); !n) step = std::unexpected(n.error());
                break;
        }
        if (!step) return step;
        // Close what has ended, up to the next value to skip.
        for (;;) {
            // A scalar read at the starting depth ends the skip at once; after begin_array or
            // begin_object the stack is one deeper, so the walk continues.
            if (levels_.size() == base) return {};
            bool more = false;
            // True means another value, after its key, is to be skipped; false means a container
            // closed, and the depth is checked again.
            auto next = levels_.back().object ? next_key(key) : next_element();
            if (!next) return std::unexpected(next.error());
            more = *next;
            if (more) break;
        }
    }
}

JsonReader::Result<void> JsonReader::finish() {
    if (early_error_) return std::unexpected(*early_error_);
    // Unclosed containers are reported at the current position as an end of input.
    if (!levels_.empty()) return fail("unexpected end of input");
    skip_whitespace();
    if (pos_ != text_.size()) return fail("trailing characters");
    return {};
}

// Scalars are read, which moves pos_ past them, while arrays and objects are only peeked. Example:
// a 5 with expected "a string" gives "invalid type: integer `5`, expected a string".
std::string JsonReader::invalid_type(std::string_view expected) {
    auto kind = peek();
    if (!kind) return kind.error();
    std::string found;
    switch (*kind) {
        case Kind::Null:
            found = "null";
            break;
        case Kind::Boolean: {
            auto value = boolean();
            if (!value) return value.error();
            found = fmt::format("boolean `{}`", *value);
            break;
        }
        case Kind::Number: {
            auto value = number();
            if (!value) return value.error();
            if (value->form == Number::Form::Unsigned) {
                found = fmt::format("integer `{}`", value->unsigned_value);
            } else if (value->form == Number::Form::Negative) {
                found = fmt::format("integer `{}`", value->negative);
            } else {
                // Floats are shown by their bounded literal text, not by a converted double.
                found = fmt::format("floating point `{}`", platform::bounded_quote(value->literal));
            }
            break;
        }
        case Kind::String: {
            auto value = string();
            if (!value) return value.error();
            found = "string " + quote_string(*value);
            break;
        }
        case Kind::Array:
            found = "sequence";
            break;
        case Kind::Object:
            found = "map";
            break;
    }
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

}  // namespace kv::store
