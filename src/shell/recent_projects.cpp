/*
 * Keeps the recent-projects list newest first and no longer than MAX_RECENT_PROJECTS, dropping
 * every entry paths_equal to the new path before inserting it at the front.
 */
#include "shell/recent_projects.hpp"

#include <algorithm>

#include "shell/constants.hpp"
#include "store/path_equality.hpp"

namespace kv::shell {

void push_recent_project(std::vector<std::filesystem::path>& recent, const std::filesystem::path& path) {
    std::erase_if(recent, [&](const std::filesystem::path& p) { return store::paths_equal(p, path); });
    recent.insert(recent.begin(), path);
    if (recent.size() > MAX_RECENT_PROJECTS) recent.resize(MAX_RECENT_PROJECTS);
}

}  // namespace kv::shell
