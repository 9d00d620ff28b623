#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/constants.hpp"

namespace kv::store {

// Member defaults are the values a file may leave out; see default_settings()
// for the record used without a usable file.
struct Settings {
    std::string fal_key;  // plain in memory; protected in the file
    std::string phone_style{DEFAULT_PHONE_STYLE};
    std::uint32_t inference_steps = DEFAULT_INFERENCE_STEPS;
    std::vector<std::filesystem::path> recent_projects;  // newest first
    std::string apple_identity;
    std::string provisioning_profile;
    std::string ios_short_version{DEFAULT_IOS_SHORT_VERSION};

    friend bool operator==(const Settings&, const Settings&) = default;
};

// Defaults without a usable file: fal_key from FAL_KEY when set and valid UTF-8.
Settings default_settings();

// <roaming>/korvalinth/settings.json, "./korvalinth/settings.json" without a
// roaming folder. Creates the korvalinth folder on every call, ignoring errors.
std::filesystem::path settings_path();

// The file holding the per-user key for fal_key, beside the settings file.
std::filesystem::path settings_key_path(const std::filesystem::path& settings_file);

Settings load_settings();
void save_settings(const Settings& settings);

// The same with an explicit settings file (tests, and the two above).
Settings load_settings_from(const std::filesystem::path& settings_file);
// Returns false when nothing was written; callers of save_settings ignore it.
bool save_settings_to(const std::filesystem::path& settings_file, const Settings& settings);

// The settings text with `stored_fal_key` in place of the key (already protected
// by the caller). Recent projects whose path is not valid UTF-8 are left out.
std::string serialize_settings(const Settings& settings, std::string_view stored_fal_key);

// The reader; `fal_key` holds the stored value as it is in the file.
std::expected<Settings, std::string> deserialize_settings(std::string_view text);

}  // namespace kv::store
