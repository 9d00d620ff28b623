#pragma once

#include <spdlog/common.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell {

using LogLevel = spdlog::level::level_enum;

// One directive: a level for every target (empty target) or for the targets
// (logger names) that begin with `target`.
struct LogDirective {
    std::string target;
    LogLevel level = LogLevel::trace;
    friend bool operator==(const LogDirective&, const LogDirective&) = default;
};

struct LogFilter {
    std::vector<LogDirective> directives;

    // The most specific directive for the target decides; without one nothing passes.
    LogLevel level_for(std::string_view target) const;
    bool allows(std::string_view target, LogLevel level) const;
};

LogFilter default_log_filter();  // INFO and more severe, every target
LogFilter silent_log_filter();   // passes nothing

// Comma-separated directives: "level", "target" or "target=level".
std::expected<LogFilter, std::string> parse_log_filter(std::string_view text);

// A text in double quotes with backslash escapes, as the warning line shows it.
std::string quote_for_message(std::string_view text);

struct LogSetup {
    LogFilter filter;
    bool colors = true;
    std::optional<std::string> warning;  // one line for standard error
};

// From the raw values of the filter variable and NO_COLOR (nullopt: unset).
LogSetup log_setup_from_env(const std::optional<std::string>& filter_value, const std::optional<std::string>& no_color);

}  // namespace kv::shell
