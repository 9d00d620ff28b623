/*
 * Turns an HTTP response body into UTF-8 text, choosing the decoder by the charset parameter of
 * Content-Type. A missing, empty or UTF-8 charset takes lossy UTF-8 decoding; Latin-1 and ASCII
 * labels are read as windows-1252; any other label goes to an ICU converter with substitution, and
 * a label ICU cannot open falls back to lossy UTF-8. quoted_body builds on this to quote a body
 * for messages, scrubbing secrets when a scrubber is given.
 */
#include "http/body_text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/quoted_text.hpp"
#include "platform/utf8.hpp"

namespace kv::http {
namespace {

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only spaces and tabs are trimmed, the optional whitespace of HTTP headers.
std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Compared against lowercased labels, so the names here must stay lowercase.
bool is_utf8_label(std::string_view label) {
    return label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// Web content labels Latin-1 and ASCII but means windows-1252.
bool is_windows_1252_label(std::string_view label) {
    static constexpr std::array<std::string_view, 11> LABELS{
        "ansi_x3.4-1968", "ascii",      "cp1252", "cp819",  "ibm819",  "iso-8859-1",
        "iso8859-1",      "iso_8859-1", "l1",     "latin1", "us-ascii"};
    return std::find(LABELS.begin(), LABELS.end(), label) != LABELS.end();
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// An unknown label fails to open and gives nothing, so the caller falls back; the substitute
// callback turns undecodable bytes into substitution characters instead of an error.
std::optional<std::string> decode_with_icu(std::span<const std::uint8_t> bytes, const std::string& label) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(label.c_str(), &status));
    if (U_FAILURE(status) || !conv) return std::nullopt;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;

    // A first guess of two UTF-16 units a byte plus 16: 100 bytes give 216 units.
    std::vector<UChar> units(bytes.size() * 2 + 16);
    status = U_ZERO_ERROR;
    int32_t length =
        ucnv_toUChars(conv.get(), units.data(), static_cast<int32_t>(units.size()),
                      reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()), &status);
    // On overflow ICU still returns the full length, so one retry with room for the terminator
    // suffices.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        units.resize(static_cast<std::size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length =
            ucnv_toUChars(conv.get(), units.data(), static_cast<int32_t>(units.size()),
                          reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()), &status);
    }
    if (U_FAILURE(status)) return std::nullopt;

    status = U_ZERO_ERROR;
    int32_t needed = 0;
    // A preflight with no buffer gives the UTF-8 size; its overflow status is reset before the
    // real call, and unpaired surrogates become U+FFFD.
    u_strToUTF8WithSub(nullptr, 0, &needed, units.data(), length, 0xFFFD, nullptr, &status);
    std::string out(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), needed, &needed, units.data(), length, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

}  // namespace

// Scans the parameters after each ';', matching the name case-insensitively and taking the first
// charset; surrounding quotes go only when both are present: `text/html; Charset="ISO-8859-1"`
// gives ISO-8859-1.
std::optional<std::string> charset_of(std::string_view content_type) {
    std::size_t pos = content_type.find(';');
    while (pos != std::string_view::npos) {
        std::string_view rest = content_type.substr(pos + 1);
        std::size_t end = rest.find(';');
        std::string_view param = trim_ows(rest.substr(0, end));
        std::size_t eq = param.find('=');
        if (eq != std::string_view::npos && lower_ascii(trim_ows(param.substr(0, eq))) == "charset") {
            std::string_view value = trim_ows(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
        // end is relative to rest, so the next ';' is at pos + 1 + end in the whole string.
        pos = end == std::string_view::npos ? end : pos + 1 + end;
    }
    return std::nullopt;
}

std::string decode_text(std::span<const std::uint8_t> bytes, std::string_view content_type) {
    std::optional<std::string> charset = charset_of(content_type);
    if (!charset) return platform::utf8_lossy(as_chars(bytes));
    std::string label = lower_ascii(trim_ows(*charset));
    if (label.empty() || is_utf8_label(label)) return platform::utf8_lossy(as_chars(bytes));
    // ICU is given the windows-1252 name itself, not the Latin-1 or ASCII label.
    if (is_windows_1252_label(label)) label = "windows-1252";
    if (auto text = decode_with_icu(bytes, label)) return *text;
    return platform::utf8_lossy(as_chars(bytes));
}

// A body that failed to read gives empty text, never a partial body.
std::string body_text_or_empty(const Response& response) {
    if (response.body_error) return {};
    return decode_text(response.body, response.header("Content-Type").value_or(""));
}

// A body too large to read shows its error message in parentheses; other read errors quote empty
// text, and without a scrubber the text is only bounded.
std::string quoted_body(const Response& response, const platform::SecretScrubber* secrets) {
    if (response.body_error && response.body_error->kind == ErrorKind::TooLarge) {
        return "(" + response.body_error->message + ")";
    }
    const std::string text = body_text_or_empty(response);
    return secrets ? secrets->quote(text) : platform::bounded_quote(text);
}

}  // namespace kv::http
