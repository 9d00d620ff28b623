#pragma once

#include <cstdint>

#include "generate/lanczos.hpp"
#include "generate/rgba_image.hpp"

namespace kv::generate {

// Cover-scale-and-cut arithmetic for one target size.
struct CenterCropPlan {
    double scale = 0.0;
    std::uint32_t scaled_width = 0;
    std::uint32_t scaled_height = 0;
    PixelWindow window;  // in the scaled image
};

// The source must have at least one pixel.
CenterCropPlan center_crop_plan(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                                std::uint32_t height);

// Scales the image to cover width × height (Lanczos3) and cuts the centre.
// Only the pixels of the cut are computed.
RgbaImage resize_and_center_crop(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace kv::generate
