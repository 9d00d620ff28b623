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
