/*
 * Cleans a JSON library parse-error message: drops a leading "[json.exception.…] " id, cuts
 * everything from "; last read: '" on, adds back a trailing "; expected <name>" only for a name in
 * TOKEN_NAMES, then makes it valid UTF-8 and bounds it.
 */
#include "platform/json_error_text.hpp"

#include <algorithm>
#include <array>

#include "platform/quoted_text.hpp"
#include "platform/utf8.hpp"

namespace kv::platform {
namespace {

constexpr std::string_view LAST_READ = "; last read: '";
constexpr std::string_view EXPECTED = "'; expected ";

// The names the library gives what it expected; a token cannot fake the
// suffix, which is taken only when it ends the text and names one of these.
constexpr std::array<std::string_view, 16> TOKEN_NAMES{"<uninitialized>",
                                                       "true literal",
                                                       "false literal",
                                                       "null literal",
                                                       "string literal",
                                                       "number literal",
                                                       "'['",
                                                       "'{'",
                                                       "']'",
                                                       "'}'",
                                                       "':'",
                                                       "','",
                                                       "<parse error>",
                                                       "end of input",
                                                       "unknown token",
                                                       "'[', '{', or a literal"};

}  // namespace

std::string json_error_text(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        // Without "] " after the prefix, the id stays.
        if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    std::string out;
    if (auto token = what.find(LAST_READ); token != std::string_view::npos) {
        out = what.substr(0, token);
        // rfind takes the last occurrence, and its name must run to the end of the text and be a
        // known name, so text inside the token cannot supply it. E.g. "…invalid literal; last
        // read: 'tru x'; expected end of input" becomes "…invalid literal; expected end of input".
        if (auto expected = what.rfind(EXPECTED); expected != std::string_view::npos && expected >= token) {
            const std::string_view name = what.substr(expected + EXPECTED.size());
            if (std::find(TOKEN_NAMES.begin(), TOKEN_NAMES.end(), name) != TOKEN_NAMES.end()) {
                out += "; expected ";
                out += name;
            }
        }
    } else {
        // With no quoted token the whole message is kept and only bounded below.
        out = what;
    }
    // Other reports (a number too large, say) quote their token whole.
    return bounded_quote(utf8_lossy(out));
}

}  // namespace kv::platform
