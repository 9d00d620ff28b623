#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::generate {

// One row of the vertical pass over `count` channel bytes: out[i] is the sum
// over t of top[t × stride + i] × weights[t], added in tap order. Vectorised
// for the CPU at hand; the same bits as vertical_pass_scalar.
void vertical_pass(const std::uint8_t* top, std::size_t stride, const float* weights, std::uint32_t taps,
                   std::size_t count, float* out);

// The plain loop, for the tail of a row and to test the vector code against.
void vertical_pass_scalar(const std::uint8_t* top, std::size_t stride, const float* weights, std::uint32_t taps,
                          std::size_t count, float* out);

// Every compiled version this CPU can run, widest first.
struct VerticalPassTarget {
    const char* name;
    void (*pass)(const std::uint8_t* top, std::size_t stride, const float* weights, std::uint32_t taps,
                 std::size_t count, float* out);
};
std::vector<VerticalPassTarget> vertical_pass_targets();

}  // namespace kv::generate
