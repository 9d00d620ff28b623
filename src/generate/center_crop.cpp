/*
 * Plans and performs a cover-style resize: the source is scaled so that both sides reach the
 * target, then the centred target-sized window is cut out of the scaled image.
 */
#include "generate/center_crop.hpp"

#include <algorithm>
#include <cmath>

namespace kv::generate {
namespace {

// Rounds and clamps into 1..4294967295; the negated test also sends NaN to 1, so 1000 × 0.0004 =
// 0.4 gives 1.
std::uint32_t scaled_side(std::uint32_t side, double scale) {
    const double v = std::round(static_cast<double>(side) * scale);
    if (!(v >= 1.0)) return 1;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

CenterCropPlan center_crop_plan(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                                std::uint32_t height) {
    CenterCropPlan plan;
    const double sx = static_cast<double>(width) / static_cast<double>(source_width);
    const double sy = static_cast<double>(height) / static_cast<double>(source_height);
    // Taking the larger ratio makes the scaled image cover the target: 1000×2000 to 1290×2796
    // gives sx 1.29, sy 1.398, so 1398×2796, with window x = 54, y = 0, 1290×2796.
    plan.scale = std::max(sx, sy);
    plan.scaled_width = scaled_side(source_width, plan.scale);
    plan.scaled_height = scaled_side(source_height, plan.scale);
    const std::uint32_t nw = plan.scaled_width, nh = plan.scaled_height;
    plan.window.x = nw > width ? (nw - width) / 2 : 0;
    plan.window.y = nh > height ? (nh - height) / 2 : 0;
    // The min keeps the window inside the scaled image when rounding leaves a scaled side short of
    // the target.
    plan.window.width = std::min(width, nw - plan.window.x);
    plan.window.height = std::min(height, nh - plan.window.y);
    return plan;
}

RgbaImage resize_and_center_crop(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
    // An empty source returns a new target-sized image without resizing, which keeps
    // center_crop_plan's precondition.
    if (image.width == 0 || image.height == 0) return RgbaImage(width, height);
    const CenterCropPlan plan = center_crop_plan(image.width, image.height, width, height);
    return resize_lanczos3(image, plan.scaled_width, plan.scaled_height, plan.window);
}

}  // namespace kv::generate
