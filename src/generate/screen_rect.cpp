/*
 * Finds the flat grey screen area of a generated frame and pastes images into it.
 * find_grey_screen_rect works in two passes: a rough bounding box of grey pixels sampled on every
 * second row and column, then a trim from each side inward until a whole row or column is grey
 * often enough, which drops stray grey specks outside the screen. A rectangle too small for the
 * frame yields nothing, and the caller can then take fallback_screen_rect and paste_over_rect
 * instead of paste_into_screen_rect.
 */
#include "generate/screen_rect.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "generate/constants.hpp"
#include "generate/overlay.hpp"

namespace kv::generate {
namespace {

bool grey_at(const RgbaImage& f, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = f.at(x, y);
    return is_screen_grey({p[0], p[1], p[2], p[3]});
}

// The share of sampled pixels that are grey, compared with SCREEN_LINE_SHARE; callers always pass
// at least one sample, so there is no division by zero.
bool enough(std::uint64_t hits, std::uint64_t samples) {
    return static_cast<double>(hits) / static_cast<double>(samples) >= SCREEN_LINE_SHARE;
}

// NaN and negative values fail `v > 0.0` and give 0; values at or above the largest u32 saturate
// instead of overflowing the cast.
std::uint32_t clamp_to_u32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

// Grey means a brightness sum within bounds and channels close together: (120, 125, 118) has sum
// 363 and largest difference 7.
bool is_screen_grey(Rgba p) {
    const int r = p.r, g = p.g, b = p.b;
    const int sum = r + g + b;
    const int diff = std::max({std::abs(r - g), std::abs(r - b), std::abs(g - b)});
    return sum >= GREY_MIN_SUM && sum <= GREY_MAX_SUM && diff <= GREY_MAX_CHANNEL_DIFF;
}

std::optional<ScreenRect> find_grey_screen_rect(const RgbaImage& frame) {
    const std::uint32_t w = frame.width, h = frame.height;
    if (w == 0 || h == 0) return std::nullopt;

    std::uint32_t minx = std::numeric_limits<std::uint32_t>::max(), maxx = 0;
    std::uint32_t miny = std::numeric_limits<std::uint32_t>::max(), maxy = 0;
    bool any = false;
    // Sampling every second pixel reads a quarter of the frame, and every bound found is even.
    for (std::uint32_t y = 0; y < h; y += 2) {
        for (std::uint32_t x = 0; x < w; x += 2) {
            if (!grey_at(frame, x, y)) continue;
            any = true;
            minx = std::min(minx, x);
            maxx = std::max(maxx, x);
            miny = std::min(miny, y);
            maxy = std::max(maxy, y);
        }
    }
    // A single grey sample, or grey only along one row or column, gives no area.
    if (!any || maxx <= minx || maxy <= miny) return std::nullopt;

    // Samples per row between the bounds: minx 10 and maxx 20 give 6, and since both bounds are
    // even each step lands on a sampled column.
    const std::uint64_t nc = (maxx - minx) / 2 + 1;
    const auto screen_row = [&](std::uint32_t y) {
        std::uint64_t hits = 0;
        for (std::uint32_t x = minx; x <= maxx; x += 2) hits += grey_at(frame, x, y);
        return enough(hits, nc);
    };
    // The trim tests every row, not only sampled ones; when no row qualifies, the rough bound is
    // kept.
    std::uint32_t top = miny;
    for (std::uint32_t y = miny; y <= maxy; ++y) {
        if (screen_row(y)) {
            top = y;
            break;
        }
    }
    std::uint32_t bottom = maxy;
    // `y-- > top` counts down from maxy to top inclusive without wrapping below zero.
    for (std::uint32_t y = maxy + 1; y-- > top;) {
        if (screen_row(y)) {
            bottom = y;
            break;
        }
    }

    // bottom is never above top here, so nr is at least 1.
    const std::uint64_t nr = (bottom - top) / 2 + 1;
    const auto screen_column = [&](std::uint32_t x) {
        std::uint64_t hits = 0;
        for (std::uint32_t y = top; y <= bottom; y += 2) hits += grey_at(frame, x, y);
        return enough(hits, nr);
    };
    std::uint32_t left = minx;
    for (std::uint32_t x = minx; x <= maxx; ++x) {
        if (screen_column(x)) {
            left = x;
            break;
        }
    }
    std::uint32_t right = maxx;
    for (std::uint32_t x = maxx + 1; x-- > left;) {
        if (screen_column(x)) {
            right = x;
            break;
        }
    }

    // The size excludes the far edge: left 100 and right 400 give a width of 300.
    const std::uint32_t width = right > left ? right - left : 0;
    const std::uint32_t height = bottom > top ? bottom - top : 0;
    const std::uint64_t area = std::uint64_t{width} * height;
    const std::uint64_t frame_area = std::uint64_t{w} * h;
    if (width > MIN_SCREEN_SIDE && height > MIN_SCREEN_SIDE && area > frame_area / MIN_SCREEN_AREA_DIVISOR) {
        return ScreenRect{left, top, width, height};
    }
    return std::nullopt;
}

// The rectangle is centred by halving the margin, rounding down: a frame 1001 wide with w 500
// gives x 250.
ScreenRect fallback_screen_rect(std::uint32_t frame_width, std::uint32_t frame_height) {
    const std::uint32_t w = clamp_to_u32(static_cast<double>(frame_width) * FALLBACK_WIDTH_SHARE);
    const std::uint32_t h = clamp_to_u32(static_cast<double>(frame_height) * FALLBACK_HEIGHT_SHARE);
    return {(frame_width - w) / 2, (frame_height - h) / 2, w, h};
}

void paste_over_rect(RgbaImage& frame, const RgbaImage& source, const ScreenRect& rect) {
    overlay_resized(frame, source, rect.width, rect.height, rect.x, rect.y);
}

void paste_into_screen_rect(RgbaImage& frame, const RgbaImage& source, const ScreenRect& rect) {
    // Compositing only onto grey pixels is the same as compositing everywhere
    // and putting the non-grey pixels back afterwards.
    overlay_resized(frame, source, rect.width, rect.height, rect.x, rect.y, true);
}

}  // namespace kv::generate
