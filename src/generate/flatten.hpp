#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "generate/rgba_image.hpp"

namespace kv::generate {

// One channel of a pixel flattened onto white, in f32 and in this order:
// a = A/255, t = (1−a)·255, v = c·a + t, clamped to 0…255, truncated.
std::uint8_t flatten_channel(std::uint8_t c, std::uint8_t alpha);

// Converts `pixels` RGBA pixels to RGB flattened onto white.
void flatten_rgba_to_rgb(const std::uint8_t* rgba, std::size_t pixels, std::uint8_t* rgb);

// The whole image as RGB bytes, alpha dropped.
std::vector<std::uint8_t> flatten_onto_white(const RgbaImage& image);

}  // namespace kv::generate
