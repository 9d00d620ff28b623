#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::store {

// A caption of one source screenshot; stored as ["title", "subtitle"].
struct ScreenshotText {
    std::string title;
    std::string subtitle;
    friend bool operator==(const ScreenshotText&, const ScreenshotText&) = default;
};

// One image written by a generation run; stored as ["label", "path"].
struct OutputEntry {
    std::string label;
    std::filesystem::path path;
    friend bool operator==(const OutputEntry&, const OutputEntry&) = default;
};

// The numbering is relied on: bit 0 set means iOS is included, >= 2 means Android is.
enum class PlatformType : std::uint8_t {
    Desktop = 0,
    Ios = 1,
    Android = 2,
    IosAndroid = 3,
};

inline constexpr std::array<PlatformType, 4> ALL_PLATFORM_TYPES = {PlatformType::Desktop, PlatformType::Ios,
                                                                   PlatformType::Android, PlatformType::IosAndroid};

// Indexed by the enum's number.
inline constexpr std::array<std::string_view, 4> PLATFORM_TYPE_FILE_STRINGS = {"desktop", "ios", "android",
                                                                               "ios_android"};
inline constexpr std::array<std::string_view, 4> PLATFORM_TYPE_LABELS = {"Desktop", "iOS", "Android", "iOS + Android"};

std::string_view platform_type_file_string(PlatformType type);
std::string_view platform_type_label(PlatformType type);
std::optional<PlatformType> platform_type_from_file_string(std::string_view text);
bool platform_includes_ios(PlatformType type);
bool platform_includes_android(PlatformType type);

using LocaleSources = std::map<std::string, std::vector<std::filesystem::path>>;
using LocaleTexts = std::map<std::string, std::vector<ScreenshotText>>;

// Member order is the order of the file's members and of the array form.
struct ProjectState {
    std::vector<std::filesystem::path> source_paths;  // legacy, migrated into locale_sources
    LocaleSources locale_sources;
    std::vector<ScreenshotText> manual_texts;  // legacy, copied into locale_texts
    LocaleTexts locale_texts;
    std::string primary_color;
    std::string secondary_color;
    std::string theme_prompt;
    std::vector<std::string> theme_history;
    std::string locale;
    std::vector<std::string> locales;
    std::vector<std::string> generated_urls;
    std::vector<OutputEntry> output_paths;
    std::optional<std::filesystem::path> logo_path;
    std::string app_name;
    std::string project_slug;
    std::string bundle_id;  // legacy: read, never written
    std::string ios_bundle_id;
    std::string android_bundle_id;
    PlatformType platform_type = PlatformType::IosAndroid;
    bool export_ios = true;
    bool export_android = true;
    std::vector<bool> ios_targets;
    std::vector<bool> android_targets;
    std::vector<bool> desktop_targets;

    friend bool operator==(const ProjectState&, const ProjectState&) = default;
};

// Values the reader takes for absent members.
std::string default_locale();
std::vector<std::string> default_locales();
std::vector<bool> default_ios_targets();
std::vector<bool> default_android_targets();
std::vector<bool> default_desktop_targets();

// The record of a new project (differs from an empty file only in the two colours).
ProjectState default_project_state();

}  // namespace kv::store
