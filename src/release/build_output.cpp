#include "release/build_output.hpp"

#include "platform/process_lines.hpp"
#include "platform/utf8.hpp"
#include "release/build_text.hpp"

namespace kv::release {
namespace {

constexpr char ESC = '\x1B';

// Length of the character at pos (an ill-formed byte counts as one).
std::size_t char_length(std::string_view text, std::size_t pos) {
    const std::size_t length = platform::utf8_sequence_at(text, pos).length;
    return length == 0 ? 1 : length;
}

}  // namespace

std::string strip_ansi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t esc = text.find(ESC, pos);
        if (esc == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, esc - pos));
        pos = esc + 1;
        if (pos >= text.size()) break;
        if (text[pos] == '[') {
            // Parameters and intermediates, then the final byte "@" to "~". Bytes of
            // other characters are never in that range, so a byte walk is a character walk.
            ++pos;
            while (pos < text.size() && !(text[pos] >= '@' && text[pos] <= '~')) ++pos;
            if (pos < text.size()) ++pos;
        } else {
            pos += char_length(text, pos);
        }
    }
    return out;
}

std::optional<std::string> build_log_line(std::string_view line, std::size_t cut_bytes) {
    std::string stripped = strip_ansi(line);
    // After stripping, so an escape the cut left open cannot swallow the note.
    if (cut_bytes > 0) return stripped + platform::cut_note(cut_bytes);
    if (unicode_trim(stripped).empty()) return std::nullopt;
    return stripped;
}

}  // namespace kv::release
