// The vertical Lanczos3 pass on every vector width the CPU offers (Google
// Highway, chosen at run time). Each lane sums its taps one by one in order,
// a multiply then an add, exactly as the scalar loop does, so every target
// gives the same bits.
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

HWY_EXPORT(vertical_pass_lanes);

void vertical_pass(const std::uint8_t* top, std::size_t stride, const float* weights, std::uint32_t taps,
                   std::size_t count, float* out) {
    HWY_DYNAMIC_DISPATCH(vertical_pass_lanes)(top, stride, weights, taps, count, out);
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
