#pragma once

#include <string>
#include <string_view>

namespace kv::project_screen {

// The text of a recent-prompt chip: the prompt itself up to 60 bytes; else
// its longest beginning of whole characters within 57 bytes, then "…". The
// result is always valid UTF-8 (a malformed byte shows as U+FFFD).
std::string theme_chip_label(std::string_view prompt);

}  // namespace kv::project_screen
