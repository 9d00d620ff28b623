#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "generate/compose_result.hpp"
#include "generate/constants.hpp"
#include "generate/rgba_image.hpp"

namespace kv::generate {

struct ManualComposeJob {
    std::filesystem::path source_path;
    std::string title;     // drawn at scale 120; may be empty
    std::string subtitle;  // drawn at scale 60; may be empty
    std::string locale;
    std::filesystem::path screenshots_dir;
    // Android files go to <android_dir>/<locale>; generation passes <project>/output.
    std::filesystem::path android_dir = ANDROID_OUTPUT_FOLDER;
    // No folder below it is entered through a symbolic link; empty: the working folder.
    std::filesystem::path project_dir;
    std::vector<bool> ios_flags;
    std::vector<bool> android_flags;
    std::size_t index = 1;  // 1-based within the language
    std::size_t count = 1;
    Rgba background;
};

// Black on light backgrounds (luminance above 128), white otherwise.
Rgba caption_colour(Rgba background);

// The 1290 × 2796 canvas with captions and the screenshot, before export.
// The error is the job's failure message.
std::expected<RgbaImage, std::string> compose_manual_canvas(const ManualComposeJob& job);

// Blocking: reads the source, composes it and writes every enabled size.
ComposeResult compose_manual_screenshot(const ManualComposeJob& job);

}  // namespace kv::generate
