#pragma once

// The generated inputs of the screenshot benchmarks: a 1290 × 2796 app screen
// and a themed AI frame of the same size with a grey screen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "generate/rgba_image.hpp"

namespace kv::bench {

using generate::Rgba;
using generate::RgbaImage;

// Something like an app screen: bars, cards, lines of "text", a photo. Other
// variants move the photo's waves and draw other noise.
inline RgbaImage generated_screenshot(unsigned variant = 0) {
    RgbaImage img(1290, 2796);
    std::mt19937 rng(7 + variant);
    const double phase = variant * 0.7;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
            Rgba c{246, 247, 250, 255};
            if (y < 140) {
                c = {20, 24, 32, 255};
            } else if (y < 520) {
                c = {static_cast<std::uint8_t>(40 + x / 8), static_cast<std::uint8_t>(90 + y / 6), 220, 255};
            } else if (y > 1500 && y < 2200 && x > 60 && x < 1230) {
                // Smooth photo-like area with fine noise.
                const double v =
                    0.5 + 0.25 * std::sin(x / 37.0 + phase) * std::cos(y / 53.0) + 0.25 * std::sin((x + y) / 91.0);
                const auto n = static_cast<int>(rng() % 9) - 4;
                c = {static_cast<std::uint8_t>(std::clamp(v * 200 + n, 0.0, 255.0)),
                     static_cast<std::uint8_t>(std::clamp(v * 150 + 40 + n, 0.0, 255.0)),
                     static_cast<std::uint8_t>(std::clamp(255 - v * 180 + n, 0.0, 255.0)), 255};
            } else if ((y - 560) % 180 < 150 && x > 60 && x < 1230 && y < 1480) {
                c = {255, 255, 255, 255};  // card
                const bool text_line = (y - 560) % 180 > 30 && (y - 560) % 180 < 60 && x > 100 && x < 900;
                if (text_line && (rng() % 3 == 0)) c = {30, 30, 40, 255};
            } else if (y > 2600) {
                c = {255, 255, 255, 255};
                if (x % 258 > 100 && x % 258 < 160 && y > 2650 && y < 2710) c = {120, 120, 130, 255};
            }
            img.set_pixel(x, y, c);
        }
    }
    return img;
}

// A themed frame: gradient backdrop, dark device body, grey screen.
inline RgbaImage generated_frame() {
    RgbaImage img(1290, 2796);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
            Rgba c{static_cast<std::uint8_t>(255 - y / 14), static_cast<std::uint8_t>(120 + x / 12), 90, 255};
            const bool body = x >= 240 && x < 1050 && y >= 300 && y < 2500;
            const bool screen = x >= 270 && x < 1020 && y >= 340 && y < 2460;
            if (body) c = {28, 28, 34, 255};
            if (screen) c = {128, 128, 128, 255};
            img.set_pixel(x, y, c);
        }
    }
    return img;
}

}  // namespace kv::bench
