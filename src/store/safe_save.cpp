#include "store/safe_save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "store/constants.hpp"
#include "store/quoted_path.hpp"

namespace kv::store {
namespace {

constexpr int MAX_BACKUP_NAMES = 100;
constexpr int MAX_TEMP_ATTEMPTS = 100;

std::string os_error(int code) { return fmt::format("{} (os error {})", std::generic_category().message(code), code); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the error a deferred write may surface here.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::filesystem::path backup_name(const std::filesystem::path& target, int index) {
    std::filesystem::path name = target;
    name += index == 0 ? std::string(".bak") : fmt::format(".bak.{}", index);
    return name;
}

// Keeps the old bytes under a name no one uses yet; an older backup is never replaced.
std::expected<std::filesystem::path, std::string> keep_backup(const std::filesystem::path& target,
                                                              const std::optional<std::string>& content) {
    for (int index = 0; index < MAX_BACKUP_NAMES; ++index) {
        std::filesystem::path name = backup_name(target, index);
        if (::link(target.c_str(), name.c_str()) == 0) return name;
        if (errno == EEXIST) continue;
        // No hard links here (some file systems): copy the bytes instead.
        if (!content) return std::unexpected(os_error(errno));
        FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(os_error(errno));
        }
        int error = write_all(fd.get(), *content);
        if (error == 0) error = fd.close();
        if (error != 0) {
            ::unlink(name.c_str());
            return std::unexpected(os_error(error));
        }
        return name;
    }
    return std::unexpected(os_error(EEXIST));
}

std::string temp_suffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format(".tmp-{:016x}", generator());
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
    std::string content;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

std::expected<void, std::string> save_file_safely(const std::filesystem::path& target_in, std::string_view text,
                                                  SaveMode mode,
                                                  const std::function<bool(std::string_view)>& is_usable) {
    // Replace what a symbolic link points to, not the link itself.
    std::filesystem::path target = target_in;
    std::error_code ec;
    if (std::filesystem::is_symlink(target_in, ec)) {
        auto resolved = std::filesystem::weakly_canonical(target_in, ec);
        if (!ec) target = resolved;
    }

    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && S_ISREG(info.st_mode)) {
        auto content = read_whole_file(target);
        if (!content || !is_usable(*content)) {
            auto backup = keep_backup(target, content);
            if (!backup) return std::unexpected(backup.error());
            fmt::print(stderr, "{}Kept the unreadable file {} as {} before replacing it\n", LOG_PREFIX,
                       quote_path(target), quote_path(*backup));
        }
    }

    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const std::string base = "." + target.filename().string();
    std::filesystem::path temp;
    int fd_number = -1;
    for (int attempt = 0; attempt < MAX_TEMP_ATTEMPTS && fd_number < 0; ++attempt) {
        temp = dir / (base + temp_suffix());
        fd_number = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.mode);
        if (fd_number < 0 && errno != EEXIST) return std::unexpected(os_error(errno));
    }
    if (fd_number < 0) return std::unexpected(os_error(EEXIST));
    FileDescriptor fd(fd_number);

    int error = 0;
    if (mode.keep_existing_mode && exists) {
        if (::fchmod(fd.get(), info.st_mode & 07777) != 0) error = errno;
    } else if (!mode.keep_existing_mode) {
        if (::fchmod(fd.get(), mode.mode) != 0) error = errno;
    }
    if (error == 0) error = write_all(fd.get(), text);
    if (error == 0) error = fd.close();
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return std::unexpected(os_error(error));
    }
    return {};
}

}  // namespace kv::store
