#pragma once

// Standard error as a place for diagnostics that may be full, closed, a pipe
// nobody reads, or gone: a line is written whole when it can be and dropped
// when it cannot, and the writer never throws, blocks or raises SIGPIPE.

#include <string_view>

namespace kv::platform {

// Writes `line` and a line feed to descriptor 2.
void write_diagnostic_line(std::string_view line) noexcept;

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that a
// file the program opens later never takes their place (and with it the lines
// meant for standard error). Call first thing in main.
void reopen_closed_standard_descriptors() noexcept;

}  // namespace kv::platform
