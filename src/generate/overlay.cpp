#include "generate/overlay.hpp"

#include <algorithm>
#include <cstring>

namespace kv::generate {

void blend_source_over(std::uint8_t* bottom, const std::uint8_t* top) {
    if (top[3] == 0) return;
    if (top[3] == 255) {
        std::memcpy(bottom, top, 4);
        return;
    }
    constexpr float CHANNEL_MAX = 255.0f;
    const float bg_a = static_cast<float>(bottom[3]) / CHANNEL_MAX;
    const float fg_a = static_cast<float>(top[3]) / CHANNEL_MAX;
    const float alpha = bg_a + fg_a - bg_a * fg_a;
    if (alpha == 0.0f) return;
    for (int c = 0; c < 3; ++c) {
        const float bg = static_cast<float>(bottom[c]) / CHANNEL_MAX;
        const float fg = static_cast<float>(top[c]) / CHANNEL_MAX;
        const float out = (fg * fg_a + bg * bg_a * (1.0f - fg_a)) / alpha;
        bottom[c] = static_cast<std::uint8_t>(std::clamp(CHANNEL_MAX * out, 0.0f, 255.0f));
    }
    bottom[3] = static_cast<std::uint8_t>(std::clamp(CHANNEL_MAX * alpha, 0.0f, 255.0f));
}

void overlay(RgbaImage& bottom, const RgbaImage& top, std::int64_t x, std::int64_t y) {
    const std::int64_t x_begin = std::max<std::int64_t>(0, x);
    const std::int64_t y_begin = std::max<std::int64_t>(0, y);
    const std::int64_t x_end = std::min<std::int64_t>(bottom.width, x + std::int64_t{top.width});
    const std::int64_t y_end = std::min<std::int64_t>(bottom.height, y + std::int64_t{top.height});
    for (std::int64_t by = y_begin; by < y_end; ++by) {
        for (std::int64_t bx = x_begin; bx < x_end; ++bx) {
            blend_source_over(bottom.at(static_cast<std::uint32_t>(bx), static_cast<std::uint32_t>(by)),
                              top.at(static_cast<std::uint32_t>(bx - x), static_cast<std::uint32_t>(by - y)));
        }
    }
}

}  // namespace kv::generate
