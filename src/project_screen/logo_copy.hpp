#pragma once

// The logo's copy in the project's "assets" folder. Runs on the blocking pool.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace kv::project_screen {

// <project>/assets/<the chosen file's name>; nothing when the chosen path has
// no file name ("/", a path ending in "." or "..").
std::optional<std::filesystem::path> logo_copy_target(const std::filesystem::path& project_dir,
                                                      const std::filesystem::path& chosen);

// Creates <project>/assets unless a symbolic link stands there; a failure is
// left for the copy to meet.
void make_assets_folder(const std::filesystem::path& project_dir);

// Copies the chosen file to its logo_copy_target, replacing a file of that
// name, and gives that path. Refused, with the chosen file and the target
// left as they were, when: the chosen path names no file, both name the same
// file (device and inode, looked at before anything is opened), "assets" is
// not a real folder (a link there could lead the write out of the project),
// or the chosen file is not a regular file of at most LOGO_MAX_BYTES. The
// bytes go to a temporary file renamed over the target, so a failed copy
// never leaves a part of a logo behind.
std::expected<std::filesystem::path, std::string> copy_logo(const std::filesystem::path& chosen,
                                                            const std::filesystem::path& project_dir);

}  // namespace kv::project_screen
