#pragma once

// The fixed tables and limits of the two store uploads.

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

#include "generate/export_targets.hpp"

namespace kv::release {

inline constexpr std::string_view ASC_KEY_ID_ENV = "APP_STORE_CONNECT_API_KEY_KEY_ID";
inline constexpr std::string_view ASC_ISSUER_ID_ENV = "APP_STORE_CONNECT_API_KEY_ISSUER_ID";
inline constexpr std::string_view ASC_KEY_FILEPATH_ENV = "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH";
inline constexpr std::string_view PLAY_JSON_KEY_ENV = "GOOGLE_PLAY_JSON_KEY";
inline constexpr std::string_view ANDROID_PACKAGE_NAME_ENV = "ANDROID_PACKAGE_NAME";

// The version created when the settings leave the iOS short version empty.
inline constexpr std::string_view DEFAULT_ASC_VERSION = "1.0";
// The locale walked when the project lists none.
inline constexpr std::string_view DEFAULT_ASC_LOCALE = "en-US";

// A listed version in one of these states is the one to work on.
inline constexpr std::array<std::string_view, 8> EDITABLE_VERSION_STATES{
    "PREPARE_FOR_SUBMISSION", "DEVELOPER_REJECTED", "REJECTED",  "METADATA_REJECTED",
    "WAITING_FOR_REVIEW",     "INVALID_BINARY",     "IN_REVIEW", "READY_FOR_REVIEW",
};

struct AscDisplayType {
    std::string_view label;  // the iOS export label, so also what output labels and file names hold
    std::string_view screenshot_display_type;
};

inline constexpr std::array<AscDisplayType, 4> ASC_DISPLAY_TYPES{{
    {"iPhone 6.9\" Display", "APP_IPHONE_69"},
    {"iPhone 6.7\" Display", "APP_IPHONE_67"},
    {"iPhone 6.5\" Display", "APP_IPHONE_65"},
    {"iPad Pro (12.9-inch)", "APP_IPAD_PRO_3GEN_129"},
}};

static_assert([] {
    for (std::size_t i = 0; i < ASC_DISPLAY_TYPES.size(); ++i) {
        if (ASC_DISPLAY_TYPES[i].label != generate::IOS_EXPORT_TARGETS[i].label) return false;
    }
    return true;
}());

inline constexpr std::string_view PLAY_PHONE_LABEL = "Android Phone";
inline constexpr std::string_view PLAY_FEATURE_LABEL = "Android Feature";

struct PlayImageType {
    std::string_view api_value;
    std::string_view label;  // what the entries of this type carry in their label
};

inline constexpr std::array<PlayImageType, 2> PLAY_IMAGE_TYPES{{
    {"PHONE_SCREENSHOTS", PLAY_PHONE_LABEL},
    {"FEATURE_GRAPHIC", PLAY_FEATURE_LABEL},
}};

// An App Store Connect token lives 20 minutes; one this close to its end is
// signed again before the next request, so a long upload never fails halfway.
inline constexpr std::chrono::seconds ASC_TOKEN_RENEW_MARGIN{120};

// Files come from project folders we do not control: whole files are held in
// memory, so their size is capped.
inline constexpr std::size_t MAX_KEY_FILE_BYTES = std::size_t{1} << 20;
inline constexpr std::size_t MAX_UPLOAD_FILE_BYTES = std::size_t{256} << 20;

}  // namespace kv::release
