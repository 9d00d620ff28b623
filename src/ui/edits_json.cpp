/*
 * Turns edit batches into the compact JSON the page applies, and reads the page's event JSON back.
 * edits_to_json walks the edits once: run_at finds runs of CreateTree edits, or of Inserts sharing
 * a parent and a before, and each run becomes one grouped object; every other edit becomes one
 * object whose fields depend on its op. All text goes through append_json_string, which escapes
 * and replaces ill-formed UTF-8. static_tree_json builds the nested-array value a CreateTree edit
 * carries, and parse_page_event checks event JSON with nlohmann::json without letting it throw.
 */
#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/utf8.hpp"
#include "ui/edits.hpp"
#include "ui/node.hpp"

namespace kv::ui {

namespace {

// A plain byte is printable ASCII that JSON allows unescaped. Quote and backslash must be escaped,
// control bytes need escapes, and bytes from 0x80 up must be checked as UTF-8.
constexpr bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Bytes that are not UTF-8 would make the page reject the whole batch; each
// maximal ill-formed subpart is shown as one U+FFFD instead.
void append_json_string(std::string& out, std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        // Plain bytes go in one run; only the others are looked at one by one.
        std::size_t run = i;
        while (run < s.size() && is_plain(static_cast<unsigned char>(s[run]))) ++run;
        if (run > i) {
            out.append(s.data() + i, run - i);
            i = run;
            // Stops here when the string ends in a plain run, so s[i] is never read past the end.
            if (i == s.size()) break;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        // utf8_sequence_at gives the length of the sequence starting at i. A valid sequence is
        // copied as is; otherwise its length marks the ill-formed subpart that one U+FFFD
        // replaces. Either way i moves past it.
        if (c >= 0x80) {
            const platform::Utf8Sequence seq = platform::utf8_sequence_at(s, i);
            if (seq.valid) {
                out.append(s.substr(i, seq.length));
            } else {
                out += platform::UTF8_REPLACEMENT;
            }
            i += seq.length;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

void append_field(std::string& out, std::string_view name, std::string_view value) {
    out += ",\"";
    out += name;
    out += "\":";
    append_json_string(out, value);
}

void append_field(std::string& out, std::string_view name, NodeId value) {
    out += ",\"";
    out += name;
    out += "\":";
    // A NodeId is at most 10 decimal digits (4294967295), so 16 bytes always hold it and to_chars
    // cannot fail.
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

// Writes the CreateTree form of a static subtree: a text node as a bare string, an element as
// [tag, ns, [name, value, ...], child, ...]. For example, a p with class log-line holding "Hi"
// becomes ["p","",["class","log-line"],"Hi"]. Recursion goes as deep as the tree.
void append_tree(std::string& out, const Node& node) {
    if (node.kind() == Node::Kind::Text) {
        append_json_string(out, node.text_value());
        return;
    }
    out += '[';
    append_json_string(out, node.tag());
    out += ',';
    append_json_string(out, node.ns());
    out += ",[";
    bool first = true;
    for (const auto& a : node.attributes()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, a.name);
        out += ',';
        append_json_string(out, a.value);
    }
    out += ']';
    for (const auto& c : node.child_nodes()) {
        out += ',';
        append_tree(out, c);
    }
    out += ']';
}

}  // namespace

namespace detail {

// The result is valid JSON, which edits_to_json later copies into the batch raw, without escaping
// it again.
std::string static_tree_json(const Node& node) {
    std::string out;
    append_tree(out, node);
    return out;
}

}  // namespace detail

std::string_view event_kind_name(EventKind kind) {
    switch (kind) {
        case EventKind::Click:
            return "click";
        case EventKind::Input:
            return "input";
        case EventKind::Change:
            return "change";
    }
    // Reached only for a value outside the three enumerators; such a value is sent as a click.
    return "click";
}

namespace {

// The same digits as the NodeId form of append_field, but with no field name, for the entries of
// an "ids" array.
void append_id(std::string& out, NodeId value) {
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

// Inserts group only when both the parent and the before node match, because a grouped object
// carries a single parent and before.
bool same_insert(const Edit& a, const Edit& b) {
    return a.op == EditOp::Insert && b.op == EditOp::Insert && a.parent == b.parent && a.before == b.before;
}

// The length of the run of edits from `at` that go as one: trees made one
// after the other, or nodes inserted into one place.
std::size_t run_at(std::span<const Edit> edits, std::size_t at) {
    // A run is always at least 1 long. A run of 1 is written in the single-edit form, so a lone
    // CreateTree still goes as "tree". Example: Insert 10 into 7 before 0, Insert 12 into 7 before
    // 0, then Insert 13 into 8, gives a run of 2 at the first edit.
    std::size_t end = at + 1;
    if (edits[at].op == EditOp::CreateTree) {
        while (end < edits.size() && edits[end].op == EditOp::CreateTree) ++end;
    } else if (edits[at].op == EditOp::Insert) {
        while (end < edits.size() && same_insert(edits[at], edits[end])) ++end;
    }
    return end - at;
}

}  // namespace

std::string edits_to_json(std::span<const Edit> edits) {
    // Room for the longest form of each edit: its strings (longer when
    // escaped, which is rare) and the fixed part with three ids.
    std::size_t room = 2;
    // This is only a reserve. Escaped strings or long tree values that exceed it simply make the
    // string grow.
    for (const Edit& e : edits) room += e.name.size() + e.value.size() + 72;
    std::string out;
    out.reserve(room);
    out += '[';
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (i > 0) out += ',';
        const std::size_t run = run_at(edits, i);
        if (run > 1) {
            const auto group = edits.subspan(i, run);
            // A run is either CreateTree or Insert, since run_at groups no other op, so front().op
            // is enough to choose the form.
            out +=
                group.front().op == EditOp::CreateTree ? "{\"op\":\"trees\",\"ids\":[" : "{\"op\":\"insert\",\"ids\":[";
            for (std::size_t k = 0; k < run; ++k) {
                if (k > 0) out += ',';
                append_id(out, group[k].id);
            }
            out += ']';
            if (group.front().op == EditOp::CreateTree) {
                out += ",\"trees\":[";
                for (std::size_t k = 0; k < run; ++k) {
                    if (k > 0) out += ',';
                    // Each tree value is already JSON from static_tree_json and goes in as it
                    // stands.
                    out += group[k].value;
                }
                out += "]}";
            } else {
                append_field(out, "parent", group.front().parent);
                append_field(out, "before", group.front().before);
                out += '}';
            }
            // With the loop's ++i, this lands on the first edit after the group.
            i += run - 1;
            continue;
        }
        const Edit& e = edits[i];
        out += "{\"op\":";
        switch (e.op) {
            case EditOp::CreateElement:
                out += "\"element\"";
                append_field(out, "id", e.id);
                append_field(out, "tag", e.name);
                // An empty namespace means HTML, and the page then treats the missing "ns" as "".
                if (!e.value.empty()) append_field(out, "ns", e.value);
                break;
            case EditOp::CreateText:
                out += "\"text\"";
                append_field(out, "id", e.id);
                append_field(out, "text", e.value);
                break;
            case EditOp::CreateTree:
                out += "\"tree\"";
                append_field(out, "id", e.id);
                out += ",\"tree\":";
                out += e.value;
                break;
            case EditOp::Insert:
                out += "\"insert\"";
                append_field(out, "id", e.id);
                append_field(out, "parent", e.parent);
                append_field(out, "before", e.before);
                break;
            case EditOp::Remove:
                out += "\"remove\"";
                append_field(out, "id", e.id);
                break;
            case EditOp::SetAttribute:
                out += "\"attr\"";
                append_field(out, "id", e.id);
                append_field(out, "name", e.name);
                append_field(out, "value", e.value);
                break;
            case EditOp::RemoveAttribute:
                out += "\"unattr\"";
                append_field(out, "id", e.id);
                append_field(out, "name", e.name);
                break;
            case EditOp::SetProperty:
                out += "\"prop\"";
                append_field(out, "id", e.id);
                append_field(out, "name", e.name);
                append_field(out, "value", e.value);
                break;
            case EditOp::SetText:
                out += "\"settext\"";
                append_field(out, "id", e.id);
                append_field(out, "text", e.value);
                break;
            case EditOp::Listen:
            case EditOp::Unlisten:
                out += e.op == EditOp::Listen ? "\"listen\"" : "\"unlisten\"";
                append_field(out, "id", e.id);
                append_field(out, "kind", e.name);
                break;
            // Reset carries only its op, and all its edit fields are ignored.
            case EditOp::Reset:
                out += "\"reset\"";
                break;
        }
        out += '}';
    }
    out += ']';
    return out;
}

std::expected<PageEvent, std::string> parse_page_event(std::string_view json) {
    // The non-throwing parse turns malformed input into a discarded value, which the next line
    // turns into an error.
    auto doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::unexpected("event is not a JSON object");
    auto id = doc.find("id");
    // is_number_unsigned is false for negative and fractional numbers. The upper bound rejects ids
    // that do not fit a NodeId, so the cast below cannot truncate. Id 0 passes here.
    if (id == doc.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX) {
        return std::unexpected("event has no valid id");
    }
    auto kind = doc.find("kind");
    if (kind == doc.end() || !kind->is_string()) return std::unexpected("event has no kind");
    PageEvent event;
    event.target = static_cast<NodeId>(id->get<std::uint64_t>());
    // The kind string is borrowed from doc, which lives until the function returns, so the error
    // message can use it.
    const auto& k = kind->get_ref<const std::string&>();
    if (k == "click") {
        event.kind = EventKind::Click;
    } else if (k == "input") {
        event.kind = EventKind::Input;
    } else if (k == "change") {
        event.kind = EventKind::Change;
    } else {
        return std::unexpected("unknown event kind: " + k);
    }
    // value is optional; when it is absent it stays empty, as for a click. When present it must be
    // a string.
    if (auto value = doc.find("value"); value != doc.end()) {
        if (!value->is_string()) return std::unexpected("event value is not a text");
        event.value = value->get<std::string>();
    }
    return event;
}

}  // namespace kv::ui
