/*
 * Rasterizes outlines into per-pixel coverage by accumulating signed area. line adds each edge's
 * contribution into area_ cells, quad and cubic flatten curves into lines first, and coverage
 * turns the accumulated values into a prefix sum clamped to 0..1. Edges can be added in any order
 * before coverage is read.
 */
#include "generate/internal/coverage_raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::generate {
namespace {

Point lerp(float t, Point a, Point b) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

float distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

// The four extra cells give room for the writes line makes to the right of a row's last column.
CoverageRaster::CoverageRaster(std::size_t width, std::size_t height)
    : width_(width), height_(height), area_(width * height + 4, 0.0f) {}

void CoverageRaster::line(Point p0, Point p1) {
    // A horizontal edge adds no area, and skipping it also avoids dividing by zero in dxdy.
    if (std::fabs(p0.y - p1.y) <= std::numeric_limits<float>::epsilon()) return;
    float dir = 1.0f;
    // Edges are walked top to bottom; dir keeps the winding, positive for edges that went down and
    // negative for those that went up.
    if (p0.y > p1.y) {
        std::swap(p0, p1);
        dir = -1.0f;
    }
    const float dxdy = (p1.x - p0.x) / (p1.y - p0.y);
    float x = p0.x;
    // When the edge starts above the grid, x moves forward to where it crosses y = 0.
    if (p0.y < 0.0f) x -= p0.y * dxdy;
    const std::size_t y_first = p0.y > 0.0f ? static_cast<std::size_t>(p0.y) : 0;
    const float y_stop = std::ceil(p1.y);
    const std::size_t y_end = std::min(height_, y_stop > 0.0f ? static_cast<std::size_t>(y_stop) : std::size_t{0});
    for (std::size_t y = y_first; y < y_end; ++y) {
        const auto fy = static_cast<float>(y);
        // dy is the part of the row the edge spans: from y 2.25 to 4.5, row 2 gets 0.75, row 3
        // gets 1 and row 4 gets 0.5.
        const float dy = std::min(fy + 1.0f, p1.y) - std::max(fy, p0.y);
        const float x_next = x + dxdy * dy;
        const float d = dy * dir;
        const float xa = std::min(x, x_next), xb = std::max(x, x_next);
        const float xa_floor = std::floor(xa);
        const float xb_ceil = std::ceil(xb);
        const auto ia = static_cast<std::int64_t>(xa_floor);
        const auto ib = static_cast<std::int64_t>(xb_ceil);
        const auto row = static_cast<std::int64_t>(y * width_);
        // A row whose first index would fall before the buffer start is skipped, though x still
        // advances.
        if (row + ia < 0) {
            x = x_next;
            continue;  // left of the grid
        }
        const auto at = [&](std::int64_t xi) { return static_cast<std::size_t>(row + xi); };
        // The edge stays within one cell: its area is split between that cell and the next by the
        // mean x.
        if (ib <= ia + 1) {
            // Within one cell: split the area by the mean x.
            const float xm = 0.5f * (x + x_next) - xa_floor;
            add(at(ia), d - d * xm);
            add(at(ia + 1), d * xm);
        } else {
            // s is the height per unit of x; a0 and am are the triangles in the first and last
            // cells, and the parts between fill in so that all the shares add up to d.
            const float s = 1.0f / (xb - xa);
            const float fa = xa - xa_floor;
            const float a0 = 0.5f * s * (1.0f - fa) * (1.0f - fa);
            const float fb = xb - xb_ceil + 1.0f;
            const float am = 0.5f * s * fb * fb;
            add(at(ia), d * a0);
            if (ib == ia + 2) {
                add(at(ia + 1), d * (1.0f - a0 - am));
            } else {
                const float a1 = s * (1.5f - fa);
                add(at(ia + 1), d * (a1 - a0));
                for (std::int64_t xi = ia + 2; xi < ib - 1; ++xi) add(at(xi), d * s);
                const float a2 = a1 + static_cast<float>(ib - ia - 3) * s;
                add(at(ib - 1), d * (1.0f - a2 - am));
            }
            add(at(ib), d * am);
        }
        x = x_next;
    }
}

void CoverageRaster::quad(Point p0, Point p1, Point p2) {
    const float dx = p0.x - 2.0f * p1.x + p2.x;
    const float dy = p0.y - 2.0f * p1.y + p2.y;
    const float dev = dx * dx + dy * dy;
    // A small second difference means the curve is nearly straight, so one line is drawn.
    if (dev < 0.333f) {
        line(p0, p2);
        return;
    }
    // Enough segments that each deviates from the curve by well under a pixel.
    const std::size_t n = 1 + static_cast<std::size_t>(std::floor(std::sqrt(std::sqrt(3.0f * dev))));
    const float step = 1.0f / static_cast<float>(n);
    Point p = p0;
    float t = 0.0f;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        t += step;
        const Point next = lerp(t, lerp(t, p0, p1), lerp(t, p1, p2));
        line(p, next);
        p = next;
    }
    line(p, p2);
}

void CoverageRaster::cubic(Point p0, Point p1, Point p2, Point p3) { cubic_split(p0, p1, p2, p3, 0); }

void CoverageRaster::cubic_split(Point p0, Point p1, Point p2, Point p3, int depth) {
    // Halves at t = 0.5 until the control polygon is almost as long as the chord; depth 16 caps
    // the work at 65536 lines.
    constexpr float FLATNESS_SQUARED = 0.35f * 0.35f;
    constexpr int MAX_DEPTH = 16;
    const float longlen = distance(p0, p1) + distance(p1, p2) + distance(p2, p3);
    const float shortlen = distance(p0, p3);
    if (depth < MAX_DEPTH && longlen * longlen - shortlen * shortlen > FLATNESS_SQUARED) {
        const Point p01 = lerp(0.5f, p0, p1), p12 = lerp(0.5f, p1, p2), p23 = lerp(0.5f, p2, p3);
        const Point pa = lerp(0.5f, p01, p12), pb = lerp(0.5f, p12, p23);
        const Point pm = lerp(0.5f, pa, pb);
        cubic_split(p0, p01, pa, pm, depth + 1);
        cubic_split(pm, pb, p23, p3, depth + 1);
    } else {
        line(p0, p3);
    }
}

std::vector<float> CoverageRaster::coverage() const {
    std::vector<float> out(width_ * height_);
    // The running sum continues across row ends in buffer order; the absolute value fills both
    // windings, and the min caps overlapping coverage at 1.
    float acc = 0.0f;
    for (std::size_t i = 0; i < out.size(); ++i) {
        acc += area_[i];
        out[i] = std::min(std::fabs(acc), 1.0f);
    }
    return out;
}

}  // namespace kv::generate
