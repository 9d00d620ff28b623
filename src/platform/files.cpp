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
#include <random>
#include <system_error>

namespace kv::platform {
namespace {

constexpr std::string_view TEMP_MARK = ".tmp-";
constexpr std::size_t TEMP_HEX_DIGITS = 16;
constexpr int MAX_TEMP_ATTEMPTS = 100;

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
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

FileStamp stamp_of(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

template <class Bytes>
std::expected<Bytes, int> read_capped(const std::filesystem::path& path, std::size_t max_bytes, FileStamp* stamp) {
    if (path_has_nul(path)) return std::unexpected(EINVAL);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) return std::unexpected(EFBIG);
    if (stamp) *stamp = stamp_of(st);
    // The size may change while we read: never read past the cap.
    Bytes bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > max_bytes) return std::unexpected(EFBIG);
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
        while (next < parts.size() && left >= parts[next].size() - offset) {
            left -= parts[next].size() - offset;
            offset = 0;
            ++next;
        }
        offset += left;
    }
    return 0;
}

std::string temp_suffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format("{}{:016x}", TEMP_MARK, generator());
}

bool is_temp_of(std::string_view entry, std::string_view prefix) {
    if (entry.size() != prefix.size() + TEMP_HEX_DIGITS || !entry.starts_with(prefix)) return false;
    for (char c : entry.substr(prefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Temporaries of this file that a killed write left behind. Only our own
// pattern (".<name>.tmp-" and 16 hex digits) is touched.
void remove_stale_temps(const std::filesystem::path& dir, const std::string& prefix) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (is_temp_of(name, prefix)) ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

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
    const std::span<const std::uint8_t> whole[] = {bytes};
    return replace_file(path, whole, options, written);
}

std::expected<void, int> replace_file(const std::filesystem::path& path,
                                      std::span<const std::span<const std::uint8_t>> parts,
                                      const ReplaceOptions& options, FileStamp* written) {
    if (path_has_nul(path) || !path.has_filename()) return std::unexpected(EINVAL);
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    const std::string prefix = "." + path.filename().string() + std::string(TEMP_MARK);

    struct stat old {};
    const bool keep_mode = options.keep_existing_mode && ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    std::string temp_name;
    int fd_number = -1;
    for (int attempt = 0; attempt < MAX_TEMP_ATTEMPTS && fd_number < 0; ++attempt) {
        temp_name = "." + path.filename().string() + temp_suffix();
        fd_number =
            ::open((dir / temp_name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode);
        if (fd_number < 0 && errno != EEXIST) return std::unexpected(errno);
    }
    if (fd_number < 0) return std::unexpected(EEXIST);
    const std::filesystem::path temp = dir / temp_name;
    Fd fd(fd_number);

    int error = 0;
    if (keep_mode) {
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) error = errno;
    } else if (options.exact_mode) {
        if (::fchmod(fd.get(), options.mode) != 0) error = errno;
    }
    if (error == 0) error = write_all(fd.get(), parts);
    // The stamp outlives the rename: it keeps the inode and the modification time.
    struct stat after {};
    if (error == 0 && written && ::fstat(fd.get(), &after) != 0) error = errno;
    if (error == 0) error = fd.close();
    // rename() replaces a link at path itself, never its target.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return std::unexpected(error);
    }
    remove_stale_temps(dir, prefix);
    if (written) *written = stamp_of(after);
    return {};
}

std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                      const ReplaceOptions& options, FileStamp* written) {
    return replace_file(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), options,
        written);
}

std::optional<FileStamp> regular_file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (path_has_nul(path) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stamp_of(st);
}

std::string os_error_text(int code) {
    return fmt::format("{} (os error {})", std::generic_category().message(code), code);
}

}  // namespace kv::platform
