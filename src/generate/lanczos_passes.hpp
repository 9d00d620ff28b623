#pragma once

// The two Lanczos3 passes over a group of four output rows, on every vector
// width the CPU offers. Both passes load along the axis that is contiguous:
// the vertical one along the source rows, the horizontal one along a tile
// that holds, for each source column, the vertical results of the group's
// four rows side by side (16 floats: row 0's R, G, B, A, then row 1's, …).
// The four rows share their horizontal taps, so one vector of the tile
// meets one weight. Every lane sums its taps one by one in tap order, a
// multiply then an add, so every target gives the plain loops' bits.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::generate {

// Output rows resized together.
inline constexpr std::uint32_t GROUP_ROWS = 4;
// Floats of the tile per source column.
inline constexpr std::size_t TILE_COLUMN = GROUP_ROWS * 4;

// The vertical pass of one group: tile[c × TILE_COLUMN + r × 4 + ch] is the
// sum over t of top[r][t × stride + c × 4 + ch] × weights[r][t], for c below
// `columns`.
struct VerticalGroup {
    const std::uint8_t* top[GROUP_ROWS];
    const float* weights[GROUP_ROWS];
    std::uint32_t taps[GROUP_ROWS];
    std::size_t stride = 0;
    std::uint32_t columns = 0;
};

// The horizontal pass of one group: output pixel k of row r is the sum over
// t below `taps` of tile column first[k] − column_begin + t times
// weights[k × taps + t], clamped to 0…255 and rounded halves up; `rows` of
// the group's rows are written, pixel k at out[r] + 4k. Every pixel has the
// same number of taps: a pixel with fewer has weights of 0 after its own,
// which leave its sum as it is (x × 0 adds a zero), so the tile must hold
// finite values up to `taps` columns past the last one the sums need.
struct HorizontalTaps {
    const std::uint32_t* first = nullptr;
    const float* weights = nullptr;
    std::uint32_t taps = 0;
    std::uint32_t column_begin = 0;
    std::uint32_t width = 0;
};

struct ResizePasses {
    const char* name;
    void (*vertical)(const VerticalGroup& group, float* tile);
    void (*horizontal)(const float* tile, const HorizontalTaps& taps, std::uint8_t* const* out, std::uint32_t rows);
};

// The plain loops, which define the bits, and the passes for the CPU at hand.
const ResizePasses& plain_resize_passes();
const ResizePasses& chosen_resize_passes();

// Every compiled vector version this CPU can run, widest first.
std::vector<ResizePasses> resize_pass_targets();

}  // namespace kv::generate
