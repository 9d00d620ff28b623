/*
 * Decodes UTF-8 one code point at a time; is_valid_utf8 checks a whole string by stepping from
 * each decode by the length it returns.
 */
#include "store/utf8.hpp"

namespace kv::store {

std::optional<DecodedChar> decode_utf8_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return DecodedChar{lead, 1};
    std::size_t length;
    char32_t cp;
    char32_t min;
    // The lead byte gives the length and its payload bits; continuation bytes and leads from 0xF8
    // up fall to the else and fail.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text fails.
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms fail the minimum check: C0 80 builds 0, below 0x80, so it is rejected.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return DecodedChar{cp, length};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        auto decoded = decode_utf8_at(text, pos);
        if (!decoded) return false;
        pos += decoded->length;
    }
    return true;
}

}  // namespace kv::store
