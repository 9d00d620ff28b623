/*
 * Gives ICU's full case mapping to UTF-8 text by converting it to UTF-16, mapping it into a buffer
 * three times the source length and converting the result back. Trimming works on the UTF-8 bytes
 * themselves and decodes one character at each end until a character is not White_Space. If the
 * case mapping fails, the result is a lossy UTF-8 copy of the input.
 */
#include "release/build_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "platform/utf8.hpp"

namespace kv::release {
namespace {

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::u16string to_utf16(std::string_view text) {
    // Each UTF-8 byte produces at most one UTF-16 unit: a four-byte character becomes two units,
    // and an invalid sequence becomes one U+FFFD. The extra unit leaves room for ICU's terminator.
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string to_utf8(const std::u16string& text) {
    // One UTF-16 unit never takes more than three UTF-8 bytes, and a surrogate pair (two units)
    // takes four, so size times three always fits.
    std::string out(text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                       reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string map_case(std::string_view text, CaseMap map) {
    const std::u16string source = to_utf16(text);
    // Full mappings grow a text at most threefold.
    std::u16string out(source.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        map(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
            reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()), "", &status);
    // Map failure falls back to the input, made valid UTF-8, rather than to an empty string.
    if (U_FAILURE(status)) return platform::utf8_lossy(text);
    out.resize(static_cast<std::size_t>(length));
    return to_utf8(out);
}

bool is_white_space(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto decoded = platform::decode_utf8_at(text, pos);
    if (!decoded) return false;
    length = decoded->length;
    return u_isUWhiteSpace(static_cast<UChar32>(decoded->code_point)) != 0;
}

}  // namespace

std::string unicode_lower(std::string_view text) { return map_case(text, &u_strToLower); }
std::string unicode_upper(std::string_view text) { return map_case(text, &u_strToUpper); }

std::string_view unicode_trim(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && is_white_space(text, 0, length)) text.remove_prefix(length);
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // Stops when the last character is not white space, or when it does not end exactly at the
        // end of the text, as happens with a stray run of continuation bytes.
        if (!is_white_space(text, start, length) || start + length != text.size()) break;
        text.remove_suffix(length);
    }
    return text;
}

}  // namespace kv::release
