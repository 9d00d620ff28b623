/*
 * Checks and parses addresses of the app's own origin and turns filter extensions into
 * case-insensitive glob patterns; app_path_of and first_segment work on what navigation_allowed
 * has already accepted.
 */
#include "platform/gtk/app_origin.hpp"

#include <cctype>

namespace kv::gtk {

bool navigation_allowed(std::string_view uri) {
    if (!uri.starts_with(APP_ORIGIN)) return false;
    std::string_view rest = uri.substr(APP_ORIGIN.size());
    // "korvalinth://app.evil/" or "korvalinth://app:1@x/" are other hosts.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string_view app_path_of(std::string_view uri) {
    if (!navigation_allowed(uri)) return {};
    std::string_view rest = uri.substr(APP_ORIGIN.size());
    // The path is cut at the first ? or #: origin + "/a?b#c" gives "/a", and origin + "?x" gives
    // "/".
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string_view("/") : rest;
}

std::string_view first_segment(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    return path.substr(0, path.find('/'));
}

std::string case_insensitive_pattern(std::string_view extension) {
    std::string out = "*.";
    for (unsigned char c : extension) {
        // Letters become a bracket pair of both cases, and other characters pass through, so
        // "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]".
        if (std::isalpha(c)) {
            out += '[';
            out += static_cast<char>(std::tolower(c));
            out += static_cast<char>(std::toupper(c));
            out += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Keep pattern characters from a filter literal.
            out += '[';
            out += static_cast<char>(c);
            out += ']';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace kv::gtk
