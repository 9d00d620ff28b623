#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kv::release {

// <project>/assets/icon.png, which the iOS script turns into the app icons.
std::filesystem::path icon_path(const std::filesystem::path& project_dir);

// Decodes the logo as the format its file name's extension names (".png",
// ".jpg" or ".jpeg", any letter case; the content does not choose), drops any alpha channel
// without blending (a transparent pixel keeps its stored colour) and writes it
// as an 8-bit RGB PNG to icon_path(project_dir): a new file renamed over the
// old one, so a link planted there is replaced, not followed, and "assets"
// is entered only when it is a real folder. The folder is not created. The
// error is the decoder's or the system's text, or names the link. A blocking
// job.
std::expected<void, std::string> save_logo_as_icon(const std::filesystem::path& logo_path,
                                                   const std::filesystem::path& project_dir);

}  // namespace kv::release
