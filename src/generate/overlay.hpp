#pragma once

#include <cstdint>

#include "generate/rgba_image.hpp"

namespace kv::generate {

// Source-over compositing of one pixel, in f32 on 0…1 channels, truncated.
void blend_source_over(std::uint8_t* bottom, const std::uint8_t* top);

// Composites `top` onto `bottom` with its top-left corner at (x, y); parts
// outside `bottom` are skipped.
void overlay(RgbaImage& bottom, const RgbaImage& top, std::int64_t x, std::int64_t y);

}  // namespace kv::generate
