/*
 * Unicode helpers built on ICU: full lower-casing by a UTF-16 round trip, an alphanumeric test by
 * property and general category, and White_Space trimming that decodes UTF-8 in place and returns
 * a view into the input.
 */
#include "shell/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/utf8.hpp"

namespace kv::shell {

std::string lowercase_full(std::string_view text) {
    // The root locale: the language-neutral mapping, no Turkish or Lithuanian rules.
    icu::UnicodeString wide =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    wide.toLower(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    return out;
}

bool is_alphanumeric(char32_t code_point) {
    const auto c = static_cast<UChar32>(code_point);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = static_cast<UCharCategory>(u_charType(c));
    // So U+00B2 SUPERSCRIPT TWO (No) counts, while '_' (Pc) and '-' (Pd) do not.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

bool white_space_at(std::string_view text, std::size_t pos, std::size_t& length) {
    auto decoded = platform::decode_utf8_at(text, pos);
    // An undecodable byte is never white space, so trimming stops at it; `length` is left
    // untouched then.
    if (!decoded) return false;
    length = decoded->length;
    return u_hasBinaryProperty(static_cast<UChar32>(decoded->code_point), UCHAR_WHITE_SPACE);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t length = 0;
    while (begin < text.size() && white_space_at(text, begin, length)) begin += length;
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // The decoded character must end exactly at `end`, or the bytes stepped over were not one
        // character and trimming stops; a trailing U+3000 (three bytes) moves `end` back by 3.
        if (!white_space_at(text, start, length) || start + length != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace kv::shell
