// Google Highway's operations, compiled for each x86 target. The target is
// chosen here rather than by libhwy: loading that library calibrates a timer
// in its start-up code, about 5 ms added to every start of the program.
#undef HWY_TARGET_INCLUDE
// Highway's foreach_target.h includes the file named here once per compiled target, each time with
// a different HWY_NAMESPACE. The include guard below keeps a single copy of the plain code.
#define HWY_TARGET_INCLUDE KV_LANCZOS_PASSES_FILE
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <array>
#include <cstring>
#include <utility>

#include "generate/lanczos_passes.hpp"

#ifndef KV_LANCZOS_PASSES_ONCE
#define KV_LANCZOS_PASSES_ONCE
namespace kv::generate::plain {

// This is the scalar reference for one group row. Channel byte i of the row goes to tile column i
// / 4, at offset i % 4 of the slot. For example, i = 9 (column 2, green) lands at slot[2 × 16 +
// 1].
void vertical_row(const std::uint8_t* top, std::size_t stride, const float* weights, std::uint32_t taps,
                  std::uint32_t columns, float* slot) {
    for (std::size_t i = 0; i < std::size_t{columns} * 4; ++i) {
        float acc = 0.0f;
        // Taps are summed in order, a multiply then an add, the same sequence each vector lane
        // performs.
        for (std::uint32_t t = 0; t < taps; ++t) acc = acc + static_cast<float>(top[t * stride + i]) * weights[t];
        slot[(i / 4) * TILE_COLUMN + i % 4] = acc;
    }
}

void vertical(const VerticalGroup& g, float* tile) {
    for (std::uint32_t r = 0; r < GROUP_ROWS; ++r) {
        // The offset tile + r × 4 places row r's four channels at floats 4r to 4r + 3 of every
        // 16-float tile column.
        vertical_row(g.top[r], g.stride, g.weights[r], g.taps[r], g.columns, tile + r * 4);
    }
}

// Clamped to 0…255 (NaN gives 0) and rounded halves away from zero, as the
// vector code does it.
std::uint8_t to_level(float v) {
    // Worked values: 254.5 gives whole 254 and fraction 0.5, so 255. 300 clamps to 255, and −3
    // becomes 0.
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    const auto whole = static_cast<std::int32_t>(v);
    return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

void horizontal_pixel(const float* tile, const HorizontalTaps& h, std::uint32_t k, std::uint8_t* const* out,
                      std::uint32_t rows) {
    // w is pixel k's row of h.taps padded weights. column is the tile column of its first source
    // column.
    const float* w = h.weights + std::size_t{k} * h.taps;
    const float* column = tile + std::size_t{h.first[k] - h.column_begin} * TILE_COLUMN;
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t ch = 0; ch < 4; ++ch) {
            float acc = 0.0f;
            // Each tile column is laid out as row r's channel ch at offset r × 4 + ch.
            for (std::uint32_t t = 0; t < h.taps; ++t) acc = acc + column[t * TILE_COLUMN + r * 4 + ch] * w[t];
            out[r][std::size_t{k} * 4 + ch] = to_level(acc);
        }
    }
}

// This one loop serves both full and short groups, because rows limits the writes.
void horizontal(const float* tile, const HorizontalTaps& h, std::uint8_t* const* out, std::uint32_t rows) {
    for (std::uint32_t k = 0; k < h.width; ++k) horizontal_pixel(tile, h, k, out, rows);
}

// Tap counts with a loop of their own, fully unrolled.
inline constexpr std::uint32_t UNROLLED_TAPS = 16;

}  // namespace kv::generate::plain
#endif

// These Highway macros apply the current target's code-generation attributes to everything up to
// HWY_AFTER_NAMESPACE.
HWY_BEFORE_NAMESPACE();
namespace kv::generate::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<float>;
using V = hn::Vec<D>;
// Whole pixels per vector; the scalar target has none and uses the plain loops.
constexpr std::size_t PIXELS = HWY_MAX_BYTES / sizeof(float) / 4;

#if HWY_TARGET != HWY_SCALAR

// Pixel j of the vector to tile column j (the caller's slot in it).
template <std::size_t P, class DV>
HWY_INLINE void store_pixels(DV d, hn::Vec<DV> v, float* slot) {
    // The vector is halved recursively until one pixel of 4 floats remains, and pixel j goes to
    // slot + j × TILE_COLUMN. With 4 pixels, the upper half starts at slot + 32 and its own upper
    // half at slot + 48.
    if constexpr (P == 1) {
        hn::StoreU(v, d, slot);
    } else {
        const hn::Half<DV> half;
        store_pixels<P / 2>(half, hn::LowerHalf(half, v), slot);
        store_pixels<P / 2>(half, hn::UpperHalf(half, v), slot + P / 2 * TILE_COLUMN);
    }
}

// One row of the group over every column; T taps, their weights held in
// registers, or `taps` of them when T is 0.
template <std::uint32_t T>
void vertical_row(const std::uint8_t* top, std::size_t stride, const float* weights, std::uint32_t taps,
                  std::uint32_t columns, float* slot) {
    // Each vector covers PIXELS whole pixels. Their 4 × PIXELS bytes per tap row are widened to
    // int32 and then converted to float.
    const D d;
    const hn::Rebind<std::int32_t, D> d32;
    const hn::Rebind<std::uint8_t, D> d8;
    std::uint32_t c = 0;
    // With T = 0 the tap count is only known at run time, so each weight is broadcast inside the
    // column loop. Otherwise the T weights are broadcast once, before it.
    if constexpr (T == 0) {
        for (; c + PIXELS <= columns; c += PIXELS) {
            V sum = hn::Zero(d);
            const std::uint8_t* at = top + std::size_t{c} * 4;
            for (std::uint32_t t = 0; t < taps; ++t) {
                const V v = hn::ConvertTo(d, hn::PromoteTo(d32, hn::LoadU(d8, at + t * stride)));
                sum = hn::Add(sum, hn::Mul(v, hn::Set(d, weights[t])));
            }
            store_pixels<PIXELS>(d, sum, slot + std::size_t{c} * TILE_COLUMN);
        }
    } else {
        V w[T];
        for (std::uint32_t t = 0; t < T; ++t) w[t] = hn::Set(d, weights[t]);
        for (; c + PIXELS <= columns; c += PIXELS) {
            V sum = hn::Zero(d);
            const std::uint8_t* at = top + std::size_t{c} * 4;
#pragma GCC unroll 16
            for (std::uint32_t t = 0; t < T; ++t) {
                sum = hn::Add(sum, hn::Mul(hn::ConvertTo(d, hn::PromoteTo(d32, hn::LoadU(d8, at + t * stride))), w[t]));
            }
            store_pixels<PIXELS>(d, sum, slot + std::size_t{c} * TILE_COLUMN);
        }
    }
    // Columns left over after the last whole vector go through the plain loop, which gives the
    // same bits. For example, 37 columns with PIXELS = 4 send column 36 there.
    if (c < columns) {
        plain::vertical_row(top + std::size_t{c} * 4, stride, weights, taps, columns - c,
                            slot + std::size_t{c} * TILE_COLUMN);
    }
}

using VerticalRow = void (*)(const std::uint8_t*, std::size_t, const float*, std::uint32_t, std::uint32_t, float*);

template <std::size_t... T>
constexpr std::array<VerticalRow, sizeof...(T)> vertical_rows(std::index_sequence<T...>) {
    // This produces one vertical_row per tap count from 0 to UNROLLED_TAPS, in index order.
    return {vertical_row<static_cast<std::uint32_t>(T)>...};
}
// Index: the tap count, 0 for any count past the unrolled ones.
constexpr auto VERTICAL_ROWS = vertical_rows(std::make_index_sequence<plain::UNROLLED_TAPS + 1>());

void vertical_lanes(const VerticalGroup& g, float* tile) {
    for (std::uint32_t r = 0; r < GROUP_ROWS; ++r) {
        const std::uint32_t taps = g.taps[r];
        // Example: 12 taps run vertical_row<12>, while 20 taps run vertical_row<0> with taps = 20.
        VERTICAL_ROWS[taps <= plain::UNROLLED_TAPS ? taps : 0](g.top[r], g.stride, g.weights[r], taps, g.columns,
                                                               tile + r * 4);
    }
}

// One vector of sums to levels: clamped (Max first: it gives its second
// operand, 0, for NaN), then rounded halves up. A template only so that the
// branches of levels() for other vector widths are not compiled.
template <class VV>
HWY_INLINE auto level(VV sum) {
    const D d;
    const hn::Rebind<std::int32_t, D> d32;
    const V clamped = hn::Min(hn::Max(sum, hn::Zero(d)), hn::Set(d, 255.0f));
    const auto whole = hn::ConvertTo(d32, clamped);  // toward zero
    // up is all-ones, which is −1 as int32, where the fraction is at least 0.5. Subtracting it
    // adds 1, so 127.5 becomes 128.
    const auto up = hn::RebindMask(d32, hn::Sub(clamped, hn::ConvertTo(d, whole)) >= hn::Set(d, 0.5f));
    // The values are already within 0 to 255, so narrowing to bytes loses nothing.
    return hn::DemoteTo(hn::Rebind<std::uint8_t, D>(), hn::Sub(whole, hn::VecFromMask(d32, up)));  // −1 rounds up
}

// The 16 levels of one tile column's sums: row 0's pixel, then row 1's, ….
template <std::size_t P, class VV>
HWY_INLINE hn::Vec128<std::uint8_t> levels(const VV* acc) {
    // With 4 pixels per vector, one vector holds all 16 floats of a tile column. With 2, each of
    // two vectors gives 8 bytes. With 1, four vectors give 4 bytes each, paired into 64-bit
    // halves, and acc[0] always supplies the low bytes.
    if constexpr (P == 4) {
        return level(acc[0]);
    } else if constexpr (P == 2) {
        return hn::Combine(hn::Full128<std::uint8_t>(), level(acc[1]), level(acc[0]));
    } else {
        const hn::Full64<std::uint8_t> d64;
        return hn::Combine(hn::Full128<std::uint8_t>(), hn::Combine(d64, level(acc[3]), level(acc[2])),
                           hn::Combine(d64, level(acc[1]), level(acc[0])));
    }
}

template <std::uint32_t T>
HWY_INLINE hn::Vec128<std::uint8_t> horizontal_sums(const float* tile, const HorizontalTaps& h, std::uint32_t k) {
    // The count of vectors per tile column: 4 for one pixel per vector, 2 for two, 1 for four.
    constexpr std::size_t VECTORS = TILE_COLUMN / (PIXELS * 4);
    const D d;
    // When T is not 0, dispatch has chosen it equal to h.taps, so using T as the weight stride is
    // the same as using h.taps.
    const std::uint32_t taps = T == 0 ? h.taps : T;
    const float* w = h.weights + std::size_t{k} * taps;
    const float* column = tile + std::size_t{h.first[k] - h.column_begin} * TILE_COLUMN;
    V acc[VECTORS];
    for (V& a : acc) a = hn::Zero(d);
#pragma GCC unroll 16
    // Each vector holds the same source column for all four rows, so one broadcast weight serves
    // every row, as the pass's layout intends.
    for (std::uint32_t t = 0; t < taps; ++t) {
        const V weight = hn::Set(d, w[t]);
        for (std::size_t v = 0; v < VECTORS; ++v) {
            acc[v] = hn::Add(acc[v], hn::Mul(hn::LoadU(d, column + t * TILE_COLUMN + v * PIXELS * 4), weight));
        }
    }
    return levels<PIXELS>(acc);
}

// Four pixels' levels (row 0, …, row 3 each) to each row's four pixels.
HWY_INLINE void store_four(const std::array<hn::Vec128<std::uint8_t>, 4>& pixel, std::uint8_t* const* out,
                           std::size_t at) {
    // pixel[j] holds pixel j's four rows of 4 bytes each. Two interleave rounds, at 32 and then 64
    // bits, transpose this 4 × 4 grid of 32-bit cells so that out[r] receives pixels 0 to 3 in
    // order.
    const hn::Full128<std::uint32_t> d32;
    const hn::Full128<std::uint64_t> d64;
    const auto p0 = hn::BitCast(d32, pixel[0]), p1 = hn::BitCast(d32, pixel[1]);
    const auto p2 = hn::BitCast(d32, pixel[2]), p3 = hn::BitCast(d32, pixel[3]);
    const auto low01 = hn::BitCast(d64, hn::InterleaveLower(d32, p0, p1));  // rows 0, 1 of pixels 0, 1
    const auto low23 = hn::BitCast(d64, hn::InterleaveLower(d32, p2, p3));
    const auto high01 = hn::BitCast(d64, hn::InterleaveUpper(d32, p0, p1));  // rows 2, 3
    const auto high23 = hn::BitCast(d64, hn::InterleaveUpper(d32, p2, p3));
    hn::StoreU(hn::BitCast(d32, hn::InterleaveLower(d64, low01, low23)), d32,
               reinterpret_cast<std::uint32_t*>(out[0] + at));
    hn::StoreU(hn::BitCast(d32, hn::InterleaveUpper(d64, low01, low23)), d32,
               reinterpret_cast<std::uint32_t*>(out[1] + at));
    hn::StoreU(hn::BitCast(d32, hn::InterleaveLower(d64, high01, high23)), d32,
               reinterpret_cast<std::uint32_t*>(out[2] + at));
    hn::StoreU(hn::BitCast(d32, hn::InterleaveUpper(d64, high01, high23)), d32,
               reinterpret_cast<std::uint32_t*>(out[3] + at));
}

template <std::uint32_t T>
void horizontal_group(const float* tile, const HorizontalTaps& h, std::uint8_t* const* out, std::uint32_t rows) {
    std::uint32_t k = 0;
    // store_four writes all four rows, so it runs only for full groups. For example, a width of 10
    // gives two blocks of four pixels and then 2 single pixels.
    if (rows == GROUP_ROWS) {
        for (; k + 4 <= h.width; k += 4) {
            const std::array<hn::Vec128<std::uint8_t>, 4> pixel{
                horizontal_sums<T>(tile, h, k), horizontal_sums<T>(tile, h, k + 1), horizontal_sums<T>(tile, h, k + 2),
                horizontal_sums<T>(tile, h, k + 3)};
            store_four(pixel, out, std::size_t{k} * 4);
        }
    }
    // This buffer holds one tile column's 16 levels. Only the group's own rows are copied out, so
    // the repeated rows of a short group are never written.
    alignas(16) std::uint8_t bytes[TILE_COLUMN];
    for (; k < h.width; ++k) {
        hn::StoreU(horizontal_sums<T>(tile, h, k), hn::Full128<std::uint8_t>(), bytes);
        for (std::uint32_t r = 0; r < rows; ++r) std::memcpy(out[r] + std::size_t{k} * 4, bytes + r * 4, 4);
    }
}

using HorizontalGroup = void (*)(const float*, const HorizontalTaps&, std::uint8_t* const*, std::uint32_t);

template <std::size_t... T>
constexpr std::array<HorizontalGroup, sizeof...(T)> horizontal_groups(std::index_sequence<T...>) {
    return {horizontal_group<static_cast<std::uint32_t>(T)>...};
}
// This holds one horizontal_group per tap count, indexed as VERTICAL_ROWS is.
constexpr auto HORIZONTAL_GROUPS = horizontal_groups(std::make_index_sequence<plain::UNROLLED_TAPS + 1>());

void horizontal_lanes(const float* tile, const HorizontalTaps& h, std::uint8_t* const* out, std::uint32_t rows) {
    // Every pixel shares h.taps, so one choice serves the whole group.
    HORIZONTAL_GROUPS[h.taps <= plain::UNROLLED_TAPS ? h.taps : 0](tile, h, out, rows);
}

#else

// The scalar target has no whole pixel per vector, so it runs the plain loops.
void vertical_lanes(const VerticalGroup& g, float* tile) { plain::vertical(g, tile); }
void horizontal_lanes(const float* tile, const HorizontalTaps& h, std::uint8_t* const* out, std::uint32_t rows) {
    plain::horizontal(tile, h, out, rows);
}

#endif

}  // namespace
}  // namespace kv::generate::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kv::generate {
namespace {

// The CPU features each target's code is compiled for.
bool has_ssse3() { return __builtin_cpu_supports("ssse3") != 0; }
// Each check includes the narrower ones. A target is offered only where all the features listed
// for it, and for every narrower target, are present.
bool has_sse4() {
    return has_ssse3() && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
           __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
}
bool has_avx2() {
    return has_sse4() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") &&
           __builtin_cpu_supports("f16c");
}
bool has_avx3() {
    return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}
// The emulated and scalar targets need no CPU feature.
bool always() { return true; }

struct Target {
    bool (*supported)();
    ResizePasses passes;
};

// Widest first.
constexpr Target TARGETS[] = {
#if HWY_TARGETS & HWY_AVX3
    {has_avx3, {"AVX3", N_AVX3::vertical_lanes, N_AVX3::horizontal_lanes}},
#endif
#if HWY_TARGETS & HWY_AVX2
    {has_avx2, {"AVX2", N_AVX2::vertical_lanes, N_AVX2::horizontal_lanes}},
#endif
#if HWY_TARGETS & HWY_SSE4
    {has_sse4, {"SSE4", N_SSE4::vertical_lanes, N_SSE4::horizontal_lanes}},
#endif
#if HWY_TARGETS & HWY_SSSE3
    {has_ssse3, {"SSSE3", N_SSSE3::vertical_lanes, N_SSSE3::horizontal_lanes}},
#endif
#if HWY_TARGETS & HWY_EMU128
    {always, {"EMU128", N_EMU128::vertical_lanes, N_EMU128::horizontal_lanes}},
#endif
#if HWY_TARGETS & HWY_SCALAR
    {always, {"SCALAR", N_SCALAR::vertical_lanes, N_SCALAR::horizontal_lanes}},
#endif
};

// This is the fallback when no compiled target is supported.
constexpr ResizePasses PLAIN{"plain", plain::vertical, plain::horizontal};

}  // namespace

const ResizePasses& plain_resize_passes() { return PLAIN; }

// A function-local static is initialised once, even when the first calls come from several
// threads, so the CPU is probed only on the first call.
const ResizePasses& chosen_resize_passes() {
    static const ResizePasses& chosen = []() -> const ResizePasses& {
        for (const Target& t : TARGETS) {
            if (t.supported()) return t.passes;
        }
        return PLAIN;
    }();
    return chosen;
}

// These are all the targets this CPU supports, in TARGETS order, for comparing each one with
// plain_resize_passes.
std::vector<ResizePasses> resize_pass_targets() {
    std::vector<ResizePasses> offered;
    for (const Target& t : TARGETS) {
        if (t.supported()) offered.push_back(t.passes);
    }
    return offered;
}

}  // namespace kv::generate
#endif
