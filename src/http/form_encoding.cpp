/*
 * Builds application/x-www-form-urlencoded text: each byte of a name or value is kept, turned into
 * "+" or percent-escaped, pairs are joined with "=" and "&", and the result is attached to an
 * address as its query ahead of any fragment.
 */
#include "http/form_encoding.hpp"

namespace kv::http {

std::string form_urlencode_component(std::string_view text) {
    // Upper-case hex digits, indexed by each half of a byte.
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Bytes are read as unsigned so that bytes from 0x80 up escape as two hex digits.
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                    c == '-' || c == '.' || c == '_';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // '/' (0x2F) gives "%2F", '&' (0x26) gives "%26".
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
        }
    }
    return out;
}

// Pairs keep their order, and duplicates are all written; no pairs gives an empty string, and an
// empty value gives "name=".
std::string form_urlencode(const QueryParams& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += form_urlencode_component(name);
        out.push_back('=');
        out += form_urlencode_component(value);
    }
    return out;
}

std::string append_query(std::string_view url, const QueryParams& pairs) {
    // With no pairs the address comes back unchanged, a trailing "?" included.
    if (pairs.empty()) return std::string(url);
    // A fragment never goes to the server; keep it after the query.
    std::string_view fragment;
    if (auto hash = url.find('#'); hash != std::string_view::npos) {
        fragment = url.substr(hash);
        url = url.substr(0, hash);
    }
    std::string out(url);
    auto question = out.find('?');
    if (question == std::string::npos) {
        out.push_back('?');
    } else if (question + 1 != out.size() && out.back() != '&') {
        out.push_back('&');
    }
    out += form_urlencode(pairs);
    out += fragment;
    return out;
}

}  // namespace kv::http
