/*
 * Decodes what the store fakes read from request lines: percent-escapes in a component and the
 * undecoded segments of a path.
 */
#include "support/store_wire.hpp"

namespace kv::testing {

// A '%' not followed by two hex digits is kept literally, so "%zz" and a trailing "%4" pass
// through unchanged while "%41" becomes "A".
std::string percent_decode(std::string_view text, bool form) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else if (form && text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Runs of slashes are skipped: "//a//b/" gives "a" and "b", and an escaped slash such as "%2F"
// stays inside its segment.
std::vector<std::string> raw_path_segments(std::string_view path) {
    std::vector<std::string> out;
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        auto end = path.find('/');
        out.emplace_back(path.substr(0, end));
        if (end == std::string_view::npos) break;
        path.remove_prefix(end);
    }
    return out;
}

}  // namespace kv::testing
