#include "release/build_escape.hpp"

#include <array>
#include <utility>

namespace kv::release {
namespace {

// Copies text, giving each byte either itself or its replacement.
template <class Replace>
std::string map_bytes(std::string_view text, Replace&& replace) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 8);
    for (const char c : text) {
        if (c == '\0') continue;
        if (const std::string_view r = replace(c); r.data() != nullptr) {
            out += r;
        } else {
            out += c;
        }
    }
    return out;
}

// Backslash before every byte listed in `special`.
std::string backslash_before(std::string_view text, std::string_view special) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\0') continue;
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

constexpr std::string_view KEEP{};  // a null view: the byte stays as it is

}  // namespace

std::string double_quoted(std::string_view text) { return backslash_before(text, "\\\"$`"); }

std::string single_quoted(std::string_view text) {
    return map_bytes(text, [](char c) { return c == '\'' ? std::string_view("'\\''") : KEEP; });
}

std::string comment_text(std::string_view text) {
    return map_bytes(text, [](char c) {
        if (c == '\n') return std::string_view("\\n");
        if (c == '\r') return std::string_view("\\r");
        return KEEP;
    });
}

std::string sed_pattern(std::string_view text) {
    std::string escaped = backslash_before(text, "\\/.*[^$");
    std::string out;
    out.reserve(escaped.size());
    for (const char c : escaped) {
        if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string sed_replacement(std::string_view text) { return backslash_before(text, "\\&/\n"); }

std::string sed_text(std::string_view text) { return backslash_before(text, "\\\n"); }

std::string xml_attribute(std::string_view text) {
    return map_bytes(text, [](char c) {
        switch (c) {
        case '&': return std::string_view("&amp;");
        case '<': return std::string_view("&lt;");
        case '>': return std::string_view("&gt;");
        case '"': return std::string_view("&quot;");
        case '\'': return std::string_view("&apos;");
        case '\t': return std::string_view("&#9;");
        case '\n': return std::string_view("&#10;");
        case '\r': return std::string_view("&#13;");
        default: break;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string_view("");
        return KEEP;
    });
}

std::string kotlin_string(std::string_view text) {
    return map_bytes(text, [](char c) {
        switch (c) {
        case '\\': return std::string_view("\\\\");
        case '"': return std::string_view("\\\"");
        case '$': return std::string_view("\\$");
        case '\n': return std::string_view("\\n");
        case '\r': return std::string_view("\\r");
        case '\t': return std::string_view("\\t");
        default: return KEEP;
        }
    });
}

std::optional<EscapeStep> escape_step_named(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, EscapeStep>, 8> NAMES{{
        {"dq", EscapeStep::DoubleQuoted},
        {"sq", EscapeStep::SingleQuoted},
        {"comment", EscapeStep::Comment},
        {"sed_pattern", EscapeStep::SedPattern},
        {"sed_replacement", EscapeStep::SedReplacement},
        {"sed_text", EscapeStep::SedText},
        {"xml", EscapeStep::XmlAttribute},
        {"kotlin", EscapeStep::KotlinString},
    }};
    for (const auto& [n, step] : NAMES) {
        if (n == name) return step;
    }
    return std::nullopt;
}

std::string escape(std::string_view text, EscapeStep step) {
    switch (step) {
    case EscapeStep::DoubleQuoted: return double_quoted(text);
    case EscapeStep::SingleQuoted: return single_quoted(text);
    case EscapeStep::Comment: return comment_text(text);
    case EscapeStep::SedPattern: return sed_pattern(text);
    case EscapeStep::SedReplacement: return sed_replacement(text);
    case EscapeStep::SedText: return sed_text(text);
    case EscapeStep::XmlAttribute: return xml_attribute(text);
    case EscapeStep::KotlinString: return kotlin_string(text);
    }
    return std::string(text);
}

}  // namespace kv::release
