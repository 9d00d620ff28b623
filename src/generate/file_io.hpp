#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kv::generate {

// Whole regular file; the error is the system's text.
std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::filesystem::path& path);

// Creates or replaces the file with exactly these bytes.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes);

// create_directories with the system's error text.
std::expected<void, std::string> create_folders(const std::filesystem::path& path);

// The path as UTF-8 text, invalid bytes as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace kv::generate
