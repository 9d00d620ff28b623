#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv::release {

// The text without terminal escape sequences: ESC "[" up to and including the
// first character from "@" to "~" (the whole rest when there is none); ESC and
// the one character after it otherwise; a last lone ESC. Every other
// character stays, other control characters included. Never holds ESC.
std::string strip_ansi(std::string_view text);

// What one output line of a script adds to the build log: the line without
// its escape sequences, or nothing when that is blank (only white space). A
// line cut short (cut_bytes dropped after it) ends with its cut_note and is
// always shown.
std::optional<std::string> build_log_line(std::string_view line, std::size_t cut_bytes = 0);

}  // namespace kv::release
