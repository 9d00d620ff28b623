#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/utf8.hpp"
#include "ui/edits.hpp"

namespace kv::ui {

namespace {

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
            if (i == s.size()) break;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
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
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

}  // namespace

std::string_view event_kind_name(EventKind kind) {
    switch (kind) {
        case EventKind::Click:
            return "click";
        case EventKind::Input:
            return "input";
        case EventKind::Change:
            return "change";
    }
    return "click";
}

std::string edits_to_json(std::span<const Edit> edits) {
    // Room for the longest form of each edit: its strings (longer when
    // escaped, which is rare) and the fixed part with three ids.
    std::size_t room = 2;
    for (const Edit& e : edits) room += e.name.size() + e.value.size() + 72;
    std::string out;
    out.reserve(room);
    out += '[';
    bool first = true;
    for (const Edit& e : edits) {
        if (!first) out += ',';
        first = false;
        out += "{\"op\":";
        switch (e.op) {
            case EditOp::CreateElement:
                out += "\"element\"";
                append_field(out, "id", e.id);
                append_field(out, "tag", e.name);
                if (!e.value.empty()) append_field(out, "ns", e.value);
                break;
            case EditOp::CreateText:
                out += "\"text\"";
                append_field(out, "id", e.id);
                append_field(out, "text", e.value);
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
        }
        out += '}';
    }
    out += ']';
    return out;
}

std::expected<PageEvent, std::string> parse_page_event(std::string_view json) {
    auto doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::unexpected("event is not a JSON object");
    auto id = doc.find("id");
    if (id == doc.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX) {
        return std::unexpected("event has no valid id");
    }
    auto kind = doc.find("kind");
    if (kind == doc.end() || !kind->is_string()) return std::unexpected("event has no kind");
    PageEvent event;
    event.target = static_cast<NodeId>(id->get<std::uint64_t>());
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
    if (auto value = doc.find("value"); value != doc.end()) {
        if (!value->is_string()) return std::unexpected("event value is not a text");
        event.value = value->get<std::string>();
    }
    return event;
}

}  // namespace kv::ui
