#include "generate/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/utf8.hpp"

namespace kv::generate {
namespace {

// Screenshots are far smaller; this only stops a device or a huge file from
// being read without end.
constexpr off_t MAX_READ_SIZE = off_t{1} << 30;

std::string errno_text(int err) { return std::system_category().message(err); }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO without a writer must not block the job.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(errno_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(errno_text(err));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::unexpected(errno_text(EISDIR));
    }
    if (!S_ISREG(st.st_mode) || st.st_size > MAX_READ_SIZE) {
        ::close(fd);
        return std::unexpected(std::string("Not a regular image file"));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) bytes.resize(done + 65536);
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (static_cast<off_t>(done) > MAX_READ_SIZE) {
                ::close(fd);
                return std::unexpected(std::string("Not a regular image file"));
            }
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(errno_text(err));
        }
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return std::unexpected(errno_text(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return std::unexpected(errno_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return std::unexpected(errno_text(errno));
    return {};
}

std::expected<void, std::string> create_folders(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

std::string display_path(const std::filesystem::path& path) { return platform::utf8_lossy(path.native()); }

}  // namespace kv::generate
