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

// The path as UTF-8 text, invalid bytes as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace kv::generate
