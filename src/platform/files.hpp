#pragma once

// Reading and writing whole files from folders we do not control (clones,
// archives): only regular files are read, with a size cap, and a write never
// goes through a symbolic link or into anything but a fresh regular file.
// Errors are errno values; callers word them.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/compute.hpp"

namespace kv::platform {

// What tells one version of a file from another without reading it: a file
// replaced, rewritten or grown since shows a different stamp.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A path holding a NUL byte cannot be opened as written: it would be cut short
// and name another file. Refused with EINVAL wherever a path is opened.
bool path_has_nul(const std::filesystem::path& path);

// The whole file when it is a regular file (a link to one counts) of at most
// max_bytes. Opened non-blocking, so a FIFO or a device never stalls the
// caller. EISDIR for a folder, EINVAL for any other non-regular file or a path
// with a NUL, EFBIG when larger than max_bytes. `stamp`, when given, receives
// the stamp of the file that was opened, taken before its bytes were read.
std::expected<std::string, int> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                  FileStamp* stamp = nullptr);
std::expected<std::vector<std::uint8_t>, int> read_regular_file_bytes(const std::filesystem::path& path,
                                                                      std::size_t max_bytes);
// The same into zeroed large-block memory (compute.hpp), for big files read
// once: a file of megabytes then costs a few page faults, not one per 4 KiB.
using LargeBytes = std::vector<std::uint8_t, ZeroedAllocator<std::uint8_t>>;
std::expected<LargeBytes, int> read_regular_file_large(const std::filesystem::path& path, std::size_t max_bytes);

struct ReplaceOptions {
    mode_t mode = 0644;               // of a new file (the umask applies unless exact_mode)
    bool exact_mode = false;          // set mode with fchmod, ignoring the umask
    bool keep_existing_mode = false;  // a replaced regular file keeps its permission bits
};

// Writes bytes to a new temporary file beside path and renames it over path.
// A symbolic link at path is replaced, never followed; a crash or a full disk
// leaves the old file whole. Temporaries of the same name left by a killed
// write are removed once the write succeeds. `written`, when given, receives
// the stamp of the file now at path.
std::expected<void, int> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                      const ReplaceOptions& options = {}, FileStamp* written = nullptr);
std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                      const ReplaceOptions& options = {}, FileStamp* written = nullptr);
// The same with the file's bytes given in parts, written one after another.
std::expected<void, int> replace_file(const std::filesystem::path& path,
                                      std::span<const std::span<const std::uint8_t>> parts,
                                      const ReplaceOptions& options = {}, FileStamp* written = nullptr);

// The stamp of the regular file at path itself (a link is not followed);
// nullopt for anything else.
std::optional<FileStamp> regular_file_stamp(const std::filesystem::path& path);

// "No such file or directory (os error 2)".
std::string os_error_text(int code);

}  // namespace kv::platform
