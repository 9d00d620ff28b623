#pragma once

// Which saved files each upload sends: pure rules over the saved outputs and
// the fallback folder, each file's existence read from the disk.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/project_state.hpp"

namespace kv::release {

// The path's file name as text, bad sequences as U+FFFD; empty without one.
std::string display_file_name(const std::filesystem::path& path);

// App Store Connect: the paths of the entries whose label holds both the
// display label and the locale (plain substrings, case-sensitive) and whose
// file exists, in list order.
std::vector<std::filesystem::path> collect_app_store_upload_files(const std::vector<store::OutputEntry>& outputs,
                                                                  std::string_view display_label,
                                                                  std::string_view locale);

// Kept: a file name that is valid UTF-8, starts with the display label and
// ends with ".png" (so not ".PNG").
bool is_display_type_png(const std::filesystem::path& entry, std::string_view display_label);

// The folder's entries kept by is_display_type_png, in directory order;
// nothing for a folder that is missing or cannot be listed.
std::vector<std::filesystem::path> list_fallback_screenshots(const std::filesystem::path& folder,
                                                             std::string_view display_label);

// The files of one locale and display type: the saved outputs, or only when
// none of them is left, the fallback folder <screenshots_dir>/<locale> sorted
// by path.
std::vector<std::filesystem::path> select_app_store_files(const std::vector<store::OutputEntry>& outputs,
                                                          const std::filesystem::path& screenshots_dir,
                                                          std::string_view display_label, std::string_view locale);

// Google Play: the entries labelled "Android Phone" or "Android Feature" whose
// path exists (a folder too), in order, duplicates kept.
std::vector<store::OutputEntry> collect_play_upload_files(const std::vector<store::OutputEntry>& outputs);

// An entry belongs to a language when the folder it is in is named exactly as
// the language code: the folder the export writes. Matching anywhere in the
// path took "hi" in "/srv/philharmonic", "ur" in "/usr" and "id" in every
// "android" name.
bool is_in_locale_folder(std::string_view locale, const store::OutputEntry& entry);
bool is_phone_screenshot_for_locale(std::string_view locale, const store::OutputEntry& entry);
bool is_feature_graphic_for_locale(std::string_view locale, const store::OutputEntry& entry);

// The phone and feature lists of one language: the entries in its folder;
// only when neither list gets any, by label alone every candidate that is not
// in another listed language's folder.
struct PlayLocaleFiles {
    std::vector<std::filesystem::path> phone;
    std::vector<std::filesystem::path> feature;
};
PlayLocaleFiles select_play_files(const std::vector<store::OutputEntry>& candidates, std::string_view locale,
                                  const std::vector<std::string>& locales);

}  // namespace kv::release
