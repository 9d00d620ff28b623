#pragma once

// Reading and writing whole files from folders we do not control (clones,
// archives): only regular files are read, with a size cap, and a write never
// goes through a symbolic link or into anything but a fresh regular file.
// Errors are errno values; callers word them (a planted link has its own
// words, folder_walk_error_text).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// An open folder that writes go through: what is below it is reached from
// it, not by a path that could be redirected on the way.
class OpenFolder {
public:
    OpenFolder() = default;
    explicit OpenFolder(int fd) : fd_(fd) {}
    ~OpenFolder();
    OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Where a folder walk stopped: the path up to the component at fault, and
// why (ELOOP: that component is a symbolic link).
struct FolderWalkError {
    std::filesystem::path path;
    int code = 0;
};

// Opens `root` (links followed: it is the folder the user chose), then each
// component of the relative path `below` from the one before it, never
// following a symbolic link; a missing one is created (0777 less the umask)
// when `create` is set. A project clone cannot redirect a write out of the
// project by planting a link at any of these levels. Empty and "."
// components are skipped; "..", an absolute `below` and a NUL are EINVAL.
std::expected<OpenFolder, FolderWalkError> open_folder_below(const std::filesystem::path& root,
                                                             const std::filesystem::path& below, bool create);

// "{path} is a symbolic link — …" for a link, else the system's text.
std::string folder_walk_error_text(const FolderWalkError& error);

// replace_file for the entry `name` of an open folder: the temporary, the
// rename and the clean-up all go through the folder itself.
std::expected<void, int> replace_file_in(const OpenFolder& folder, const std::string& name,
                                         std::span<const std::span<const std::uint8_t>> parts,
                                         const ReplaceOptions& options = {}, FileStamp* written = nullptr);
std::expected<void, int> replace_file_in(const OpenFolder& folder, const std::string& name, std::string_view bytes,
                                         const ReplaceOptions& options = {}, FileStamp* written = nullptr);

// The stamp of the regular file at path itself (a link is not followed);
// nullopt for anything else.
std::optional<FileStamp> regular_file_stamp(const std::filesystem::path& path);

// "No such file or directory (os error 2)".
std::string os_error_text(int code);

}  // namespace kv::platform
