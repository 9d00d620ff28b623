#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "store/project_state.hpp"

namespace kv::store {

std::filesystem::path project_file_path(const std::filesystem::path& project_dir);

// The exact text of korvalinth.json (no final newline). Fails only on a path that
// is not valid UTF-8: "path contains invalid UTF-8 characters".
std::expected<std::string, std::string> serialize_project_state(const ProjectState& state);

// Reads the object form or the array form. Rejects a byte-order mark, duplicate
// fields and trailing text.
std::expected<ProjectState, std::string> deserialize_project_state(std::string_view text);

// Atomically replaces <project_dir>/korvalinth.json (a link planted there is
// replaced, never followed). Failures go to standard error only, and a line
// that cannot be written is dropped; an unreadable old file is kept as
// korvalinth.json.bak first (see save_file_safely).
void save_project_state(const std::filesystem::path& project_dir, const ProjectState& state);

}  // namespace kv::store
