#pragma once

#include <cstdint>

#include "generate/lanczos.hpp"
#include "generate/rgba_image.hpp"

namespace kv::generate {

// Source-over compositing of one pixel, in f32 on 0…1 channels, truncated.
void blend_source_over(std::uint8_t* bottom, const std::uint8_t* top);

// Composites `top` onto `bottom` with its top-left corner at (x, y); parts
// outside `bottom` are skipped.
void overlay(RgbaImage& bottom, const RgbaImage& top, std::int64_t x, std::int64_t y);

// The same for `rows` rows of `width` RGBA pixels whose first row lands on
// row y of `bottom`. With `only_grey`, only screen-grey pixels of `bottom`
// take part.
void overlay_rows(RgbaImage& bottom, const std::uint8_t* top, std::uint32_t width, std::uint32_t rows, std::int64_t x,
                  std::int64_t y, bool only_grey = false);

// overlay(bottom, resize_lanczos3(source, width, height), x, y) in strips of
// rows that are each resized and composited at once; strips wholly outside
// `bottom` are left out. Strips may run on different threads.
class ResizedOverlay {
public:
    ResizedOverlay(RgbaImage& bottom, const RgbaImage& source, std::uint32_t width, std::uint32_t height,
                   std::int64_t x, std::int64_t y, bool only_grey = false);
    std::size_t strips() const { return strip_end_ - strip_begin_; }
    // Source rows, from the top, that strip s reads.
    std::uint32_t source_rows_needed(std::size_t s) const;
    void run_strip(std::size_t s) const;

private:
    std::uint32_t strip_rows_end(std::size_t s) const;

    RgbaImage& bottom_;
    Lanczos3Resize resize_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::int64_t x_;
    std::int64_t y_;
    bool only_grey_;
    std::uint32_t strip_begin_ = 0;
    std::uint32_t strip_end_ = 0;
};

// overlay(bottom, resize_lanczos3(source, width, height), x, y) without the
// resized image: each strip of rows is resized and composited at once, the
// strips spread over the compute pool. Same pixels.
void overlay_resized(RgbaImage& bottom, const RgbaImage& source, std::uint32_t width, std::uint32_t height,
                     std::int64_t x, std::int64_t y, bool only_grey = false);

}  // namespace kv::generate
