/*
 * Picks the image files to upload from the generated output entries. Entries are matched by plain
 * substrings of their labels (a display label, a locale, or the Android phone or feature label)
 * and kept only when something exists at their path. The App Store picks fall back to PNGs listed
 * from screenshots_dir/<locale> when the outputs give none. The Play picks first keep the Android
 * entries, then narrow them per language by the name of each file's parent folder, falling back to
 * files in no listed language's folder.
 */
#include "release/upload_files.hpp"

#include <algorithm>
#include <system_error>

#include "platform/files.hpp"
#include "platform/utf8.hpp"
#include "release/upload_constants.hpp"

namespace kv::release {
namespace {

// The metadata can be read (a link is followed). A path with a NUL would name
// another file, so it never exists.
bool exists_on_disk(const std::filesystem::path& path) {
    // An empty path never exists.
    if (path.empty() || platform::path_has_nul(path)) return false;
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

// Labels are matched as plain, case-sensitive substrings.
bool has_label(const store::OutputEntry& entry, std::string_view label) {
    // "Android Phone" matches a label "Android Phone 2", but not "android phone".
    return std::string_view(entry.label).find(label) != std::string_view::npos;
}

bool is_play_entry(const store::OutputEntry& entry) {
    return has_label(entry, PLAY_PHONE_LABEL) || has_label(entry, PLAY_FEATURE_LABEL);
}

}  // namespace

std::string display_file_name(const std::filesystem::path& path) {
    return platform::utf8_lossy(path.filename().native());
}

std::vector<std::filesystem::path> collect_app_store_upload_files(const std::vector<store::OutputEntry>& outputs,
                                                                  std::string_view display_label,
                                                                  std::string_view locale) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : outputs) {
        // Both substrings must appear, in any place, so a locale "en" also matches entries
        // labelled "en-US". The outputs' order is kept.
        if (has_label(entry, display_label) && has_label(entry, locale) && exists_on_disk(entry.path)) {
            files.push_back(entry.path);
        }
    }
    return files;
}

bool is_display_type_png(const std::filesystem::path& entry, std::string_view display_label) {
    const std::string name = entry.filename().native();
    // Names that are not valid UTF-8 are skipped. A match looks like "iPad Pro (12.9-inch) 1.png":
    // label first, ".png" last, case-sensitive.
    if (name.empty() || !platform::is_valid_utf8(name)) return false;
    return name.starts_with(display_label) && name.ends_with(".png");
}

std::vector<std::filesystem::path> list_fallback_screenshots(const std::filesystem::path& folder,
                                                             std::string_view display_label) {
    std::vector<std::filesystem::path> files;
    // A folder path holding a NUL lists nothing.
    if (platform::path_has_nul(folder)) return files;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // The first error ends the listing; a missing folder gives an empty list, while files found
    // before a later error are kept.
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (is_display_type_png(it->path(), display_label)) files.push_back(it->path());
    }
    return files;
}

std::vector<std::filesystem::path> select_app_store_files(const std::vector<store::OutputEntry>& outputs,
                                                          const std::filesystem::path& screenshots_dir,
                                                          std::string_view display_label, std::string_view locale) {
    auto files = collect_app_store_upload_files(outputs, display_label, locale);
    if (!files.empty()) return files;
    files = list_fallback_screenshots(screenshots_dir / std::string(locale), display_label);
    // Directory order is unspecified, so the fallback list is sorted to make the upload order
    // stable.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<store::OutputEntry> collect_play_upload_files(const std::vector<store::OutputEntry>& outputs) {
    std::vector<store::OutputEntry> kept;
    for (const auto& entry : outputs) {
        // Whole entries are kept, labels included, because select_play_files matches the type on
        // the label again.
        if (is_play_entry(entry) && exists_on_disk(entry.path)) kept.push_back(entry);
    }
    return kept;
}

namespace {

bool is_type_for_locale(std::string_view locale, const store::OutputEntry& entry, std::string_view type_label) {
    return has_label(entry, type_label) && is_in_locale_folder(locale, entry);
}

bool in_any_locale_folder(const store::OutputEntry& entry, const std::vector<std::string>& locales) {
    return std::any_of(locales.begin(), locales.end(),
                       [&](const std::string& locale) { return is_in_locale_folder(locale, entry); });
}

}  // namespace

bool is_in_locale_folder(std::string_view locale, const store::OutputEntry& entry) {
    // The parent folder's name must equal the locale exactly: ".../de-DE/shot.png" is in "de-DE"
    // but not in "de". An empty locale or a bare file name matches nothing.
    return !locale.empty() && entry.path.has_parent_path() && entry.path.parent_path().filename().native() == locale;
}

bool is_phone_screenshot_for_locale(std::string_view locale, const store::OutputEntry& entry) {
    return is_type_for_locale(locale, entry, PLAY_PHONE_LABEL);
}

bool is_feature_graphic_for_locale(std::string_view locale, const store::OutputEntry& entry) {
    return is_type_for_locale(locale, entry, PLAY_FEATURE_LABEL);
}

PlayLocaleFiles select_play_files(const std::vector<store::OutputEntry>& candidates, std::string_view locale,
                                  const std::vector<std::string>& locales) {
    PlayLocaleFiles files;
    for (const auto& entry : candidates) {
        if (is_phone_screenshot_for_locale(locale, entry)) files.phone.push_back(entry.path);
        // An entry whose label holds both type labels lands in both lists here.
        if (is_feature_graphic_for_locale(locale, entry)) files.feature.push_back(entry.path);
    }
    // Any file of either type in this locale's own folder means only those are used, even if the
    // other list stays empty.
    if (!files.phone.empty() || !files.feature.empty()) return files;
    for (const auto& entry : candidates) {
        // Files in some other listed language's folder belong to that language; only the rest are
        // shared by every language.
        if (in_any_locale_folder(entry, locales)) continue;
        // Phone is tested first, so in this fallback an entry carrying both labels counts only as
        // a phone screenshot.
        if (has_label(entry, PLAY_PHONE_LABEL)) {
            files.phone.push_back(entry.path);
        } else if (has_label(entry, PLAY_FEATURE_LABEL)) {
            files.feature.push_back(entry.path);
        }
    }
    return files;
}

}  // namespace kv::release
