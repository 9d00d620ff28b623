#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kv::store {

struct JsonMember;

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
    // A member type of our own rather than std::pair: pair's constructor checks
    // need JsonNode complete, which it is not yet here.
    std::vector<JsonMember> members;
};

struct JsonMember {
    std::string key;
    JsonNode value;
};

// Strict RFC 8259: a byte-order mark, a NUL byte, trailing non-whitespace and nesting
// deeper than 128 levels are errors.
std::expected<JsonNode, std::string> parse_json_tree(std::string_view text);

// "null", "boolean `true`", "integer `5`", "floating point `2.5`",
// "string \"x\"", "sequence", "map".
std::string describe_unexpected(const JsonNode& node);
std::string invalid_type(const JsonNode& node, std::string_view expected);

}  // namespace kv::store
