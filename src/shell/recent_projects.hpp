#pragma once

#include <filesystem>
#include <vector>

namespace kv::shell {

// Moves `path` to the front: equal paths removed, at most eight kept.
void push_recent_project(std::vector<std::filesystem::path>& recent, const std::filesystem::path& path);

}  // namespace kv::shell
