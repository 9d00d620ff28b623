#include "store/safe_save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <unordered_map>

#include "store/quoted_path.hpp"
#include "store/warning.hpp"

namespace kv::store {
namespace {

// "<name>.bak" and "<name>.bak.1" to "<name>.bak.99".
constexpr int MAX_BACKUP_NAMES = 100;
// Files remembered as usable; one per project opened in a session is plenty.
constexpr std::size_t MAX_REMEMBERED_FILES = 256;
constexpr mode_t BACKUP_COPY_MODE = 0600;

// Which version of each store file is known to hold a usable record, by the
// stamp of our last write or of the loader's read. A save checks the stamp
// instead of parsing the old file again; a file changed by anyone else shows
// another stamp and is checked in full.
class UsableFiles {
public:
    void remember(const std::filesystem::path& file, const platform::FileStamp& stamp) {
        const std::scoped_lock lock(mutex_);
        if (stamps_.size() >= MAX_REMEMBERED_FILES && !stamps_.contains(file.native())) stamps_.clear();
        stamps_.insert_or_assign(file.native(), stamp);
    }
    bool known_usable(const std::filesystem::path& file, const platform::FileStamp& stamp) {
        const std::scoped_lock lock(mutex_);
        auto found = stamps_.find(file.native());
        return found != stamps_.end() && found->second == stamp;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, platform::FileStamp> stamps_;
};

UsableFiles& usable_files() {
    static UsableFiles files;
    return files;
}

std::filesystem::path backup_name(const std::filesystem::path& target, int index) {
    std::filesystem::path name = target;
    name += index == 0 ? std::string(".bak") : fmt::format(".bak.{}", index);
    return name;
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// A copy under `name`, which must not exist yet (a link planted there counts as existing).
int write_new_copy(const std::filesystem::path& name, std::string_view content) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, BACKUP_COPY_MODE);
    if (fd < 0) return errno;
    int error = write_all(fd, content);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(name.c_str());
    return error;
}

// The old file under `name` when that name is free: a hard link, or a copy
// where the file system has none. EEXIST when the name is taken.
int place_backup(const std::filesystem::path& target, const std::string* content, const std::filesystem::path& name) {
    if (::link(target.c_str(), name.c_str()) == 0) return 0;
    const int error = errno;
    if (error == EEXIST || !content) return error;
    return write_new_copy(name, *content);
}

// The old file in place of whatever holds `name` (a link there is replaced,
// not followed): copied when its bytes are at hand, else linked aside and
// renamed over it. The aside name is the one replace_file clears up after a
// killed write.
int replace_backup(const std::filesystem::path& target, const std::string* content, const std::filesystem::path& name) {
    if (content) {
        const platform::ReplaceOptions copy{.mode = BACKUP_COPY_MODE, .exact_mode = true};
        auto replaced = platform::replace_file(name, *content, copy);
        return replaced ? 0 : replaced.error();
    }
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    const std::filesystem::path aside =
        name.parent_path() / fmt::format(".{}.tmp-{:016x}", name.filename().string(), generator());
    if (::link(target.c_str(), aside.c_str()) != 0) return errno;
    if (::rename(aside.c_str(), name.c_str()) != 0) {
        const int error = errno;
        ::unlink(aside.c_str());
        return error;
    }
    return 0;
}

// Older backups are never replaced, except that when every name is taken the
// newest backup takes the last one: a save then still goes through, and the
// oldest backups keep the names they had.
std::expected<std::filesystem::path, int> keep_backup(const std::filesystem::path& target, const std::string* content) {
    for (int index = 0; index < MAX_BACKUP_NAMES; ++index) {
        std::filesystem::path name = backup_name(target, index);
        const int error = place_backup(target, content, name);
        if (error == 0) return name;
        if (error != EEXIST) return std::unexpected(error);
    }
    std::filesystem::path last = backup_name(target, MAX_BACKUP_NAMES - 1);
    if (const int error = replace_backup(target, content, last); error != 0) return std::unexpected(error);
    return last;
}

}  // namespace

std::optional<StoreFileText> read_store_file(const std::filesystem::path& file, std::size_t max_bytes) {
    StoreFileText read;
    auto text = platform::read_regular_file(file, max_bytes, &read.stamp);
    if (!text) return std::nullopt;
    read.text = std::move(*text);
    return read;
}

void remember_usable_file(const std::filesystem::path& file, const platform::FileStamp& stamp) {
    usable_files().remember(file, stamp);
}

std::expected<void, std::string> save_file_safely(const std::filesystem::path& target, std::string_view text,
                                                  const platform::ReplaceOptions& options, std::size_t max_read_bytes,
                                                  const std::function<bool(std::string_view)>& is_usable) {
    if (platform::path_has_nul(target)) return std::unexpected(platform::os_error_text(EINVAL));

    // Only a regular file at the name itself holds bytes that replacing it would lose.
    if (auto old = platform::regular_file_stamp(target); old && !usable_files().known_usable(target, *old)) {
        auto content = platform::read_regular_file(target, max_read_bytes);
        if (!content || !is_usable(*content)) {
            auto backup = keep_backup(target, content ? &*content : nullptr);
            if (!backup) return std::unexpected(platform::os_error_text(backup.error()));
            warn("Kept the unreadable file {} as {} before replacing it", quote_path(target), quote_path(*backup));
        }
    }

    platform::FileStamp written;
    if (auto replaced = platform::replace_file(target, text, options, &written); !replaced) {
        return std::unexpected(platform::os_error_text(replaced.error()));
    }
    usable_files().remember(target, written);
    return {};
}

}  // namespace kv::store
