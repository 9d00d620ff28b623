/*
 * Implements guarded whole-file reads and atomic replaces on raw POSIX descriptors. Every read
 * goes through read_capped, which checks the type and size with fstat on the descriptor it then
 * reads, so the file checked is the file read. A replace opens the folder as an O_PATH handle,
 * creates a randomly named temporary in it with O_EXCL, sets the mode, writes the parts with
 * writev, closes the temporary and renames it over the name. Only after that rename succeeds does
 * it sweep its own stale temporaries. open_folder_below builds such folder handles one component
 * at a time, each opened relative to the one before.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>
#include <system_error>

#include "platform/utf8.hpp"

namespace kv::platform {
namespace {

constexpr std::string_view TEMP_MARK = ".tmp-";
constexpr std::size_t TEMP_HEX_DIGITS = 16;
// A random 64-bit tag almost never collides, so 100 EEXIST results in a row end the write with
// EEXIST rather than looping.
constexpr int MAX_TEMP_ATTEMPTS = 100;

// Owns one descriptor and closes it when it leaves scope, so every early return in read_capped and
// replace_file_in releases it; copying is deleted, so the descriptor is closed once.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now: a deferred write error may surface here.
    int close() {
        const int result = ::close(fd_);
        // The descriptor counts as released even when close reports an error, so the destructor
        // does not close it a second time.
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

FileStamp stamp_of(const struct stat& st) {
    // Unsigned, so a time past 2262 (an archive may carry one) wraps instead of overflowing.
    const std::uint64_t ns =
        static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    return FileStamp{st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(ns)};
}

// One body serves std::string, std::vector and LargeBytes, since it needs only resize and data
// from the container.
template <class Bytes>
std::expected<Bytes, int> read_capped(const std::filesystem::path& path, std::size_t max_bytes, FileStamp* stamp) {
    if (path_has_nul(path)) return std::unexpected(EINVAL);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
    // The sign is tested first, so the unsigned cast only ever sees a non-negative size.
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) return std::unexpected(EFBIG);
    if (stamp) *stamp = stamp_of(st);
    // The size may change while we read: never read past the cap.
    Bytes bytes;
    // One byte more than the stated size, so reaching end of file still takes a read that returns
    // 0: a 10-byte file gets an 11-byte buffer, reads 10 bytes, then sees 0 and stops with done at
    // 10.
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > max_bytes) return std::unexpected(EFBIG);
            // Growth stops at max_bytes + 1, so at most one byte past the cap is ever read: with a
            // cap of 100 and a full 11-byte buffer, the new size is min(11 * 2 + 4096, 101) = 101,
            // and filling that trips the EFBIG check above.
            bytes.resize(std::min(done * 2 + 4096, max_bytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::unexpected(errno);
        }
    }
    if (done > max_bytes) return std::unexpected(EFBIG);
    // Shrinks the buffer to the bytes actually read, dropping the spare byte or any unused growth.
    bytes.resize(done);
    return bytes;
}

// Gathers up to IOV_MAX parts a call; a short write resumes where it stopped.
int write_all(int fd, std::span<const std::span<const std::uint8_t>> parts) {
    std::vector<iovec> io;
    io.reserve(std::min<std::size_t>(parts.size(), IOV_MAX));
    std::size_t next = 0;    // first part not yet handed to the kernel
    std::size_t offset = 0;  // bytes of parts[next] already written
    while (next < parts.size()) {
        io.clear();
        for (std::size_t k = next; k < parts.size() && io.size() < IOV_MAX; ++k) {
            const std::size_t skip = k == next ? offset : 0;
            // Empty parts and fully written prefixes add no iovec, so a batch holds only bytes
            // still owed; once nothing is owed the batch is empty and the loop ends.
            if (parts[k].size() > skip) {
                io.push_back({const_cast<std::uint8_t*>(parts[k].data() + skip), parts[k].size() - skip});
            }
        }
        if (io.empty()) break;
        const ssize_t n = ::writev(fd, io.data(), static_cast<int>(io.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        auto left = static_cast<std::size_t>(n);
        // Skips every part the kernel took in full, zero-length parts included, then keeps the
        // remainder as an offset: with parts of 3 and 5 bytes and a write of 4, part 0 is used up,
        // next becomes 1 and offset becomes 1.
        while (next < parts.size() && left >= parts[next].size() - offset) {
            left -= parts[next].size() - offset;
            offset = 0;
            ++next;
        }
        offset += left;
    }
    return 0;
}

std::string temp_digits() {
    // One generator per thread, seeded once, so threads never share its state; the output is
    // always 16 lowercase hex digits, which is the form is_temp_of accepts.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format("{:016x}", generator());
}

// ".<name>.tmp-": a name too long for the temporary's own to fit NAME_MAX is
// cut, and the cut told apart from others by a hash of the whole name that
// stays the same from run to run (a killed write's temporary is found again).
std::string temp_prefix(const std::string& name) {
    // With Linux's NAME_MAX of 255 this is 255 - 1 - 5 - 16 = 233, so a 233-character name yields
    // a temporary name of exactly 255 characters.
    constexpr std::size_t ROOM = NAME_MAX - 1 - TEMP_MARK.size() - TEMP_HEX_DIGITS;
    if (name.size() <= ROOM) return "." + name + std::string(TEMP_MARK);
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    const std::string tag = fmt::format("~{:016x}", hash);
    // A 300-character name keeps its first 216 characters and adds the 17-character tag, so the
    // prefix is again 1 + 233 + 5 characters long; two long names that share those 216 characters
    // still differ by their hashes.
    return "." + name.substr(0, ROOM - tag.size()) + tag + std::string(TEMP_MARK);
}

bool is_temp_of(std::string_view entry, std::string_view prefix) {
    // Requires the exact length and lowercase hex only, so a file that merely starts with the
    // prefix, or has a longer or uppercase suffix, is never removed.
    if (entry.size() != prefix.size() + TEMP_HEX_DIGITS || !entry.starts_with(prefix)) return false;
    for (char c : entry.substr(prefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Temporaries of this file that a killed write left behind. Only our own
// pattern (".<name>.tmp-" and 16 hex digits) is touched.
void remove_stale_temps(int dir_fd, const std::string& prefix) {
    // The folder handle is O_PATH and cannot be listed, so a readable descriptor for the same
    // folder is opened; fdopendir takes ownership of it. If the folder cannot be read, the sweep
    // is silently skipped.
    const int listing = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        // Failed unlinks are ignored; a temporary left over is tried again after the next
        // successful write.
        if (is_temp_of(name, prefix)) ::unlinkat(dir_fd, e->d_name, 0);
    }
    ::closedir(d);
}

// One entry of a folder: no separator, not "." or "..", no NUL.
bool is_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A handle to reach entries through, which needs no read permission.
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

}  // namespace

bool path_has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::expected<std::string, int> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                  FileStamp* stamp) {
    return read_capped<std::string>(path, max_bytes, stamp);
}

std::expected<std::vector<std::uint8_t>, int> read_regular_file_bytes(const std::filesystem::path& path,
                                                                      std::size_t max_bytes) {
    return read_capped<std::vector<std::uint8_t>>(path, max_bytes, nullptr);
}

std::expected<LargeBytes, int> read_regular_file_large(const std::filesystem::path& path, std::size_t max_bytes) {
    return read_capped<LargeBytes>(path, max_bytes, nullptr);
}

std::expected<void, int> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                      const ReplaceOptions& options, FileStamp* written) {
    // Wraps the bytes as a single part, so every replace overload ends in replace_file_in.
    const std::span<const std::uint8_t> whole[] = {bytes};
    return replace_file(path, whole, options, written);
}

std::expected<void, int> replace_file(const std::filesystem::path& path,
                                      std::span<const std::span<const std::uint8_t>> parts,
                                      const ReplaceOptions& options, FileStamp* written) {
    if (path_has_nul(path) || !path.has_filename()) return std::unexpected(EINVAL);
    std::filesystem::path dir = path.parent_path();
    // A bare name such as "notes.txt" has an empty parent, which is taken as the current folder.
    if (dir.empty()) dir = ".";
    OpenFolder folder(::open(dir.c_str(), FOLDER_FLAGS));
    if (folder.fd() < 0) return std::unexpected(errno);
    return replace_file_in(folder, path.filename().string(), parts, options, written);
}

std::expected<void, int> replace_file_in(const OpenFolder& folder, const std::string& name,
                                         std::span<const std::span<const std::uint8_t>> parts,
                                         const ReplaceOptions& options, FileStamp* written) {
    if (folder.fd() < 0 || !is_entry_name(name)) return std::unexpected(EINVAL);
    const int dir = folder.fd();
    const std::string prefix = temp_prefix(name);

    struct stat old {};
    // The name is not followed: a link, or anything other than a regular file, leaves keep_mode
    // false, and the temporary then gets the options' mode.
    const bool keep_mode = options.keep_existing_mode && ::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISREG(old.st_mode);

    std::string temp;
    int fd_number = -1;
    for (int attempt = 0; attempt < MAX_TEMP_ATTEMPTS && fd_number < 0; ++attempt) {
        temp = prefix + temp_digits();
        // O_EXCL with O_NOFOLLOW makes the create fail instead of reusing an existing entry or
        // following a link planted at the temporary's name; only EEXIST leads to another try.
        fd_number = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode);
        if (fd_number < 0 && errno != EEXIST) return std::unexpected(errno);
    }
    if (fd_number < 0) return std::unexpected(EEXIST);
    Fd fd(fd_number);

    int error = 0;
    if (keep_mode) {
        // Copies only the permission, setuid, setgid and sticky bits of the replaced file.
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) error = errno;
    } else if (options.exact_mode) {
        if (::fchmod(fd.get(), options.mode) != 0) error = errno;
    }
    if (error == 0) error = write_all(fd.get(), parts);
    // The stamp outlives the rename: it keeps the inode and the modification time.
    struct stat after {};
    if (error == 0 && written && ::fstat(fd.get(), &after) != 0) error = errno;
    // The close comes before the rename, so an error that close reports still leaves the old file
    // untouched.
    if (error == 0) error = fd.close();
    // renameat() replaces a link at the name itself, never its target.
    if (error == 0 && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) error = errno;
    // On every failure path the temporary is unlinked, and the name still holds its old file,
    // because the rename either never ran or is the step that failed.
    if (error != 0) {
        ::unlinkat(dir, temp.c_str(), 0);
        return std::unexpected(error);
    }
    // Runs only after a successful rename, and matches by prefix, so it also removes temporaries
    // that earlier killed writes of this same name left behind.
    remove_stale_temps(dir, prefix);
    if (written) *written = stamp_of(after);
    return {};
}

std::expected<void, int> replace_file_in(const OpenFolder& folder, const std::string& name, std::string_view bytes,
                                         const ReplaceOptions& options, FileStamp* written) {
    const std::span<const std::uint8_t> whole[] = {
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())};
    return replace_file_in(folder, name, whole, options, written);
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::expected<OpenFolder, FolderWalkError> open_folder_below(const std::filesystem::path& root,
                                                             const std::filesystem::path& below, bool create) {
    // reached records the path walked so far, for error reports only; the walk itself goes through
    // descriptors.
    std::filesystem::path reached = root.empty() ? std::filesystem::path(".") : root;
    if (path_has_nul(root) || path_has_nul(below) || below.is_absolute()) {
        return std::unexpected(FolderWalkError{reached, EINVAL});
    }
    OpenFolder folder(::open(reached.c_str(), FOLDER_FLAGS));
    if (folder.fd() < 0) return std::unexpected(FolderWalkError{reached, errno});
    // Each component is opened relative to the previous folder's descriptor, so replacing an
    // earlier component during the walk cannot redirect later ones.
    for (const auto& part : below) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        reached /= part;
        // The reported path includes the ".." component that was refused.
        if (name == "..") return std::unexpected(FolderWalkError{reached, EINVAL});
        int next = ::openat(folder.fd(), name.c_str(), FOLDER_FLAGS | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT && create) {
            // Made by someone else meanwhile is fine; a link made meanwhile is refused below.
            if (::mkdirat(folder.fd(), name.c_str(), 0777) != 0 && errno != EEXIST) {
                return std::unexpected(FolderWalkError{reached, errno});
            }
            // Reopened with O_NOFOLLOW, so a link made between the failed open and mkdirat is
            // refused like any other link.
            next = ::openat(folder.fd(), name.c_str(), FOLDER_FLAGS | O_NOFOLLOW);
        }
        if (next < 0) {
            int code = errno;
            // With O_PATH and O_DIRECTORY a link is "not a folder": say what it is.
            struct stat st {};
            if (code == ENOTDIR && ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                code = ELOOP;
            }
            return std::unexpected(FolderWalkError{reached, code});
        }
        // The move-assignment closes the previous folder's descriptor, so only the innermost
        // folder stays open.
        folder = OpenFolder(next);
    }
    return folder;
}

std::string folder_walk_error_text(const FolderWalkError& error) {
    if (error.code == ELOOP) {
        return fmt::format("{} is a symbolic link \u2014 nothing is written through links inside the project.",
                           utf8_lossy(error.path.native()));
    }
    return os_error_text(error.code);
}

std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                      const ReplaceOptions& options, FileStamp* written) {
    return replace_file(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), options,
        written);
}

std::optional<FileStamp> regular_file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    // lstat is used, so a symbolic link to a regular file yields nullopt.
    if (path_has_nul(path) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stamp_of(st);
}

std::string os_error_text(int code) {
    return fmt::format("{} (os error {})", std::generic_category().message(code), code);
}

}  // namespace kv::platform
