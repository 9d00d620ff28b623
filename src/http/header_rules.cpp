/*
 * Checks that a header can be sent as given and compares header names: a name must be a non-empty
 * run of HTTP token characters and a value must hold no control character other than tab.
 */
#include "http/header_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace kv::http {
namespace {

// The check below 0x80 keeps a locale whose isalnum accepts bytes from 0x80 up from letting them
// into a name.
bool is_token_char(unsigned char c) {
    if (std::isalnum(c)) return c < 0x80;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

}  // namespace

// Anything below 0x20 except tab, and DEL, counts; CR and LF are caught this way, so a pasted line
// break cannot start a new header.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

std::optional<std::string> header_problem(const Header& header) {
    if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(),
                                            [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
        // The name is not quoted here, as it is the part that failed.
        return std::string("invalid HTTP header name");
    }
    if (has_control_character(header.value)) {
        return fmt::format("invalid value for HTTP header {}: it contains a control character", header.name);
    }
    return std::nullopt;
}

// Names of different lengths never match; otherwise each byte is compared after tolower, so
// "content-length" matches "Content-Length".
bool same_header_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace kv::http
