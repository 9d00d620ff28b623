#pragma once

// The waits of an upload task: each request and each file read runs as one
// job on the blocking pool and is awaited on the UI thread, so the task's log
// lines and status writes happen there, in order, between them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "http/client.hpp"
#include "ui/task.hpp"

namespace kv::release {

using HttpAnswer = std::expected<http::Response, http::Error>;

ui::Task<HttpAnswer> send_on_pool(http::Request request, http::Options options);

// The whole regular file, at most max_bytes; the error is the system's text.
ui::Task<std::expected<std::vector<std::uint8_t>, std::string>> read_file_on_pool(std::filesystem::path path,
                                                                                  std::size_t max_bytes);

// The same, as UTF-8 text.
ui::Task<std::expected<std::string, std::string>> read_text_file_on_pool(std::filesystem::path path,
                                                                         std::size_t max_bytes);

// What the file system says about one read, for a message: "No such file or
// directory (os error 2)", or the text for bytes that are not UTF-8.
std::string read_error_text(int error_number);
inline constexpr std::string_view NOT_UTF8_TEXT = "stream did not contain valid UTF-8";

}  // namespace kv::release
