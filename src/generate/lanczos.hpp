#pragma once

#include <cstdint>
#include <vector>

#include "generate/lanczos_passes.hpp"
#include "generate/rgba_image.hpp"

namespace kv::generate {

// Window of a resized image, in the resized image's coordinates.
struct PixelWindow {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Separable Lanczos3 resize of an RGBA image to new_width × new_height,
// vertical pass first, computing only the pixels of one window of the result.
// Every result pixel is the same as in a full resize followed by a cut. The
// work can be split into row ranges that run on different threads.
class Lanczos3Resize {
public:
    // The window must lie inside new_width × new_height.
    Lanczos3Resize(const RgbaImage& source, std::uint32_t new_width, std::uint32_t new_height, PixelWindow window);

    std::uint32_t width() const { return window_.width; }
    std::uint32_t height() const { return window_.height; }

    // Writes the window rows [row_begin, row_end) as RGBA, `width()` pixels per
    // row, to out (which points at row row_begin).
    void run_rows(std::uint32_t row_begin, std::uint32_t row_end, std::uint8_t* out) const;
    // The same with the given passes (lanczos_passes.hpp), for testing them.
    void run_rows(std::uint32_t row_begin, std::uint32_t row_end, std::uint8_t* out, const ResizePasses& passes) const;

    // How many source rows, from the top, window rows [0, row_end) read.
    std::uint32_t source_rows_needed(std::uint32_t row_end) const;

    // The source rows [first, end) that window rows [row_begin, row_end) of
    // such a resize read, without working out its taps; empty when none.
    struct SourceRows {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
    };
    static SourceRows source_rows(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t new_width,
                                  std::uint32_t new_height, PixelWindow window, std::uint32_t row_begin,
                                  std::uint32_t row_end);

private:
    // In scratch memory: they are read for every pixel, from every thread.
    template <typename T>
    using Table = std::vector<T, platform::ScratchAllocator<T>>;
    struct Taps {
        Table<std::uint32_t> first;   // first source index of each output position
        Table<std::uint32_t> offset;  // start of its weights in `weights`; one extra at the end
        Table<float> weights;
    };
    static Taps make_taps(std::uint32_t in_size, std::uint32_t out_size, std::uint32_t begin, std::uint32_t count);

    const RgbaImage& source_;
    PixelWindow window_;
    bool identity_;
    bool empty_;
    Taps rows_;
    Taps columns_;
    // The columns' weights, every output column with as many as the one with
    // the most (HorizontalTaps).
    Table<float> column_weights_;
    std::uint32_t column_taps_ = 0;
    std::uint32_t column_begin_ = 0;  // source columns the window needs
    std::uint32_t column_end_ = 0;
};

// Rows per unit of parallel work.
inline constexpr std::uint32_t RESIZE_STRIP_ROWS = 32;

// Whole-window resize, split over the worker threads.
RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t new_width, std::uint32_t new_height,
                          PixelWindow window);
RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t new_width, std::uint32_t new_height);

}  // namespace kv::generate
