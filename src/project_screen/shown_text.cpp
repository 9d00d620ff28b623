/*
 * Cuts long text for display at a character boundary and counts what was left out.
 */
#include "project_screen/shown_text.hpp"

#include <fmt/format.h>

#include "platform/utf8.hpp"

namespace kv::project_screen {

std::string shown_text(std::string_view text) {
    if (text.size() <= MAX_SHOWN_TEXT_BYTES) return std::string(text);
    std::size_t cut = 0;
    while (cut < text.size()) {
        // Steps by whole sequences, at least one byte each so the loop always moves; a sequence
        // that would pass the limit ends the cut before it.
        const std::size_t length = std::max<std::size_t>(1, platform::utf8_sequence_at(text, cut).length);
        if (cut + length > MAX_SHOWN_TEXT_BYTES) break;
        cut += length;
    }
    std::size_t rest = 0;
    for (std::size_t at = cut; at < text.size(); ++rest) {
        at += std::max<std::size_t>(1, platform::utf8_sequence_at(text, at).length);
    }
    // For example, 70000 ASCII bytes give the first 65600 bytes, the ellipsis and "(4400 more
    // characters)".
    return fmt::format("{}\u2026 ({} more characters)", text.substr(0, cut), rest);
}

}  // namespace kv::project_screen
