/*
 * Works out where a chosen logo goes inside the project and copies it there. make_assets_folder is
 * meant to run first and creates the folder. copy_logo then opens the same folder without creating
 * it, compares the chosen file with any file already at the target, and writes through the opened
 * folder.
 */
#include "project_screen/logo_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/files.hpp"
#include "project_screen/constants.hpp"

namespace kv::project_screen {

namespace fs = std::filesystem;

std::optional<fs::path> logo_copy_target(const fs::path& project_dir, const fs::path& chosen) {
    fs::path name;
    // Keeps the last component that is neither empty nor the root: "/a/b/" gives "b", and "/"
    // gives nothing.
    for (const auto& part : chosen) {
        if (!part.empty() && part != "/") name = part;
    }
    // A path ending in "." or ".." names a folder, not a file of its own.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return project_dir / ASSETS_FOLDER / name;
}

void make_assets_folder(const fs::path& project_dir) {
    // A failure here shows when the copy opens the folder itself.
    [[maybe_unused]] const auto opened = platform::open_folder_below(project_dir, ASSETS_FOLDER, true);
}

std::expected<fs::path, std::string> copy_logo(const fs::path& chosen, const fs::path& project_dir) {
    const std::optional<fs::path> target = logo_copy_target(project_dir, chosen);
    if (!target) return std::unexpected("the chosen path names no file");
    if (platform::path_has_nul(chosen) || platform::path_has_nul(*target))
        return std::unexpected(platform::os_error_text(EINVAL));
    auto folder = platform::open_folder_below(project_dir, ASSETS_FOLDER, false);
    if (!folder) return std::unexpected(platform::folder_walk_error_text(folder.error()));
    const std::string name = target->filename().string();
    struct stat from {};
    // stat here and fstatat with flags 0 both follow symbolic links, so the check compares the
    // files finally reached.
    if (::stat(chosen.c_str(), &from) != 0) return std::unexpected(platform::os_error_text(errno));
    struct stat to {};
    // A target that does not exist yet fails fstatat and lets the copy go on.
    if (::fstatat(folder->fd(), name.c_str(), &to, 0) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
        return std::unexpected("the chosen file already is the project's copy");
    }
    auto bytes = platform::read_regular_file(chosen, LOGO_MAX_BYTES);
    if (!bytes) return std::unexpected(platform::os_error_text(bytes.error()));
    auto written = platform::replace_file_in(*folder, name, *bytes);
    if (!written) return std::unexpected(platform::os_error_text(written.error()));
    return *target;
}

}  // namespace kv::project_screen
