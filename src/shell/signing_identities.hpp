#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/constants.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

namespace kv::shell {

// The identity between the first two double quotes of a line of
// `security find-identity`, when it begins with "Apple Distribution" or
// "Apple Development".
std::optional<std::string> parse_identity_line(std::string_view line);

// The keychain's code-signing identities in the tool's order. Runs
// `security find-identity -v -p codesigning` from the search path, without a
// shell and with standard input closed; a tool that is missing, prints
// something other than UTF-8 or outlives the time-out gives the empty list.
// Blocking: run it on the blocking pool.
std::vector<std::string> list_signing_identities(std::chrono::milliseconds timeout = SIGNING_IDENTITY_TIMEOUT);

// Lists on the blocking pool and sets `identities` once (empty when the job failed).
ui::Task<> load_signing_identities(ui::Signal<std::vector<std::string>> identities);

}  // namespace kv::shell
