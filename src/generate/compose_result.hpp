#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "store/project_state.hpp"

namespace kv::generate {

struct ComposeOutput {
  std::vector<store::OutputEntry> entries;  // in writing order
  std::optional<std::string> preview;       // percent-encoded path of the 6.7-inch file
};

// The result of one blocking composition job; the error is the message shown
// as the generation status.
using ComposeResult = std::expected<ComposeOutput, std::string>;

// The percent-encoded path of the first entry whose label names the 6.7-inch
// display; nothing when that size was not exported.
std::optional<std::string> preview_of(const std::vector<store::OutputEntry>& entries);

}  // namespace kv::generate
