/*
 * Builds Lanczos3 tap tables for the rows and columns of one window of a resized image, then
 * produces that window four output rows at a time. The vertical pass sums source rows into a
 * thread-local float tile, and the horizontal pass reduces the tile's columns to 8-bit pixels. The
 * constructor computes every table once, and run_rows only reads the tables and the source image,
 * so resize_lanczos3 can hand disjoint strips of rows to different threads. Same-size resizes copy
 * rows, and empty sources give zero bytes, without building any taps. source_rows_needed and
 * source_rows report which source rows a range of output rows reads.
 */
#include "generate/lanczos.hpp"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "generate/lanczos_passes.hpp"
#include "platform/compute.hpp"

namespace kv::generate {
namespace {

// Kernel radius in output-pixel units. When downscaling, tap_span and make_taps widen it by the
// ratio, so halving an image reads 6 source pixels on each side.
constexpr float SUPPORT = 3.0f;

float sinc(float t) {
    const float a = t * std::numbers::pi_v<float>;
    // The t == 0 test avoids 0/0 at the kernel's centre, where the limit of sinc is 1.
    return t == 0.0f ? 1.0f : std::sin(a) / a;
}

// Weights are zero outside (−3, 3) and 1 at x = 0. At nonzero integers sin(kπ) makes them near 0.
float lanczos3(float x) { return std::fabs(x) < SUPPORT ? sinc(x) * sinc(x / SUPPORT) : 0.0f; }

// Float to index without undefined conversions for huge or NaN values.
std::int64_t to_index(float v) {
    // NaN fails both comparisons and so takes the low bound. Either bound is then cut to the image
    // by std::clamp in tap_span.
    if (!(v > -1e18f)) return std::numeric_limits<std::int64_t>::min() / 2;
    if (!(v < 1e18f)) return std::numeric_limits<std::int64_t>::max() / 2;
    return static_cast<std::int64_t>(v);
}

struct TapSpan {
    std::int64_t left;
    std::int64_t right;
};

// The input positions [left, right) that output position o reads.
TapSpan tap_span(std::uint32_t in_size, std::uint32_t out_size, std::uint32_t o) {
    // Worked example: in 1000, out 500 gives ratio 2 and support 6. For o = 10 the centre is 21,
    // so the span is [floor(15), ceil(27)) = [15, 27), 12 taps. Upscaling 500 to 1000 with o = 10
    // gives centre 5.25 and support 3, so the span is [2, 9).
    const float ratio = static_cast<float>(in_size) / static_cast<float>(out_size);
    const float support = SUPPORT * (ratio < 1.0f ? 1.0f : ratio);
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const std::int64_t last = std::int64_t{in_size};
    // left is kept inside [0, in_size − 1], and right inside [left + 1, in_size]. Every span
    // therefore has at least one tap, even at or past the image's edges. Because centre grows with
    // o, left never decreases as o grows.
    const std::int64_t left = std::clamp<std::int64_t>(to_index(std::floor(centre - support)), 0, last - 1);
    const std::int64_t right = std::clamp<std::int64_t>(to_index(std::ceil(centre + support)), left + 1, last);
    return {left, right};
}

}  // namespace

// Builds the taps of output positions begin … begin + count − 1 along one axis. Output k's weights
// are weights[offset[k] … offset[k + 1]), starting at source index first[k], and they are
// normalised to sum 1.
Lanczos3Resize::Taps Lanczos3Resize::make_taps(std::uint32_t in_size, std::uint32_t out_size, std::uint32_t begin,
                                               std::uint32_t count) {
    Taps taps;
    taps.first.reserve(count);
    taps.offset.reserve(count + 1);
    // Sized once: growing would copy the weights into fresh pages again and again.
    std::size_t total = 0;
    // The first pass only counts taps, so the single reserve below is exact.
    for (std::uint32_t k = 0; k < count; ++k) {
        const auto [left, right] = tap_span(in_size, out_size, begin + k);
        total += static_cast<std::size_t>(right - left);
    }
    taps.weights.reserve(total);
    const float ratio = static_cast<float>(in_size) / static_cast<float>(out_size);
    const float sratio = ratio < 1.0f ? 1.0f : ratio;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t o = begin + k;
        const auto [left, right] = tap_span(in_size, out_size, o);
        // This is the output pixel's centre in source index terms. With ratio 2 and o = 10 it is
        // 20.5, halfway between source pixels 20 and 21, so the weights fall symmetrically around
        // it.
        const float origin = (static_cast<float>(o) + 0.5f) * ratio - 0.5f;
        taps.first.push_back(static_cast<std::uint32_t>(left));
        taps.offset.push_back(static_cast<std::uint32_t>(taps.weights.size()));
        const std::size_t start = taps.weights.size();
        float sum = 0.0f;
        for (std::int64_t i = left; i < right; ++i) {
            // Dividing by sratio stretches the kernel over ratio times as many source pixels when
            // downscaling, which matches tap_span's widened support.
            const float w = lanczos3((static_cast<float>(i) - origin) / sratio);
            taps.weights.push_back(w);
            sum += w;
        }
        // Normalising keeps a flat colour flat where a clipped edge span loses taps. A zero sum
        // leaves the weights as they are rather than dividing by zero.
        if (sum != 0.0f) {
            for (std::size_t i = start; i < taps.weights.size(); ++i) taps.weights[i] /= sum;
        }
    }
    // The closing offset lets offset[k + 1] − offset[k] give the tap count of the last position as
    // well.
    taps.offset.push_back(static_cast<std::uint32_t>(taps.weights.size()));
    return taps;
}

Lanczos3Resize::Lanczos3Resize(const RgbaImage& source, std::uint32_t new_width, std::uint32_t new_height,
                               PixelWindow window)
    : source_(source),
      window_(window),
      identity_(new_width == source.width && new_height == source.height),
      empty_(source.width == 0 || source.height == 0) {
    // Copying, empty sources and empty windows need no tables.
    if (identity_ || empty_ || window.width == 0 || window.height == 0) return;
    rows_ = make_taps(source.height, new_height, window.y, window.height);
    columns_ = make_taps(source.width, new_width, window.x, window.width);
    // Spans only move right as the output column grows, so the first column's span starts
    // leftmost.
    column_begin_ = columns_.first.front();
    column_end_ = column_begin_;
    for (std::uint32_t k = 0; k < window.width; ++k) {
        const std::uint32_t taps = columns_.offset[k + 1] - columns_.offset[k];
        // column_end_ is the furthest span end, not the last one's. The tile must cover every
        // column any output reads.
        column_end_ = std::max(column_end_, columns_.first[k] + taps);
        column_taps_ = std::max(column_taps_, taps);
    }
    // Every output column gets column_taps_ slots, zero-filled first. For example, columns with 6
    // and 7 taps both get 7 slots, and the shorter one ends in a 0 weight.
    column_weights_.assign(std::size_t{window.width} * column_taps_, 0.0f);
    for (std::uint32_t k = 0; k < window.width; ++k) {
        std::copy(columns_.weights.begin() + columns_.offset[k], columns_.weights.begin() + columns_.offset[k + 1],
                  column_weights_.begin() + static_cast<std::ptrdiff_t>(std::size_t{k} * column_taps_));
    }
}

// The result is the maximum span end over window rows [0, row_end), so row_end must not exceed the
// window's height. When copying, rows map one to one after the window's y offset.
std::uint32_t Lanczos3Resize::source_rows_needed(std::uint32_t row_end) const {
    if (empty_ || row_end == 0) return 0;
    if (identity_) return window_.y + row_end;
    std::uint32_t needed = 0;
    for (std::uint32_t r = 0; r < row_end; ++r) {
        needed = std::max(needed, rows_.first[r] + (rows_.offset[r + 1] - rows_.offset[r]));
    }
    return needed;
}

Lanczos3Resize::SourceRows Lanczos3Resize::source_rows(std::uint32_t source_width, std::uint32_t source_height,
                                                       std::uint32_t new_width, std::uint32_t new_height,
                                                       PixelWindow window, std::uint32_t row_begin,
                                                       std::uint32_t row_end) {
    // Spans come from tap_span directly, so no tables are built. With row_begin < row_end the loop
    // runs at least once, which replaces the UINT32_MAX start.
    if (source_width == 0 || source_height == 0 || row_begin >= row_end) return {};
    if (new_width == source_width && new_height == source_height) return {window.y + row_begin, window.y + row_end};
    SourceRows rows{UINT32_MAX, 0};
    for (std::uint32_t r = row_begin; r < row_end; ++r) {
        const auto [left, right] = tap_span(source_height, new_height, window.y + r);
        rows.first = std::min(rows.first, static_cast<std::uint32_t>(left));
        rows.end = std::max(rows.end, static_cast<std::uint32_t>(right));
    }
    return rows;
}

// The passes are picked once per process for this CPU.
void Lanczos3Resize::run_rows(std::uint32_t row_begin, std::uint32_t row_end, std::uint8_t* out) const {
    run_rows(row_begin, row_end, out, chosen_resize_passes());
}

void Lanczos3Resize::run_rows(std::uint32_t row_begin, std::uint32_t row_end, std::uint8_t* out,
                              const ResizePasses& passes) const {
    const std::size_t out_stride = std::size_t{window_.width} * 4;
    if (empty_) {
        // Row count times window width times 4 bytes, all zero.
        std::memset(out, 0, out_stride * (row_end - row_begin));
        return;
    }
    if (identity_) {
        for (std::uint32_t r = row_begin; r < row_end; ++r) {
            // Rows are copied straight from the source, shifted by the window. A window at x = 5
            // starts at source column 5.
            std::memcpy(out + (r - row_begin) * out_stride, source_.at(window_.x, window_.y + r), out_stride);
        }
        return;
    }
    // The tile covers only the source columns the window reads. Tile column 0 is source column
    // column_begin_.
    const std::uint32_t columns = column_end_ - column_begin_;
    const std::size_t src_stride = std::size_t{source_.width} * 4;
    // Reused: a call may be for a single group. Past the columns the
    // vertical pass writes, the padded taps read what an earlier resize left
    // or the zeros of growing: finite either way.
    thread_local std::vector<float, platform::ScratchAllocator<float>> tile;
    // The extra column_taps_ tile columns hold what the zero-weighted padded taps of the rightmost
    // pixels read.
    const std::size_t tile_size = (std::size_t{columns} + column_taps_) * TILE_COLUMN;
    if (tile.size() < tile_size) tile.resize(tile_size);
    const HorizontalTaps horizontal{columns_.first.data(), column_weights_.data(), column_taps_, column_begin_,
                                    window_.width};
    // Example: with rows 30 to 32 of a strip there is one group of 2 rows.
    for (std::uint32_t g = row_begin; g < row_end; g += GROUP_ROWS) {
        const std::uint32_t rows = std::min(GROUP_ROWS, row_end - g);
        VerticalGroup vertical;
        vertical.stride = src_stride;
        vertical.columns = columns;
        std::uint8_t* outs[GROUP_ROWS];
        for (std::uint32_t i = 0; i < GROUP_ROWS; ++i) {
            // A short group repeats its last row; only its own rows are written.
            const std::uint32_t r = g + std::min(i, rows - 1);
            // Each slot points at the first source row of its output row's span, already shifted
            // to column_begin_.
            vertical.top[i] =
                source_.pixels.data() + std::size_t{rows_.first[r]} * src_stride + std::size_t{column_begin_} * 4;
            vertical.weights[i] = rows_.weights.data() + rows_.offset[r];
            vertical.taps[i] = rows_.offset[r + 1] - rows_.offset[r];
            outs[i] = out + std::size_t{r - row_begin} * out_stride;
        }
        // The vertical pass must fill the tile before the horizontal pass reads it. Since the tile
        // is thread_local, concurrent calls never share it.
        passes.vertical(vertical, tile.data());
        passes.horizontal(tile.data(), horizontal, outs, rows);
    }
}

RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t new_width, std::uint32_t new_height,
                          PixelWindow window) {
    Lanczos3Resize resize(source, new_width, new_height, window);
    RgbaImage out(window.width, window.height);
    // The strip count rounds up: a height of 100 gives 4 strips, the last covering rows 96 to 99.
    // The strips write disjoint rows of out, and every strip reads the shared resize only.
    const std::uint32_t strips = (window.height + RESIZE_STRIP_ROWS - 1) / RESIZE_STRIP_ROWS;
    platform::parallel_for(strips, [&](std::size_t s) {
        const auto begin = static_cast<std::uint32_t>(s) * RESIZE_STRIP_ROWS;
        const std::uint32_t end = std::min(window.height, begin + RESIZE_STRIP_ROWS);
        resize.run_rows(begin, end, out.at(0, begin));
    });
    return out;
}

RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t new_width, std::uint32_t new_height) {
    // The window is the whole resized image.
    return resize_lanczos3(source, new_width, new_height, {0, 0, new_width, new_height});
}

}  // namespace kv::generate
