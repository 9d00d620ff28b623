#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::store {

using DotenvMap = std::map<std::string, std::string>;

// One file's pairs; empty when the file is missing, unreadable, not UTF-8, not
// a regular file or larger than 1 MiB. A leading byte-order mark is skipped.
DotenvMap parse_dotenv(const std::filesystem::path& file);
DotenvMap parse_dotenv_text(std::string_view text);

// .env of the current folder, then of the program folder and its ancestors
// (first definition wins); then each explicit path in order (later wins).
DotenvMap collect_dotenv(const std::vector<std::filesystem::path>& explicit_paths);

// The same with the two candidate origins given.
DotenvMap collect_dotenv_from(const std::optional<std::filesystem::path>& current_dir,
                              const std::optional<std::filesystem::path>& program_dir,
                              const std::vector<std::filesystem::path>& explicit_paths);

}  // namespace kv::store
