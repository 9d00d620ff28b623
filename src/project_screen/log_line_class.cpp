#include "project_screen/log_line_class.hpp"

#include <algorithm>

namespace kv::project_screen {
namespace {

constexpr std::string_view CROSS_MARK = "\u274C";        // ❌
constexpr std::string_view WARNING_SIGN = "\u26A0";      // ⚠
constexpr std::string_view CHECK_MARK = "\u2705";        // ✅
constexpr std::string_view PARTY_POPPER = "\U0001F389";  // 🎉
constexpr std::string_view BALLOT_X = "\u2717";          // ✗

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the fully lower-cased line contains the lower-case ASCII word.
// Folding ASCII letters alone gives the same answer: of all other characters
// only U+0130 and U+212A lower-case to ASCII letters, U+0130 to "i" followed by
// U+0307 (which breaks any word around it) and U+212A to "k" (in neither word).
bool contains_word(std::string_view line, std::string_view word) {
    const auto it = std::search(line.begin(), line.end(), word.begin(), word.end(),
                                [](char a, char b) { return ascii_lower(a) == b; });
    return it != line.end();
}

}  // namespace

std::string_view log_line_class(LogList list, std::string_view line) {
    const bool uploads = list != LogList::Build;
    if (contains_word(line, "error") || line.starts_with(uploads ? BALLOT_X : CROSS_MARK)) {
        return "log-line log-error";
    }
    if (list != LogList::GooglePlay && (contains_word(line, "warning") || line.starts_with(WARNING_SIGN))) {
        return "log-line log-warn";
    }
    if (list != LogList::AppStoreConnect && (line.starts_with(CHECK_MARK) || line.starts_with(PARTY_POPPER))) {
        return "log-line log-success";
    }
    return "log-line";
}

}  // namespace kv::project_screen
