#pragma once

#include <cstdint>
#include <optional>

#include "generate/rgba_image.hpp"

namespace kv::generate {

// The screen area of a frame, origin top-left.
struct ScreenRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Neutral or slightly tinted mid grey; alpha is not looked at.
bool is_screen_grey(Rgba pixel);

// The flat grey screen area of a generated frame, or nothing when none of
// more than 50 × 50 pixels and 5 % of the frame is found.
std::optional<ScreenRect> find_grey_screen_rect(const RgbaImage& frame);

// Centred 55 % × 72 % rectangle used when no screen area is found.
ScreenRect fallback_screen_rect(std::uint32_t frame_width, std::uint32_t frame_height);

// Stretches the source to the rectangle and composites it onto the frame
// where the frame is screen grey; everything else the frame draws stays in
// front. An empty rectangle changes nothing.
void paste_into_screen_rect(RgbaImage& frame, const RgbaImage& source, const ScreenRect& rect);

// Stretches the source to the rectangle and composites it over all of it:
// for the fallback rectangle, whose pixels need not be grey at all.
void paste_over_rect(RgbaImage& frame, const RgbaImage& source, const ScreenRect& rect);

}  // namespace kv::generate
