/*
 * Produces the text of a new project's generated files by filling fixed templates. Each builder
 * first escapes its values for where they land (TOML basic strings, XML character data or a Rust
 * format-string literal) and then hands them to fill_template, which substitutes placeholders in
 * one left-to-right scan. Platform-dependent pieces come from the feature table and platform_word.
 */
#include "shell/project_templates.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "platform/utf8.hpp"

namespace kv::shell {

std::string_view features_by_platform(store::PlatformType platform) {
    // std::array::at throws std::out_of_range for an enum number of 4 or more instead of reading
    // past the table.
    return FEATURES_BY_PLATFORM.at(static_cast<std::size_t>(platform));
}

std::string_view platform_word(store::PlatformType platform) {
    return platform == store::PlatformType::Desktop ? "desktop" : "mobile";
}

std::string fill_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string out;
    out.reserve(text.size());
    // At a '{', the names are tried in the order of `values`, and the first one followed directly
    // by '}' wins. The scan then resumes after that '}', so an inserted value is never rescanned:
    // "{slug}" with slug "a{slug}" yields "a{slug}". A '{' that matches no name is copied as a
    // single character.
    for (std::size_t pos = 0; pos < text.size();) {
        bool replaced = false;
        if (text[pos] == '{') {
            for (const auto& [name, value] : values) {
                const std::string_view rest = text.substr(pos + 1);
                if (rest.starts_with(name) && rest.substr(name.size()).starts_with('}')) {
                    out += value;
                    // The 2 covers both braces: "{slug}" advances 4 + 2 = 6 bytes.
                    pos += name.size() + 2;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[pos++];
    }
    return out;
}

std::string toml_string_content(std::string_view text) {
    // Invalid UTF-8 is replaced first, since a TOML file must be valid UTF-8; after that every
    // byte of a multi-byte sequence is at least 0x80 and passes the default branch unchanged.
    const std::string valid = platform::utf8_lossy(text);
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{:04X}", byte);
                } else {
                    out += c;
                }
        }
    }
    return out;
}

namespace {

// The Char production of XML 1.0.
bool xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::string xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        auto decoded = platform::decode_utf8_at(text, pos);
        // An undecodable sequence is replaced once and skipped by the length utf8_sequence_at
        // reports for it.
        if (!decoded) {
            out += platform::UTF8_REPLACEMENT;
            pos += platform::utf8_sequence_at(text, pos).length;
            continue;
        }
        const char32_t c = decoded->code_point;
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '\r') {
            out += "&#13;";  // a raw one would be read back as a line feed
        } else if (!xml_char(c)) {
            out += platform::UTF8_REPLACEMENT;
        } else {
            out.append(text, pos, decoded->length);
        }
        pos += decoded->length;
    }
    return out;
}

namespace {

// Text-direction controls: rustc denies them raw in a literal, since they can
// make the source read differently from what it does.
bool rust_refuses_raw(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

}  // namespace

std::string rust_format_string_content(std::string_view text) {
    const std::string valid = platform::utf8_lossy(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t pos = 0; pos < valid.size();) {
        const auto decoded = platform::decode_utf8_at(valid, pos);
        if (!decoded) break;  // not reached: the text was made valid above
        const char32_t c = decoded->code_point;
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
            // Braces are doubled because the literal is also read as a format string, where a lone
            // '{' would open an argument.
            case '{':
                out += "{{";
                break;
            case '}':
                out += "}}";
                break;
            default:
                if (c < 0x20 || c == 0x7F || rust_refuses_raw(c)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                } else {
                    out.append(valid, pos, decoded->length);
                }
        }
        pos += decoded->length;
    }
    return out;
}

std::string cargo_toml(std::string_view slug, store::PlatformType platform) {
    // The feature list goes in unescaped because it is already a TOML array taken from the fixed
    // table, not user text.
    return fill_template(CARGO_TOML_TEMPLATE, {{"slug", toml_string_content(slug)},
                                               {"features", std::string(features_by_platform(platform))}});
}

std::string dioxus_toml(std::string_view name, std::string_view slug, std::string_view bundle_id,
                        store::PlatformType platform) {
    return fill_template(DIOXUS_TOML_TEMPLATE, {{"name", toml_string_content(name)},
                                                {"slug", toml_string_content(slug)},
                                                {"bundle_id", toml_string_content(bundle_id)},
                                                {"platform_word", std::string(platform_word(platform))}});
}

std::string main_rs(std::string_view name) {
    return fill_template(MAIN_RS_TEMPLATE, {{"name", rust_format_string_content(name)}});
}

std::string entitlements_plist(std::string_view bundle_id) {
    return fill_template(ENTITLEMENTS_TEMPLATE, {{"bundle_id", xml_text(bundle_id)}});
}

}  // namespace kv::shell
