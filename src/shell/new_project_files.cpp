#include "shell/new_project_files.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "platform/files.hpp"
#include "platform/utf8.hpp"
#include "shell/project_templates.hpp"
#include "store/constants.hpp"

namespace kv::shell {

namespace fs = std::filesystem;

namespace {

// Something is there, a dangling link included.
bool something_at(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

bool is_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

std::string shown(const fs::path& path) { return platform::utf8_lossy(path.string()); }

// For the files a project does without: a failure is not reported.
bool write_optional_file(const fs::path& path, std::string_view text) {
    return platform::replace_file(path, text).has_value();
}

}  // namespace

std::optional<std::string> project_folder_refusal(const fs::path& parent, const fs::path& project_dir) {
    // The folders this creation goes through below the chosen one, then its own two.
    std::vector<fs::path> folders;
    fs::path walk = parent;
    for (const auto& part : project_dir.lexically_relative(parent)) {
        if (part.empty() || part == ".") continue;
        walk /= part;
        folders.push_back(walk);
    }
    folders.push_back(project_dir / "src");
    folders.push_back(project_dir / "assets");
    for (const auto& folder : folders) {
        if (is_link(folder))
            return fmt::format("{} is a symbolic link \u2014 choose another folder or slug.", shown(folder));
    }
    bool taken = something_at(project_dir / store::PROJECT_FILE_NAME);
    for (std::string_view name : GENERATED_FILE_NAMES) taken = taken || something_at(project_dir / name);
    if (taken)
        return fmt::format("{} already holds a project \u2014 choose another folder or slug.", shown(project_dir));
    return std::nullopt;
}

std::string main_rs_write_error(std::string_view error_text) {
    return fmt::format("Cannot write src/main.rs: {}", error_text);
}

std::expected<void, std::string> create_project_files(const fs::path& project_dir, std::string_view name,
                                                      std::string_view slug, std::string_view bundle_id,
                                                      store::PlatformType platform) {
    // Cut short at the NUL, the path would name another folder.
    if (platform::path_has_nul(project_dir))
        return std::unexpected(fmt::format("Cannot create src/: {}", platform::os_error_text(EINVAL)));
    {
        std::error_code ec;
        fs::create_directories(project_dir, ec);
        if (ec) return std::unexpected(fmt::format("Cannot create src/: {}", platform::os_error_text(ec.value())));
    }
    // Entered without following a link, which could lead the files elsewhere.
    platform::OpenFolder src;
    for (std::string_view folder : {"src", "assets"}) {
        auto opened = platform::open_folder_below(project_dir, folder, true);
        if (!opened) {
            return std::unexpected(
                fmt::format("Cannot create {}/: {}", folder, platform::folder_walk_error_text(opened.error())));
        }
        if (folder == "src") src = std::move(*opened);
    }
    // Written through a fresh file renamed into place: a link planted under
    // one of these names is replaced, never followed.
    if (auto r = platform::replace_file(project_dir / "Cargo.toml", cargo_toml(slug, platform)); !r)
        return std::unexpected(fmt::format("Cannot write Cargo.toml: {}", platform::os_error_text(r.error())));
    if (auto r = platform::replace_file(project_dir / "Dioxus.toml", dioxus_toml(name, slug, bundle_id, platform)); !r)
        return std::unexpected(fmt::format("Cannot write Dioxus.toml: {}", platform::os_error_text(r.error())));
    if (auto r = platform::replace_file_in(src, "main.rs", main_rs(name)); !r)
        return std::unexpected(main_rs_write_error(platform::os_error_text(r.error())));

    // Someone's own .gitignore (even a dangling link) stays as it is.
    if (!something_at(project_dir / ".gitignore")) write_optional_file(project_dir / ".gitignore", PROJECT_GITIGNORE);
    if (store::platform_includes_ios(platform)) {
        write_optional_file(project_dir / "Entitlements.plist", entitlements_plist(bundle_id));
        write_optional_file(project_dir / "build_number.txt", BUILD_NUMBER_TXT);
    }
    return {};
}

}  // namespace kv::shell
