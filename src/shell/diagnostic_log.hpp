#pragma once

#include <cstdio>
#include <expected>
#include <string>

#include "shell/log_filter.hpp"

namespace kv::shell {

// Reads the filter variable and NO_COLOR from the environment.
LogSetup log_setup_from_process_env();

// Installs the process-wide logger writing full-format lines to `out`.
// Fails when a logger was installed before.
std::expected<void, std::string> install_diagnostic_log(const LogSetup& setup, std::FILE* out = stdout);

}  // namespace kv::shell
