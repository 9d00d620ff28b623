#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::store {

// A parsed JSON value that keeps every object member in file order, duplicates
// included, so readers can reject repeated fields.
struct JsonNode {
    enum class Kind { Null, Boolean, Negative, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t negative = 0;
    std::uint64_t unsigned_value = 0;
    std::string text;  // a string's value, or a float's literal text
    std::vector<JsonNode> items;
    std::vector<std::pair<std::string, JsonNode>> members;
};

// Strict RFC 8259: a byte-order mark, a NUL byte, trailing non-whitespace and nesting
// deeper than 128 levels are errors.
std::expected<JsonNode, std::string> parse_json_tree(std::string_view text);

// "null", "boolean `true`", "integer `5`", "floating point `2.5`",
// "string \"x\"", "sequence", "map".
std::string describe_unexpected(const JsonNode& node);
std::string invalid_type(const JsonNode& node, std::string_view expected);

}  // namespace kv::store
