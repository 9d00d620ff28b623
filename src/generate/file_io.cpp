/*
 * Wraps platform file calls, turning their errno codes into the system's message text. Reads are
 * capped at MAX_SOURCE_IMAGE_BYTES, writes go through replace_file or replace_file_in, and
 * open_output_folder decides whether a folder is reached step by step below the project root or
 * created as given.
 */
#include "generate/file_io.hpp"

#include <cerrno>
#include <system_error>

#include "generate/constants.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace kv::generate {
namespace {

std::string errno_text(int err) { return std::system_category().message(err); }

}  // namespace

std::expected<platform::LargeBytes, std::string> read_whole_file(const std::filesystem::path& path) {
    if (platform::path_has_nul(path)) return std::unexpected(errno_text(EINVAL));
    auto bytes = platform::read_regular_file_large(path, MAX_SOURCE_IMAGE_BYTES);
    if (bytes) return std::move(*bytes);
    // EINVAL from the reader means the path is not a regular file, so it gets a plainer message
    // than the system's.
    if (bytes.error() == EINVAL) return std::unexpected(std::string("Not a regular image file"));
    return std::unexpected(errno_text(bytes.error()));
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes) {
    // The one span is wrapped as a single part, so both overloads share one write path.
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

std::expected<platform::OpenFolder, std::string> open_output_folder(const std::filesystem::path& root,
                                                                    const std::filesystem::path& dir) {
    // An empty root stands for the working folder, written as "." so lexically_relative has a
    // base.
    const std::filesystem::path base = root.empty() ? std::filesystem::path(".") : root;
    std::filesystem::path below = dir.lexically_relative(base);
    // Inside only when dir lies lexically under base: base "proj" and dir "proj/output/en" give
    // "output/en", while dir "other/out" gives "../other/out" and counts as outside.
    const bool inside = !below.empty() && !below.is_absolute() && *below.begin() != "..";
    if (!inside) {
        if (auto made = create_folders(dir); !made) return std::unexpected(made.error());
        // A dir outside root is created as given and opened as itself, with nothing left to walk
        // below it.
        below.clear();
    }
    auto folder = platform::open_folder_below(inside ? base : dir, below, true);
    if (!folder) {
        // ELOOP marks a symbolic link met on the walk, and gets its own text naming it.
        if (folder.error().code == ELOOP) return std::unexpected(platform::folder_walk_error_text(folder.error()));
        return std::unexpected(errno_text(folder.error().code));
    }
    return std::move(*folder);
}

std::expected<void, std::string> write_file_in(const platform::OpenFolder& folder, const std::string& name,
                                               std::span<const std::span<const std::uint8_t>> parts) {
    if (auto written = platform::replace_file_in(folder, name, parts); !written) {
        return std::unexpected(errno_text(written.error()));
    }
    return {};
}

std::string display_path(const std::filesystem::path& path) { return platform::utf8_lossy(path.native()); }

}  // namespace kv::generate
