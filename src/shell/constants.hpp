#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv::shell {

inline constexpr std::string_view WINDOW_TITLE = "Korvalinth";
inline constexpr double WINDOW_WIDTH = 1020.0;
inline constexpr double WINDOW_HEIGHT = 860.0;

inline constexpr std::size_t MAX_RECENT_PROJECTS = 8;

inline constexpr std::string_view LOG_FILTER_ENV = "SPDLOG_LEVEL";
inline constexpr std::string_view NO_COLOR_ENV = "NO_COLOR";
inline constexpr std::string_view LOG_TARGET = "korvalinth";

inline constexpr std::string_view LOCAL_IMAGE_SCHEME_NAME = "localimg";

// ---- project picker and new projects

inline constexpr std::string_view CHOOSE_PARENT_DIALOG_TITLE = "Choose parent folder for new project";
inline constexpr std::string_view OPEN_EXISTING_DIALOG_TITLE = "Open existing project folder";

inline constexpr std::string_view BUNDLE_ID_PREFIX = "com.quendary.";
inline constexpr std::string_view FALLBACK_BUNDLE_ID = "com.company.app";

inline constexpr std::string_view NAME_REQUIRED_MESSAGE = "App Name is required.";
inline constexpr std::string_view SLUG_MISSING_MESSAGE = "Could not derive a slug \u2014 please fill in Project Slug.";
inline constexpr std::string_view NO_PARENT_MESSAGE = "Please choose a parent folder.";
// The slug is joined to the chosen folder; these would leave it.
inline constexpr std::string_view SLUG_OUTSIDE_MESSAGE =
    "Project Slug must name a folder inside the chosen location: it cannot start with \"/\" or contain \"..\".";
inline constexpr std::string_view SLUG_NUL_MESSAGE = "Project Slug cannot contain a NUL character.";

// ---- settings popup

// fal's public web domain, shown with the image-service key.
inline constexpr std::string_view IMAGE_SERVICE_DOMAIN = "fal.ai";
inline constexpr std::uint32_t MIN_INFERENCE_STEPS = 10;
inline constexpr std::uint32_t MAX_INFERENCE_STEPS = 50;
inline constexpr std::string_view PROFILE_DIALOG_TITLE = "Select Provisioning Profile";
inline constexpr std::string_view PROFILE_FILTER_NAME = "Provisioning Profile";

// ---- signing identities and provisioning profiles

inline constexpr std::string_view SECURITY_PROGRAM = "security";
// A keychain tool that never ends must not keep the list from arriving.
inline constexpr std::chrono::milliseconds SIGNING_IDENTITY_TIMEOUT{20000};
inline constexpr std::string_view PROFILES_SUBFOLDER = "Library/MobileDevice/Provisioning Profiles";
inline constexpr std::string_view PROFILE_EXTENSION = "mobileprovision";
// Real profiles are tens of kilobytes; anything far larger is not one.
inline constexpr std::size_t MAX_PROFILE_FILE_BYTES = std::size_t{8} << 20;

}  // namespace kv::shell
