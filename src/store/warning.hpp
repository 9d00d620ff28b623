#pragma once

#include <fmt/format.h>

#include <iterator>
#include <string>
#include <utility>

#include "platform/diagnostic_line.hpp"
#include "store/constants.hpp"

namespace kv::store {

// One "[Korvalinth] ⚠️  ..." line on standard error. Never throws: a line that
// cannot be built or written is dropped, and the caller goes on.
template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        std::string line(LOG_PREFIX);
        fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
        platform::write_diagnostic_line(line);
    } catch (...) {  // NOLINT(bugprone-empty-catch): a diagnostic that cannot be made is dropped
    }
}

}  // namespace kv::store
