/*
 * Makes a short, valid UTF-8 chip label from a prompt.
 */
#include "project_screen/theme_chip_label.hpp"

#include "platform/utf8.hpp"
#include "project_screen/constants.hpp"

namespace kv::project_screen {

std::string theme_chip_label(std::string_view prompt) {
    if (prompt.size() <= CHIP_FULL_BYTES) return platform::utf8_lossy(prompt);
    std::string label;
    for (std::size_t pos = 0; pos < prompt.size();) {
        const platform::Utf8Sequence seq = platform::utf8_sequence_at(prompt, pos);
        // An invalid sequence adds the replacement character instead of its bytes, so the length
        // check counts the replacement's bytes.
        const std::string_view piece = seq.valid ? prompt.substr(pos, seq.length) : platform::UTF8_REPLACEMENT;
        if (label.size() + piece.size() > CHIP_CUT_BYTES) break;
        label += piece;
        pos += seq.length;
    }
    label += CHIP_ELLIPSIS;
    return label;
}

}  // namespace kv::project_screen
