/*
 * Builds a JsonNode tree from text through the nlohmann SAX interface. TreeBuilder gets one event
 * per token, keeps every open container on a stack and every object key still waiting for its
 * value on a second stack, and attaches each finished value to the innermost open container, or
 * makes it the root when none is open. parse_json_tree rejects a byte-order mark and any NUL
 * before the library sees the text, then runs a strict parse and returns either the builder's
 * first recorded error, an exception's text or the tree. describe_unexpected and invalid_type turn
 * a node into the wording of a type-mismatch message.
 */
#include "store/json_tree.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/json_error_text.hpp"
#include "platform/quoted_text.hpp"

namespace kv::store {
namespace {

// open compares the stack size before pushing, so 128 nested containers are accepted and opening a
// 129th fails.
constexpr std::size_t MAX_DEPTH = 128;

// Each handler returns true to let the parse go on; returning false stops sax_parse, which then
// returns false.
class TreeBuilder {
public:
    using json = nlohmann::json;

    bool null() { return add(JsonNode{}); }
    bool boolean(bool value) {
        JsonNode node;
        node.kind = JsonNode::Kind::Boolean;
        node.boolean = value;
        return add(std::move(node));
    }
    // The library reports integers written without a minus sign through number_unsigned, so the
    // values that reach this handler are stored as Kind::Negative.
    bool number_integer(json::number_integer_t value) {
        JsonNode node;
        node.kind = JsonNode::Kind::Negative;
        node.negative = value;
        return add(std::move(node));
    }
    bool number_unsigned(json::number_unsigned_t value) {
        JsonNode node;
        node.kind = JsonNode::Kind::Unsigned;
        node.unsigned_value = value;
        return add(std::move(node));
    }
    // The parsed double is dropped and the literal kept, so a float reads back as written: "2.50"
    // stays "2.50" rather than becoming 2.5.
    bool number_float(json::number_float_t, const json::string_t& literal) {
        JsonNode node;
        node.kind = JsonNode::Kind::Float;
        node.text = literal;
        return add(std::move(node));
    }
    bool string(json::string_t& value) {
        JsonNode node;
        node.kind = JsonNode::Kind::String;
        node.text = std::move(value);
        return add(std::move(node));
    }
    bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(JsonNode::Kind::Object); }
    // Keys wait on a stack because a nested object pushes and pops its own keys before the outer
    // member's value is complete. In {"a":{"b":1}}, "a" is pushed, the inner object opens, "b" is
    // pushed and then popped by the 1, and closing the inner object pops "a".
    bool key(json::string_t& name) {
        pending_keys_.push_back(std::move(name));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JsonNode::Kind::Array); }
    bool end_array() { return close(); }
    // The position and token arguments are ignored; the message comes only from the exception
    // text, and returning false stops the parse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        return fail(platform::json_error_text(e.what()));
    }

    // Callable only on an rvalue because it moves the root out. A recorded error always wins over
    // whatever partial tree was built.
    std::expected<JsonNode, std::string> result() && {
        if (!error_.empty()) return std::unexpected(error_);
        return std::move(root_);
    }

private:
    // Only the first message is kept, so a later failure cannot replace the cause that stopped the
    // parse.
    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }
    bool open(JsonNode::Kind kind) {
        if (stack_.size() >= MAX_DEPTH) return fail("recursion limit exceeded");
        JsonNode node;
        node.kind = kind;
        stack_.push_back(std::move(node));
        return true;
    }
    // A finished container is popped first, so add sees its parent as the stack's back, or the
    // empty stack when it was the top-level value.
    bool close() {
        JsonNode node = std::move(stack_.back());
        stack_.pop_back();
        return add(std::move(node));
    }
    // With an empty stack the node becomes the root. Otherwise an array parent takes it as its
    // next item, and an object parent pairs it with the key most recently pushed.
    bool add(JsonNode node) {
        if (stack_.empty()) {
            root_ = std::move(node);
            return true;
        }
        JsonNode& parent = stack_.back();
        if (parent.kind == JsonNode::Kind::Array) {
            parent.items.push_back(std::move(node));
        } else {
            parent.members.push_back(JsonMember{std::move(pending_keys_.back()), std::move(node)});
            pending_keys_.pop_back();
        }
        return true;
    }

    JsonNode root_;
    std::vector<JsonNode> stack_;
    std::vector<std::string> pending_keys_;
    std::string error_;
};

// Bounded: the value may be a megabyte of an answer.
std::string quote_string(std::string_view value) {
    // The value is shortened by bounded_quote before escaping, so the escaping loop only ever runs
    // over the bounded text.
    const std::string text = platform::bounded_quote(value);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

std::expected<JsonNode, std::string> parse_json_tree(std::string_view text) {
    // The library would skip a byte-order mark silently.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected("expected value at line 1 column 1");
    }
    // The library takes a NUL byte for the end of input and would accept
    // whatever follows it; JSON allows no raw NUL anywhere.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        // The offset is that of the first NUL, counted from zero: for "ab" followed by a NUL the
        // message says byte 2.
        return std::unexpected(fmt::format("invalid character NUL at byte {}", nul));
    }
    TreeBuilder builder;
    bool ok = false;
    try {
        // The final true asks for a strict parse, in which anything but whitespace after the value
        // is an error.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& e) {
        // Any exception that escapes the parse is turned into message text rather than passed on
        // to the caller.
        return std::unexpected(platform::json_error_text(e.what()));
    }
    auto result = std::move(builder).result();
    // The parse failed without any handler recording a message, so a generic error is returned
    // instead of the partial tree.
    if (!ok && result) return std::unexpected("malformed JSON");
    return result;
}

std::string describe_unexpected(const JsonNode& node) {
    switch (node.kind) {
        case JsonNode::Kind::Null:
            return "null";
        case JsonNode::Kind::Boolean:
            return fmt::format("boolean `{}`", node.boolean);
        case JsonNode::Kind::Negative:
            return fmt::format("integer `{}`", node.negative);
        case JsonNode::Kind::Unsigned:
            return fmt::format("integer `{}`", node.unsigned_value);
        case JsonNode::Kind::Float:
            // A float is described by its literal text, bounded, rather than by a reformatted
            // number.
            return fmt::format("floating point `{}`", platform::bounded_quote(node.text));
        case JsonNode::Kind::String:
            return "string " + quote_string(node.text);
        case JsonNode::Kind::Array:
            return "sequence";
        case JsonNode::Kind::Object:
            return "map";
    }
    // Reached only for a kind value outside the enumerators listed above.
    return "value";
}

std::string invalid_type(const JsonNode& node, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_unexpected(node), expected);
}

}  // namespace kv::store
