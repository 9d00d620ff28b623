#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace kv::generate {

// Whole regular file of a sane size, never a device or a pipe; a path holding
// a NUL byte is refused, not cut short. The error is the system's text.
std::expected<platform::LargeBytes, std::string> read_whole_file(const std::filesystem::path& path);

// Creates or replaces the file with exactly these bytes through a temporary
// file: a symbolic link, pipe or device at the path is replaced, never
// written through.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes);
// The same with the bytes given in parts, written in order.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const std::span<const std::uint8_t>> parts);

// create_directories with the system's error text; refuses a path with a NUL.
std::expected<void, std::string> create_folders(const std::filesystem::path& path);

// The folder `dir`, made with its missing parents. Its part below `root` (the
// project folder; empty: the working folder) is reached one component at a
// time and never through a symbolic link, so a link planted in a project
// cannot lead a write elsewhere; a dir outside root is made and opened as it
// is. The error names the link, or gives the system's text.
std::expected<platform::OpenFolder, std::string> open_output_folder(const std::filesystem::path& root,
                                                                    const std::filesystem::path& dir);

// write_whole_file for the entry `name` of an open folder.
std::expected<void, std::string> write_file_in(const platform::OpenFolder& folder, const std::string& name,
                                               std::span<const std::span<const std::uint8_t>> parts);

// The path as UTF-8 text, invalid bytes as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace kv::generate
