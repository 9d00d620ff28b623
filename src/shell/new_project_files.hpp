#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/project_state.hpp"

namespace kv::shell {

// The files a new project is made of besides .gitignore; a folder holding any
// of them, or a project file, already holds someone's work.
inline constexpr std::string_view GENERATED_FILE_NAMES[] = {"Cargo.toml", "Dioxus.toml", "src/main.rs",
                                                            "Entitlements.plist", "build_number.txt"};

// Why creating the project in project_dir would overwrite or escape: an
// existing project (its file or a generated one) or a symbolic link among the
// folders below parent (a link would take the files somewhere else). Nothing
// when the folder is free.
std::optional<std::string> project_folder_refusal(const std::filesystem::path& parent,
                                                  const std::filesystem::path& project_dir);

// Scaffolds the project folder: src/, assets/, Cargo.toml, Dioxus.toml,
// src/main.rs, a .gitignore when none is there, and for the iOS platforms
// Entitlements.plist and build_number.txt. Errors: "Cannot create src/: {e}",
// "Cannot create assets/: {e}", "Cannot write Cargo.toml: {e}",
// "Cannot write Dioxus.toml: {e}", "Cannot write src/main.rs: {e}".
std::expected<void, std::string> create_project_files(const std::filesystem::path& project_dir, std::string_view name,
                                                      std::string_view slug, std::string_view bundle_id,
                                                      store::PlatformType platform);

// The message for a failed write of src/main.rs.
std::string main_rs_write_error(std::string_view error_text);

}  // namespace kv::shell
