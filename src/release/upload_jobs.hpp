#pragma once

// The waits of an upload task: each request and each file read runs as one
// job on the blocking pool and is awaited on the UI thread, so the task's log
// lines and status writes happen there, in order, between them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "http/client.hpp"
#include "ui/task.hpp"

namespace kv::release {

using HttpAnswer = std::expected<http::Response, http::Error>;

ui::Task<HttpAnswer> send_on_pool(http::Request request, http::Options options);

// The whole regular file of an image to upload, at most max_bytes; the error
// is the system's text. A file that does not start as a PNG is refused with
// NOT_PNG_TEXT. The project file names these files, and a clone's
// could name any file of the user's (a key, a document) to be sent to a store.
ui::Task<std::expected<std::vector<std::uint8_t>, std::string>> read_png_on_pool(std::filesystem::path path,
                                                                                 std::size_t max_bytes);
bool starts_as_png(const std::vector<std::uint8_t>& bytes);
inline constexpr std::string_view NOT_PNG_TEXT = "not a PNG image";

// The whole regular file as UTF-8 text, at most max_bytes.
ui::Task<std::expected<std::string, std::string>> read_text_file_on_pool(std::filesystem::path path,
                                                                         std::size_t max_bytes);

// What the file system says about one read, for a message: "No such file or
// directory (os error 2)", or the text for bytes that are not UTF-8.
std::string read_error_text(int error_number);
inline constexpr std::string_view NOT_UTF8_TEXT = "stream did not contain valid UTF-8";

}  // namespace kv::release
