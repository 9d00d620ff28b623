#pragma once

// Outside text (an answer body, an id, a reader's report) quoted inside a
// message: cut to a bounded length, so a hostile megabyte never becomes a
// status line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv::platform {

inline constexpr std::size_t QUOTE_LIMIT = 300;  // bytes kept of a longer text

// The text itself when it is at most `limit` bytes; else its first bytes, cut
// before a UTF-8 sequence that would not fit, and "… (N more bytes)".
std::string bounded_quote(std::string_view text, std::size_t limit = QUOTE_LIMIT);

// Where a cut text ends inside `text`: the position of the marker
// bounded_quote wrote at or after `from`, and the marker's length.
struct CutMarker {
    std::size_t at = 0;
    std::size_t length = 0;
};
std::optional<CutMarker> find_cut_marker(std::string_view text, std::size_t from = 0);

}  // namespace kv::platform
