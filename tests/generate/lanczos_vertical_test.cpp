#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "generate/lanczos_vertical.hpp"

namespace kv::generate {
namespace {

// Every vector target compiled in and offered by this CPU, and the one the
// pass picks, against the plain
// loop, bit for bit, on noise: widths that leave every kind of tail, tap
// counts of shrinking and enlarging, weights of both signs.
TEST(LanczosVertical, EveryTargetGivesTheScalarBits) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> weight(-0.3f, 1.1f);
    std::vector<VerticalPassTarget> targets = vertical_pass_targets();
    ASSERT_GE(targets.size(), 2u) << "no vector target on an x86-64 CPU";
    targets.push_back({"chosen", vertical_pass});
    for (const VerticalPassTarget& target : targets) {
        for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{15}, std::size_t{16},
                                  std::size_t{17}, std::size_t{63}, std::size_t{64}, std::size_t{1290 * 4 + 7}}) {
            for (std::uint32_t taps : {1u, 6u, 7u, 13u}) {
                const std::size_t stride = count + 5;
                std::vector<std::uint8_t> rows(stride * taps);
                for (auto& b : rows) b = static_cast<std::uint8_t>(rng());
                std::vector<float> w(taps);
                for (auto& v : w) v = weight(rng);
                std::vector<float> vector_out(count), scalar_out(count);
                target.pass(rows.data(), stride, w.data(), taps, count, vector_out.data());
                vertical_pass_scalar(rows.data(), stride, w.data(), taps, count, scalar_out.data());
                ASSERT_EQ(std::memcmp(vector_out.data(), scalar_out.data(), count * sizeof(float)), 0)
                    << target.name << " count " << count << " taps " << taps;
            }
        }
    }
}

}  // namespace
}  // namespace kv::generate
