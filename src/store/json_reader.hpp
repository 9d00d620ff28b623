#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::store {

// A strict RFC 8259 reader that hands out one value at a time, so a record is
// read straight into its fields: nothing is kept that the record does not
// hold, and a member nobody wants is checked and skipped without being built.
// A byte-order mark, a NUL byte, text that is not UTF-8, anything but
// whitespace after the value and nesting deeper than 128 levels are errors.
// Errors are message texts; they never quote the text read.
class JsonReader {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    struct Number {
        enum class Form { Unsigned, Negative, Float };
        Form form = Form::Unsigned;
        std::uint64_t unsigned_value = 0;
        std::int64_t negative = 0;  // a negative integer, or "-0"
        std::string literal;        // as written
    };

    template <typename T>
    using Result = std::expected<T, std::string>;

    explicit JsonReader(std::string_view text);

    // The kind of the next value; an error where no value can start.
    Result<Kind> peek();

    // The next value, which must be of the kind named.
    Result<std::string> string();
    Result<bool> boolean();
    Result<void> null();
    Result<Number> number();

    // An array: begin, then next_element() before each element and once more
    // at the end (false there, having read the "]").
    Result<void> begin_array();
    Result<bool> next_element();
    // An object: begin, then next_key() before each member, which reads the key
    // and the colon into `key` (true); false once the "}" is read.
    Result<void> begin_object();
    Result<bool> next_key(std::string& key);

    // The next value whole, checked and dropped.
    Result<void> skip();
    // Only whitespace is left after the top-level value.
    Result<void> finish();

    // "invalid type: {found}, expected {what}", {found} describing the next
    // value: "null", "boolean `true`", "integer `5`", "floating point `2.5`",
    // "string \"x\"", "sequence" or "map". The value is read when it is a
    // scalar; a syntax error met there is returned instead.
    std::string invalid_type(std::string_view expected);

private:
    struct Level {
        bool object = false;
        bool first = true;
    };

    void skip_whitespace();
    std::unexpected<std::string> fail(std::string_view what) const;
    Result<void> expect_char(char c);
    Result<void> lex_string(std::string* out);
    Result<void> lex_literal(std::string_view word);
    Result<Number> lex_number();
    Result<void> open(bool object);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Level> levels_;
    std::optional<std::string> early_error_;
};

}  // namespace kv::store
