#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "generate/font.hpp"

namespace kv::generate {

// Signed-area accumulation rasterizer: lines add their exact area to the
// cells they cross; a cell's coverage is the magnitude of the running sum of
// the accumulated values in row order, capped at 1.
class CoverageRaster {
public:
    CoverageRaster(std::size_t width, std::size_t height);

    void line(Point p0, Point p1);
    void quad(Point p0, Point p1, Point p2);
    void cubic(Point p0, Point p1, Point p2, Point p3);

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    // Coverage of every cell, row by row, each 0 to 1.
    std::vector<float> coverage() const;

private:
    void add(std::size_t i, float v) {
        if (i < area_.size()) area_[i] += v;
    }
    void cubic_split(Point p0, Point p1, Point p2, Point p3, int depth);

    std::size_t width_;
    std::size_t height_;
    std::vector<float> area_;  // width × height and a few spare cells
};

}  // namespace kv::generate
