/*
 * Finds the user's home and config folder, the running program's path and folder, and the working
 * directory, each giving nullopt when it cannot be found rather than an empty path.
 */
#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace kv::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    // Unset and empty variables are treated alike.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_dir() {
    // Relative values of XDG_CONFIG_HOME are to be ignored.
    if (auto xdg = env_path("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) return xdg;
    if (auto home = home_dir()) return *home / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> home_dir() {
    if (auto home = env_path("HOME")) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the limit is indeterminate, so 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A lookup error, no entry or an empty home field all give nullopt.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    // /proc/self/exe is a Linux symlink to the running program; without /proc the error code gives
    // nullopt.
    auto target = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || target.empty()) return std::nullopt;
    return target;
}

std::optional<std::filesystem::path> program_dir() {
    auto exe = executable_path();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

std::optional<std::filesystem::path> current_dir() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return dir;
}

}  // namespace kv::platform
