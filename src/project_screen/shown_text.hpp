#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::project_screen {

// A status or log line longer than this is cut where the page shows it:
// laying out a line costs the page a few microseconds per character, so a
// line of megabytes would hold it up for seconds. A line already cut where
// it was read (64 KiB and a note of what was cut) still shows whole.
inline constexpr std::size_t MAX_SHOWN_TEXT_BYTES = (64 * 1024) + 64;

// The text as the page shows it: whole when short enough, else its first
// MAX_SHOWN_TEXT_BYTES bytes (never half a character) and then
// "… (N more characters)".
std::string shown_text(std::string_view text);

}  // namespace kv::project_screen
