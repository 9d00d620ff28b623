#include "generate/file_io.hpp"

#include <cerrno>
#include <system_error>

#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace kv::generate {
namespace {

// Screenshots are far smaller; this only stops a device or a huge file from
// being read without end.
constexpr std::size_t MAX_READ_SIZE = std::size_t{256} << 20;

std::string errno_text(int err) { return std::system_category().message(err); }

}  // namespace

std::expected<platform::LargeBytes, std::string> read_whole_file(const std::filesystem::path& path) {
    if (platform::path_has_nul(path)) return std::unexpected(errno_text(EINVAL));
    auto bytes = platform::read_regular_file_large(path, MAX_READ_SIZE);
    if (bytes) return std::move(*bytes);
    if (bytes.error() == EINVAL) return std::unexpected(std::string("Not a regular image file"));
    return std::unexpected(errno_text(bytes.error()));
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> whole[] = {bytes};
    return write_whole_file(path, whole);
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const std::span<const std::uint8_t>> parts) {
    if (auto written = platform::replace_file(path, parts); !written) {
        return std::unexpected(errno_text(written.error()));
    }
    return {};
}

std::expected<void, std::string> create_folders(const std::filesystem::path& path) {
    if (platform::path_has_nul(path)) return std::unexpected(errno_text(EINVAL));
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

std::string display_path(const std::filesystem::path& path) { return platform::utf8_lossy(path.native()); }

}  // namespace kv::generate
