#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/project_state.hpp"

namespace kv::store {

std::filesystem::path project_file_path(const std::filesystem::path& project_dir);

// The exact text of korvalinth.json (no final newline). Fails only on a path that
// is not valid UTF-8: "path contains invalid UTF-8 characters".
std::expected<std::string, std::string> serialize_project_state(const ProjectState& state);

// Reads the object form or the array form. Rejects a byte-order mark, duplicate
// fields and trailing text.
std::expected<ProjectState, std::string> deserialize_project_state(std::string_view text);

// How many entries of each list a bounded read keeps: far more than any
// project has, and few enough for the screen to show them all at once.
struct ProjectListLimits {
    std::size_t locales = 1000;
    std::size_t languages = 1000;     // entries of locale_sources and of locale_texts
    std::size_t per_language = 1000;  // each of their lists, and the legacy source and caption lists
    std::size_t theme_history = 1000;
    std::size_t outputs = 100000;  // output_paths and generated_urls
};

// What a bounded read left out of one list: the entries past its limit, or
// for a map, the languages past its limit and the entries past the limit of
// each language's list.
struct DroppedEntries {
    std::string_view list;  // the field's name
    std::size_t limit = 0;
    std::size_t total = 0;  // entries (languages, for a map) in the file
    std::size_t dropped = 0;
    std::size_t dropped_per_language = 0;
    std::size_t per_language_limit = 0;
};

// The same, keeping the first entries of each list up to its limit. The
// entries past it are still read, so a file that would not read whole does
// not read bounded either; nothing of them is kept. `dropped` gets one item
// per list that went past a limit.
std::expected<ProjectState, std::string> deserialize_project_state(std::string_view text,
                                                                   const ProjectListLimits& limits,
                                                                   std::vector<DroppedEntries>& dropped);

// Atomically replaces <project_dir>/korvalinth.json (a link planted there is
// replaced, never followed). Failures go to standard error only, and a line
// that cannot be written is dropped; an unreadable old file is kept as
// korvalinth.json.bak first (see save_file_safely).
void save_project_state(const std::filesystem::path& project_dir, const ProjectState& state);

}  // namespace kv::store
