/*
 * Runs each wait of an upload as one job on the blocking pool: an HTTP send, or a bounded read of
 * a PNG or UTF-8 text file. Each read returns either its content or an error text to the awaiting
 * coroutine. Read failures come as error numbers and become the system's message through
 * read_error_text; failed content checks become the fixed NOT_PNG_TEXT or NOT_UTF8_TEXT.
 */
#include "release/upload_jobs.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace kv::release {

ui::Task<HttpAnswer> send_on_pool(http::Request request, http::Options options) {
    // The request and options are moved into the lambda, so the job holds its own copies instead
    // of referring to the coroutine's parameters.
    auto job = [request = std::move(request), options = std::move(options)] { return http::send(request, options); };
    auto result = co_await ui::blocking(job);
    co_return result;
}

std::string read_error_text(int error_number) { return platform::os_error_text(error_number); }

bool starts_as_png(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::array<std::uint8_t, 8> SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size is checked first so std::equal never reads past a short buffer; an empty or
    // seven-byte file is refused.
    return bytes.size() >= SIGNATURE.size() && std::equal(SIGNATURE.begin(), SIGNATURE.end(), bytes.begin());
}

// g++ 12 takes the frame's own destruction of the result for a free of the
// frame pointer (a false -Wfree-nonheap-object in coroutines).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
ui::Task<std::expected<std::vector<std::uint8_t>, std::string>> read_png_on_pool(std::filesystem::path path,
                                                                                 std::size_t max_bytes) {
    auto job = [path = std::move(path), max_bytes]() -> std::expected<std::vector<std::uint8_t>, std::string> {
        auto bytes = platform::read_regular_file_bytes(path, max_bytes);
        // A failed read carries an error number, which is turned into the message text the caller
        // reports.
        if (!bytes) return std::unexpected(read_error_text(bytes.error()));
        // The signature is checked after the whole bounded read, so a file that is not a PNG is
        // refused before anything is sent.
        if (!starts_as_png(*bytes)) return std::unexpected(std::string(NOT_PNG_TEXT));
        return std::move(*bytes);
    };
    auto result = co_await ui::blocking(job);
    co_return result;
}
#pragma GCC diagnostic pop

ui::Task<std::expected<std::string, std::string>> read_text_file_on_pool(std::filesystem::path path,
                                                                         std::size_t max_bytes) {
    auto job = [path = std::move(path), max_bytes]() -> std::expected<std::string, std::string> {
        auto text = platform::read_regular_file(path, max_bytes);
        if (!text) return std::unexpected(read_error_text(text.error()));
        // Bytes that read fine but are not valid UTF-8 get the fixed text, not a system message.
        if (!platform::is_valid_utf8(*text)) return std::unexpected(std::string(NOT_UTF8_TEXT));
        return std::move(*text);
    };
    auto result = co_await ui::blocking(job);
    co_return result;
}

}  // namespace kv::release
