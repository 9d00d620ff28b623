#pragma once

#include <cstdint>
#include <string_view>

namespace kv::project_screen {

// The three logs whose lines are coloured; each has its own tests.
enum class LogList : std::uint8_t { Build, AppStoreConnect, GooglePlay };

// "log-line log-error", "log-line log-warn", "log-line log-success" or
// "log-line": the first of the error, warning and success tests of that list
// that holds for the line.
std::string_view log_line_class(LogList list, std::string_view line);

}  // namespace kv::project_screen
