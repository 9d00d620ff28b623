// The vertical Lanczos3 pass on every vector width the CPU offers (Google
// Highway's operations, compiled for each x86 target). Each lane sums its
// taps one by one in order, a multiply then an add, exactly as the scalar
// loop does, so every target gives the same bits.
//
// The target is chosen here rather than by libhwy: loading that library
// calibrates a timer in its start-up code, about 5 ms added to every start of
// the program.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE KV_LANCZOS_VERTICAL_FILE
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "generate/lanczos_vertical.hpp"

HWY_BEFORE_NAMESPACE();
namespace kv::generate::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

void vertical_pass_lanes(const std::uint8_t* top, std::size_t stride, const float* weights, std::uint32_t taps,
                         std::size_t count, float* out) {
    const hn::ScalableTag<float> d;
    const hn::Rebind<std::int32_t, decltype(d)> d32;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const std::size_t n = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + n <= count; i += n) {
        auto acc = hn::Zero(d);
        for (std::uint32_t t = 0; t < taps; ++t) {
            const auto v = hn::ConvertTo(d, hn::PromoteTo(d32, hn::LoadU(d8, top + t * stride + i)));
            acc = hn::Add(acc, hn::Mul(v, hn::Set(d, weights[t])));
        }
        hn::StoreU(acc, d, out + i);
    }
    if (i < count) vertical_pass_scalar(top + i, stride, weights, taps, count - i, out + i);
}

}  // namespace
}  // namespace kv::generate::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kv::generate {
namespace {

using PassFn = void (*)(const std::uint8_t*, std::size_t, const float*, std::uint32_t, std::size_t, float*);

// The CPU features each target's code is compiled for.
bool has_ssse3() { return __builtin_cpu_supports("ssse3") != 0; }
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

struct Target {
    const char* name;
    bool (*supported)();
    PassFn pass;
};

bool always() { return true; }

// Widest first.
constexpr Target TARGETS[] = {
#if HWY_TARGETS & HWY_AVX3
    {"AVX3", has_avx3, N_AVX3::vertical_pass_lanes},
#endif
#if HWY_TARGETS & HWY_AVX2
    {"AVX2", has_avx2, N_AVX2::vertical_pass_lanes},
#endif
#if HWY_TARGETS & HWY_SSE4
    {"SSE4", has_sse4, N_SSE4::vertical_pass_lanes},
#endif
#if HWY_TARGETS & HWY_SSSE3
    {"SSSE3", has_ssse3, N_SSSE3::vertical_pass_lanes},
#endif
#if HWY_TARGETS & HWY_EMU128
    {"EMU128", always, N_EMU128::vertical_pass_lanes},
#endif
#if HWY_TARGETS & HWY_SCALAR
    {"SCALAR", always, N_SCALAR::vertical_pass_lanes},
#endif
};

PassFn chosen_pass() {
    for (const Target& t : TARGETS) {
        if (t.supported()) return t.pass;
    }
    return vertical_pass_scalar;
}

}  // namespace

void vertical_pass(const std::uint8_t* top, std::size_t stride, const float* weights, std::uint32_t taps,
                   std::size_t count, float* out) {
    static const PassFn pass = chosen_pass();
    pass(top, stride, weights, taps, count, out);
}

std::vector<VerticalPassTarget> vertical_pass_targets() {
    std::vector<VerticalPassTarget> offered;
    for (const Target& t : TARGETS) {
        if (t.supported()) offered.push_back({t.name, t.pass});
    }
    return offered;
}

void vertical_pass_scalar(const std::uint8_t* top, std::size_t stride, const float* weights, std::uint32_t taps,
                          std::size_t count, float* out) {
    for (std::size_t i = 0; i < count; ++i) {
        float acc = 0.0f;
        for (std::uint32_t t = 0; t < taps; ++t) acc = acc + static_cast<float>(top[t * stride + i]) * weights[t];
        out[i] = acc;
    }
}

}  // namespace kv::generate
#endif
