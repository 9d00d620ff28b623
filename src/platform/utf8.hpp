#pragma once

// Header-only and standard library only, so every module can use it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv::platform {

inline constexpr std::string_view UTF8_REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// The bytes starting at one position: a well-formed sequence, or the maximal
// ill-formed subpart there (at least one byte), which replacement turns into
// one U+FFFD. Length 0 at or past the end.
struct Utf8Sequence {
    std::size_t length;
    bool valid;
};

constexpr Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return {0, false};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {1, true};
    std::size_t continuations = 0;
    // The allowed range of the first continuation byte shuts out overlong
    // forms, surrogates and code points beyond U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k <= continuations; ++k) {
        if (pos + k >= text.size()) return {k, false};
        const unsigned char b = byte(pos + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {k, false};
    }
    return {continuations + 1, true};
}

struct DecodedChar {
    char32_t code_point;
    std::size_t length;
};

// Nothing for an ill-formed sequence (or at the end).
constexpr std::optional<DecodedChar> decode_utf8_at(std::string_view text, std::size_t pos) {
    const Utf8Sequence seq = utf8_sequence_at(text, pos);
    if (!seq.valid) return std::nullopt;
    constexpr unsigned char LEAD_BITS[] = {0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = static_cast<unsigned char>(text[pos]) & LEAD_BITS[seq.length - 1];
    for (std::size_t k = 1; k < seq.length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
    }
    return DecodedChar{cp, seq.length};
}

constexpr bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Sequence seq = utf8_sequence_at(text, pos);
        if (!seq.valid) return false;
        pos += seq.length;
    }
    return true;
}

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// The text without White_Space characters at either end; an ill-formed
// sequence ends the trimming on its side.
constexpr std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        auto first = decode_utf8_at(text, 0);
        if (!first || !is_white_space(first->code_point)) break;
        text.remove_prefix(first->length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto last = decode_utf8_at(text, start);
        if (!last || last->length != text.size() - start || !is_white_space(last->code_point)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// Each maximal ill-formed subpart becomes one U+FFFD.
inline std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Sequence seq = utf8_sequence_at(text, pos);
        if (seq.valid) {
            out.append(text.substr(pos, seq.length));
        } else {
            out += UTF8_REPLACEMENT;
        }
        pos += seq.length;
    }
    return out;
}

}  // namespace kv::platform
