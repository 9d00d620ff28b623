#pragma once

#include <filesystem>
#include <optional>

namespace kv::platform {

// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config.
std::optional<std::filesystem::path> roaming_app_data_dir();
// $HOME, else the password database's entry.
std::optional<std::filesystem::path> home_dir();
// The running program's file (/proc/self/exe) and its folder.
std::optional<std::filesystem::path> executable_path();
std::optional<std::filesystem::path> program_dir();
std::optional<std::filesystem::path> current_dir();

}  // namespace kv::platform
