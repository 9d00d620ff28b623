/*
 * Escapes text for one quoting context at a time, using two byte walks. One walk looks each byte
 * up in a small table and writes its longer replacement. The other only puts a backslash before
 * listed bytes. escape() picks the function for an EscapeStep, and escape_step_named finds that
 * step by the name the templates use. sed_pattern uses both walks: backslashes go in first, then
 * LF becomes \n, so the backslash of \n is not itself escaped.
 */
#include "release/build_escape.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kv::release {
namespace {

// One byte and the text written in its place.
struct Replacement {
    char from;
    std::string_view to;
};

// Copies text with each listed byte replaced; NUL always goes. With
// drop_controls, other C0 controls and DEL go too.
template <std::size_t N>
std::string replace_bytes(std::string_view text, const std::array<Replacement, N>& table, bool drop_controls = false) {
    std::string out;
    // An eighth more plus a few bytes is only a guess at growth; the string still grows past it.
    out.reserve(text.size() + text.size() / 8 + 8);
    for (const char c : text) {
        // NUL is dropped before the lookup, so no table entry can bring it back.
        if (c == '\0') continue;
        // A linear search, since tables hold at most eight entries; the first entry for a byte
        // wins.
        const auto hit = std::find_if(table.begin(), table.end(), [c](const Replacement& r) { return r.from == c; });
        if (hit != table.end()) {
            out += hit->to;
        } else if (!(drop_controls && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F))) {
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
        // For example, sed_replacement turns a&b into a\&b.
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// For example, don't becomes don'\''t inside '...'.
constexpr std::array<Replacement, 1> SINGLE_QUOTED{{{'\'', "'\\''"}}};
constexpr std::array<Replacement, 2> COMMENT{{{'\n', "\\n"}, {'\r', "\\r"}}};
constexpr std::array<Replacement, 8> XML_ATTRIBUTE{{
    {'&', "&amp;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'"', "&quot;"},
    {'\'', "&apos;"},
    {'\t', "&#9;"},
    {'\n', "&#10;"},
    {'\r', "&#13;"},
}};
constexpr std::array<Replacement, 6> KOTLIN_STRING{{
    {'\\', "\\\\"},
    {'"', "\\\""},
    {'$', "\\$"},
    {'\n', "\\n"},
    {'\r', "\\r"},
    {'\t', "\\t"},
}};

}  // namespace

std::string double_quoted(std::string_view text) { return backslash_before(text, "\\\"$`"); }

std::string single_quoted(std::string_view text) { return replace_bytes(text, SINGLE_QUOTED); }

std::string comment_text(std::string_view text) { return replace_bytes(text, COMMENT); }

std::string sed_pattern(std::string_view text) {
    constexpr std::array<Replacement, 1> LINE_BREAK{{{'\n', "\\n"}}};
    return replace_bytes(backslash_before(text, "\\/.*[^$"), LINE_BREAK);
}

// Listing LF here puts a backslash before the line break itself, which gives backslash-newline.
std::string sed_replacement(std::string_view text) { return backslash_before(text, "\\&/\n"); }

std::string sed_text(std::string_view text) { return backslash_before(text, "\\\n"); }

std::string xml_attribute(std::string_view text) { return replace_bytes(text, XML_ATTRIBUTE, true); }

std::string kotlin_string(std::string_view text) { return replace_bytes(text, KOTLIN_STRING); }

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
    // A name that is not listed gives nullopt, which expand_marker reports as an unknown step.
    for (const auto& [n, step] : NAMES) {
        if (n == name) return step;
    }
    return std::nullopt;
}

std::string escape(std::string_view text, EscapeStep step) {
    switch (step) {
        case EscapeStep::DoubleQuoted:
            return double_quoted(text);
        case EscapeStep::SingleQuoted:
            return single_quoted(text);
        case EscapeStep::Comment:
            return comment_text(text);
        case EscapeStep::SedPattern:
            return sed_pattern(text);
        case EscapeStep::SedReplacement:
            return sed_replacement(text);
        case EscapeStep::SedText:
            return sed_text(text);
        case EscapeStep::XmlAttribute:
            return xml_attribute(text);
        case EscapeStep::KotlinString:
            return kotlin_string(text);
    }
    // Each of the eight enumerators returns above, so this is reached only for a value outside
    // them; the text then comes back unescaped.
    return std::string(text);
}

}  // namespace kv::release
