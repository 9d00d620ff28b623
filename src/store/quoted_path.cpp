/*
 * Builds a double-quoted, escaped form of a path for messages. quote_path walks the path's native
 * bytes with the decoder from platform/utf8.hpp, escapes quote, backslash and a few control
 * characters by name, and settles every other code point with is_printable, which asks ICU for its
 * general category.
 */
#include "store/quoted_path.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "platform/utf8.hpp"

namespace kv::store {
namespace {

// The plain space is kept although its category is escaped below, so ordinary names stay readable
// while other spaces, controls, format marks and unassigned code points become visible.
bool is_printable(char32_t cp) {
    if (cp == U' ') return true;
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        default:
            return true;
    }
}

}  // namespace

std::string quote_path(const std::filesystem::path& path) {
    const std::string& text = path.native();
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        auto decoded = platform::decode_utf8_at(text, pos);
        // A byte that starts no valid sequence is written as \xNN and the walk moves on by one
        // byte, so what follows still decodes.
        if (!decoded) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[pos]));
            ++pos;
            continue;
        }
        const char32_t cp = decoded->code_point;
        switch (cp) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\0':
                out += "\\0";
                break;
            default:
                if (is_printable(cp)) {
                    out.append(text, pos, decoded->length);
                } else {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                }
        }
        pos += decoded->length;
    }
    out.push_back('"');
    return out;
}

}  // namespace kv::store
