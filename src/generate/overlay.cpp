/*
 * Alpha-composites RGBA pixels onto a bottom image. blend_source_over applies the "over" rule to
 * one pixel in float. overlay_rows clips a block of top rows to the bottom image and blends each
 * pixel; it can be limited to pixels that are screen grey. ResizedOverlay wraps a resizer and
 * keeps only the strips of the resized image that land inside the bottom image. run_strip resizes
 * one strip into per-thread scratch and blends it in, and overlay_resized runs every strip in
 * parallel.
 */
#include "generate/overlay.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "generate/screen_rect.hpp"
#include "platform/compute.hpp"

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
    // Combined coverage is bg_a + fg_a·(1 − bg_a). For example, an opaque background under a
    // half-transparent top gives alpha 1, and each channel becomes half the top plus half the
    // bottom.
    const float alpha = bg_a + fg_a - bg_a * fg_a;
    if (alpha == 0.0f) return;
    for (int c = 0; c < 3; ++c) {
        const float bg = static_cast<float>(bottom[c]) / CHANNEL_MAX;
        const float fg = static_cast<float>(top[c]) / CHANNEL_MAX;
        const float out = (fg * fg_a + bg * bg_a * (1.0f - fg_a)) / alpha;
        // The cast truncates, so a value of 127.9 is stored as 127.
        bottom[c] = static_cast<std::uint8_t>(std::clamp(CHANNEL_MAX * out, 0.0f, 255.0f));
    }
    bottom[3] = static_cast<std::uint8_t>(std::clamp(CHANNEL_MAX * alpha, 0.0f, 255.0f));
}

void overlay_rows(RgbaImage& bottom, const std::uint8_t* top, std::uint32_t width, std::uint32_t rows, std::int64_t x,
                  std::int64_t y, bool only_grey) {
    // The clipping uses 64-bit arithmetic, so a negative x or y, or a large x plus width, cannot
    // wrap. For example, x = −10 and width 100 on a bottom 50 wide covers columns 0 to 49, read
    // from top columns 10 to 59.
    const std::int64_t x_begin = std::max<std::int64_t>(0, x);
    const std::int64_t y_begin = std::max<std::int64_t>(0, y);
    const std::int64_t x_end = std::min<std::int64_t>(bottom.width, x + std::int64_t{width});
    const std::int64_t y_end = std::min<std::int64_t>(bottom.height, y + std::int64_t{rows});
    for (std::int64_t by = y_begin; by < y_end; ++by) {
        const std::uint8_t* top_row = top + static_cast<std::size_t>(by - y) * width * 4;
        for (std::int64_t bx = x_begin; bx < x_end; ++bx) {
            std::uint8_t* p = bottom.at(static_cast<std::uint32_t>(bx), static_cast<std::uint32_t>(by));
            // The grey test looks at the bottom pixel before the blend, so only grey areas of the
            // bottom image take the top.
            if (only_grey && !is_screen_grey({p[0], p[1], p[2], p[3]})) continue;
            blend_source_over(p, top_row + static_cast<std::size_t>(bx - x) * 4);
        }
    }
}

void overlay(RgbaImage& bottom, const RgbaImage& top, std::int64_t x, std::int64_t y) {
    overlay_rows(bottom, top.pixels.data(), top.width, top.height, x, y);
}

ResizedOverlay::ResizedOverlay(RgbaImage& bottom, const RgbaImage& source, std::uint32_t width, std::uint32_t height,
                               std::int64_t x, std::int64_t y, bool only_grey)
    : bottom_(bottom),
      resize_(source, width, height, {0, 0, width, height}),
      width_(width),
      height_(height),
      x_(x),
      y_(y),
      only_grey_(only_grey) {
    // Strips wholly above or below `bottom` would be thrown away.
    const std::int64_t first = std::max<std::int64_t>(0, -y);
    // These are the resized rows that fall inside the bottom image. For example, height 100, y =
    // −30 and a bottom 50 rows tall give rows 30 to 79. The strip range rounds first down and last
    // up, so partly visible strips are kept, and overlay_rows clips their edges.
    const std::int64_t last = std::min<std::int64_t>(height, std::int64_t{bottom.height} - y);
    if (width == 0 || first >= last) return;
    strip_begin_ = static_cast<std::uint32_t>(first) / RESIZE_STRIP_ROWS;
    strip_end_ = (static_cast<std::uint32_t>(last) + RESIZE_STRIP_ROWS - 1) / RESIZE_STRIP_ROWS;
}

std::uint32_t ResizedOverlay::strip_rows_end(std::size_t s) const {
    // s counts from strip_begin_, not from the top of the resized image, and the last strip is cut
    // off at height_.
    const auto begin = static_cast<std::uint32_t>(strip_begin_ + s) * RESIZE_STRIP_ROWS;
    return std::min(height_, begin + RESIZE_STRIP_ROWS);
}

std::uint32_t ResizedOverlay::source_rows_needed(std::size_t s) const {
    // This is how many source rows must already be decoded before this strip can be resized.
    return resize_.source_rows_needed(strip_rows_end(s));
}

void ResizedOverlay::run_strip(std::size_t s) const {
    // Each thread keeps its scratch buffer between strips and only resizes it for each strip, so
    // no strip shares a buffer with another thread.
    thread_local std::vector<std::uint8_t, platform::ScratchAllocator<std::uint8_t>> rows;
    const auto begin = static_cast<std::uint32_t>(strip_begin_ + s) * RESIZE_STRIP_ROWS;
    const std::uint32_t end = strip_rows_end(s);
    rows.resize(std::size_t{width_} * (end - begin) * 4);
    resize_.run_rows(begin, end, rows.data());
    overlay_rows(bottom_, rows.data(), width_, end - begin, x_, y_ + begin, only_grey_);
}

void overlay_resized(RgbaImage& bottom, const RgbaImage& source, std::uint32_t width, std::uint32_t height,
                     std::int64_t x, std::int64_t y, bool only_grey) {
    // A zero height returns before the resizer is built.
    if (width == 0 || height == 0) return;
    const ResizedOverlay work(bottom, source, width, height, x, y, only_grey);
    platform::parallel_for(work.strips(), [&work](std::size_t s) { work.run_strip(s); });
}

}  // namespace kv::generate
