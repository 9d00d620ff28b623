#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kv::generate {

// One store size. `key` names Android files, `label` iOS files and all entry labels.
struct ExportTarget {
    std::string_view key;
    std::string_view label;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The project's flag lists follow the order of these rows.
inline constexpr std::array<ExportTarget, 4> IOS_EXPORT_TARGETS{{
    {"ios_iphone_69", "iPhone 6.9\" Display", 1320, 2868},
    {"ios_iphone_67", "iPhone 6.7\" Display", 1290, 2796},
    {"ios_iphone_65", "iPhone 6.5\" Display", 1242, 2688},
    {"ios_ipad_129", "iPad Pro (12.9-inch)", 2048, 2732},
}};

inline constexpr std::array<ExportTarget, 2> ANDROID_EXPORT_TARGETS{{
    {"android_phone", "Android Phone", 1080, 2340},
    {"android_feature", "Android Feature", 1024, 500},
}};

// Shown by the project screen only; never exported.
inline constexpr std::array<ExportTarget, 3> DESKTOP_EXPORT_TARGETS{{
    {"desktop_mac", "macOS (1280\u00D7800)", 1280, 800},
    {"desktop_win", "Windows (1280\u00D7720)", 1280, 720},
    {"desktop_wide", "Widescreen (1920\u00D71080)", 1920, 1080},
}};

// A row is enabled unless its flag exists and is false: a short list enables
// the rows past its end.
inline bool target_enabled(const std::vector<bool>& flags, std::size_t row) {
    return row >= flags.size() || flags[row];
}

}  // namespace kv::generate
