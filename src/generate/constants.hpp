#pragma once

#include <cstdint>

namespace kv::generate {

// Manual composition canvas and its layout.
inline constexpr std::uint32_t kCanvasWidth = 1290;
inline constexpr std::uint32_t kCanvasHeight = 2796;
inline constexpr float kTitleScale = 120.0f;
inline constexpr std::int32_t kTitleTop = 200;
inline constexpr float kSubtitleScale = 60.0f;
inline constexpr std::int32_t kSubtitleTop = 350;
inline constexpr std::uint32_t kShotLeft = 194;
inline constexpr std::uint32_t kShotTop = 698;
inline constexpr std::uint32_t kShotWidth = 902;
inline constexpr std::uint32_t kShotHeight = 1948;
// Luminance above this gives black text, otherwise white.
inline constexpr float kDarkTextLuminance = 128.0f;

// Screen-grey test of an AI frame pixel.
inline constexpr int kGreyMinSum = 273;
inline constexpr int kGreyMaxSum = 509;
inline constexpr int kGreyMaxChannelDiff = 29;
// Share of grey samples that makes a row or column part of the screen.
inline constexpr double kScreenLineShare = 0.7;
inline constexpr std::uint32_t kMinScreenSide = 50;  // exclusive
inline constexpr std::uint64_t kMinScreenAreaDivisor = 20;  // more than 1/20 of the frame
// Centred rectangle used when no screen area is found.
inline constexpr double kFallbackWidthShare = 0.55;
inline constexpr double kFallbackHeightShare = 0.72;

// Android files go below this folder of the working folder.
inline constexpr const char* kAndroidOutputFolder = "output";

// The 6.7-inch iPhone export doubles as the preview.
inline constexpr const char* kPreviewLabelMark = "6.7";

// Decoding limits: frames come from the network, sources from anywhere on disk.
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 64ull * 1024 * 1024;

}  // namespace kv::generate
