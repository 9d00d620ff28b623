/*
 * Cuts outside text to a byte limit at a UTF-8 sequence boundary and appends a "… (N more bytes)"
 * marker. find_cut_marker recognises such markers again by their exact head, a run of digits and
 * their tail.
 */
#include "platform/quoted_text.hpp"

#include <fmt/format.h>

#include "platform/utf8.hpp"

namespace kv::platform {
namespace {

constexpr std::string_view MARKER_HEAD = "\xE2\x80\xA6 (";  // "… ("
constexpr std::string_view MARKER_TAIL = " more bytes)";

}  // namespace

std::string bounded_quote(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t kept = 0;
    while (kept < limit) {
        // A length of 0 is raised to 1 so the loop always advances. A character that would cross
        // the limit is left out whole, so the kept part can be shorter than limit.
        const std::size_t length = std::max<std::size_t>(utf8_sequence_at(text, kept).length, 1);
        if (kept + length > limit) break;
        kept += length;
    }
    // N counts every byte dropped, including a partial character before the limit.
    return fmt::format("{}{}{}{}", text.substr(0, kept), MARKER_HEAD, text.size() - kept, MARKER_TAIL);
}

std::optional<CutMarker> find_cut_marker(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find(MARKER_HEAD, from); at != std::string_view::npos;
         at = text.find(MARKER_HEAD, at + 1)) {
        std::size_t end = at + MARKER_HEAD.size();
        const std::size_t digits = end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > digits && text.substr(end).starts_with(MARKER_TAIL)) {
            return CutMarker{at, end + MARKER_TAIL.size() - at};
        }
    }
    return std::nullopt;
}

}  // namespace kv::platform
