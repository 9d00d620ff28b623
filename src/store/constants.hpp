#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv::store {

inline constexpr std::string_view PROJECT_FILE_NAME = "korvalinth.json";
inline constexpr std::string_view BASE_LOCALE = "en-US";

inline constexpr std::string_view DEFAULT_PRIMARY_COLOR = "#3B82F6";
inline constexpr std::string_view DEFAULT_SECONDARY_COLOR = "#FFFFFF";

inline constexpr std::size_t IOS_TARGET_COUNT = 4;
inline constexpr std::size_t ANDROID_TARGET_COUNT = 2;
inline constexpr std::size_t DESKTOP_TARGET_COUNT = 3;

inline constexpr std::string_view SETTINGS_DIR_NAME = "korvalinth";
inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";
// The per-user key that protects the image-service key; never inside settings.json.
inline constexpr std::string_view SETTINGS_KEY_FILE_NAME = "settings.key";
inline constexpr std::string_view FAL_KEY_ENV = "FAL_KEY";

inline constexpr std::string_view DEFAULT_PHONE_STYLE = "modern smartphone";
inline constexpr std::uint32_t DEFAULT_INFERENCE_STEPS = 28;
inline constexpr std::string_view DEFAULT_IOS_SHORT_VERSION = "1.0";

// Caps on what the store reads, well above any real file: a larger file is
// unreadable, as a missing one is.
inline constexpr std::size_t MAX_PROJECT_FILE_BYTES = std::size_t{64} << 20;
inline constexpr std::size_t MAX_SETTINGS_FILE_BYTES = std::size_t{64} << 20;
inline constexpr std::size_t MAX_KEY_FILE_BYTES = std::size_t{1} << 20;
inline constexpr std::size_t MAX_DOTENV_BYTES = std::size_t{1} << 20;

inline constexpr std::string_view LOG_PREFIX = "[Korvalinth] \u26A0\uFE0F  ";

}  // namespace kv::store
