#pragma once

#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

#include "shell/log_filter.hpp"

namespace kv::shell {

// Reads the filter variable and NO_COLOR from the environment.
LogSetup log_setup_from_process_env();

// Installs the process-wide logger writing full-format lines to `out`.
// Fails when a logger was installed before.
std::expected<void, std::string> install_diagnostic_log(const LogSetup& setup, std::FILE* out = stdout);

// One event under its own target (a library's log domain), through the
// installed logger's filter and output. Thread-safe; dropped before installation.
void log_event(std::string_view target, LogLevel level, std::string_view message);

}  // namespace kv::shell
