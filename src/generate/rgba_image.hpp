#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/compute.hpp"

namespace kv::generate {

// One colour, channels in the order R, G, B, A.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Pixel storage: zeroed without a clearing pass, huge pages when large.
using PixelBytes = std::vector<std::uint8_t, platform::ZeroedAllocator<std::uint8_t>>;

// 8-bit RGBA pixels, rows top to bottom, no padding; a new image is all zero.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBytes pixels;

    RgbaImage() = default;
    RgbaImage(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h * 4) {}

    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return pixels.data() + (std::size_t{y} * width + x) * 4; }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + (std::size_t{y} * width + x) * 4;
    }
    Rgba pixel(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = at(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    void set_pixel(std::uint32_t x, std::uint32_t y, Rgba c) {
        std::uint8_t* p = at(x, y);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
};

}  // namespace kv::generate
