#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "generate/compose_result.hpp"
#include "generate/constants.hpp"
#include "generate/rgba_image.hpp"

namespace kv::generate {

struct AiCompositeJob {
    std::vector<std::uint8_t> frame_bytes;  // as downloaded from the image service
    std::string locale;
    RgbaImage source;  // the source screenshot, already decoded
    std::filesystem::path screenshots_dir;
    // Android files go to <android_dir>/<locale>; generation passes <project>/output.
    std::filesystem::path android_dir = ANDROID_OUTPUT_FOLDER;
    // No folder below it is entered through a symbolic link; empty: the working folder.
    std::filesystem::path project_dir;
    std::vector<bool> ios_flags;
    std::vector<bool> android_flags;
    std::size_t index = 1;  // 1-based within the language
    std::size_t count = 1;
};

// Blocking: pastes the source into the frame's grey screen and writes every
// enabled size.
ComposeResult composite_ai_frame(const AiCompositeJob& job);

}  // namespace kv::generate
