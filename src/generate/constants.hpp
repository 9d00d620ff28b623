#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv::generate {

// Manual composition canvas and its layout.
inline constexpr std::uint32_t CANVAS_WIDTH = 1290;
inline constexpr std::uint32_t CANVAS_HEIGHT = 2796;
inline constexpr float TITLE_SCALE = 120.0f;
inline constexpr std::int32_t TITLE_TOP = 200;
inline constexpr float SUBTITLE_SCALE = 60.0f;
inline constexpr std::int32_t SUBTITLE_TOP = 350;
inline constexpr std::uint32_t SHOT_LEFT = 194;
inline constexpr std::uint32_t SHOT_TOP = 698;
inline constexpr std::uint32_t SHOT_WIDTH = 902;
inline constexpr std::uint32_t SHOT_HEIGHT = 1948;
// Luminance above this gives black text, otherwise white.
inline constexpr float DARK_TEXT_LUMINANCE = 128.0f;

// Screen-grey test of an AI frame pixel.
inline constexpr int GREY_MIN_SUM = 273;
inline constexpr int GREY_MAX_SUM = 509;
inline constexpr int GREY_MAX_CHANNEL_DIFF = 29;
// Share of grey samples that makes a row or column part of the screen.
inline constexpr double SCREEN_LINE_SHARE = 0.7;
inline constexpr std::uint32_t MIN_SCREEN_SIDE = 50;          // exclusive
inline constexpr std::uint64_t MIN_SCREEN_AREA_DIVISOR = 20;  // more than 1/20 of the frame
// Centred rectangle used when no screen area is found.
inline constexpr double FALLBACK_WIDTH_SHARE = 0.55;
inline constexpr double FALLBACK_HEIGHT_SHARE = 0.72;

// Android files go below this folder of the working folder.
inline constexpr const char* ANDROID_OUTPUT_FOLDER = "output";

// The 6.7-inch iPhone export doubles as the preview.
inline constexpr const char* PREVIEW_LABEL_MARK = "6.7";

// Source images are read whole up to this size: screenshots are far smaller,
// and the cap stops a device or a huge file from being read without end.
inline constexpr std::size_t MAX_SOURCE_IMAGE_BYTES = std::size_t{256} << 20;

// Decoding limits: frames come from the network, sources from anywhere on disk.
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 16384;
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 64ull * 1024 * 1024;

// The generation tasks.
inline constexpr std::uint32_t AI_FRAME_WIDTH = 1290;
inline constexpr std::uint32_t AI_FRAME_HEIGHT = 2796;
inline constexpr std::size_t THEME_HISTORY_LIMIT = 20;
// First background colour when the primary colour text does not parse: #3B82F6.
inline constexpr std::uint8_t FALLBACK_PRIMARY_RGB[3] = {59, 130, 246};
// The second background colour moves each channel this share of the way to 255.
inline constexpr float LIGHTEN_KEEP = 0.7f;
inline constexpr float LIGHTEN_ADD = 76.5f;
// Android files go below this folder of the project folder during generation.
inline constexpr std::string_view PROJECT_OUTPUT_FOLDER = "output";

inline constexpr std::string_view NO_IMAGES_PREFIX = "No images for locale(s): ";
inline constexpr std::string_view NO_IMAGES_SUFFIX = ". Add images in each language tab.";
inline constexpr std::string_view NO_THEME_MESSAGE = "Please enter a theme prompt for AI generation.";
inline constexpr std::string_view NO_KEY_MESSAGE = "No fal.ai API key set. Click the gear icon.";
inline constexpr std::string_view THREAD_PANIC_PREFIX = "Thread panic: ";

}  // namespace kv::generate
