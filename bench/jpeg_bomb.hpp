/*
 * Builds in memory a small greyscale progressive JPEG whose decoding cost grows with the number of
 * repeated AC scans. The `segment` lambda appends each marker segment with its length, and `bits`
 * packs codes most significant bit first with byte stuffing. The DC scan data is coded once, one
 * bit per block. The AC scan data is built once and copied after every AC scan header.
 */
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kv::bench {

// A grey progressive JPEG made by hand: one DC scan, then the same empty
// full-band AC scan `ac_scans` times (end-of-band runs over every block).
// Valid and warning-free; the tests build the same file (codec_fixtures.hpp).
inline std::vector<std::uint8_t> scan_bomb(std::uint16_t width, std::uint16_t height, int ac_scans) {
    std::vector<std::uint8_t> f{0xFF, 0xD8};
    const auto segment = [&f](std::uint8_t marker, std::vector<std::uint8_t> body) {
        const std::size_t length = body.size() + 2;
        // The length field counts its own two bytes, hence the body size plus 2.
        f.insert(f.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        f.insert(f.end(), body.begin(), body.end());
    };
    std::vector<std::uint8_t> dqt(65, 1);
    dqt[0] = 0;
    segment(0xDB, dqt);
    segment(0xC2, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                   static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
    std::vector<std::uint8_t> dc(17, 0);
    dc[1] = 1;  // one 1-bit code: difference category 0
    dc.push_back(0);
    segment(0xC4, dc);
    std::vector<std::uint8_t> ac(17, 0);
    ac[0] = 0x10;
    ac[4] = 15;  // 4-bit codes 0 … 14: EOB0 … EOB14
    for (std::uint8_t r = 0; r <= 14; ++r) ac.push_back(static_cast<std::uint8_t>(r << 4));
    segment(0xC4, ac);
    // Each dimension rounds up to whole 8-pixel blocks; 4096 by 4096 gives 512 × 512 = 262144
    // blocks.
    const std::uint64_t blocks = ((width + 7u) / 8u) * std::uint64_t{(height + 7u) / 8u};
    const auto bits = [](const std::vector<std::pair<std::uint32_t, int>>& codes) {
        std::vector<std::uint8_t> out;
        std::uint32_t current = 0;
        int filled = 0;
        const auto put = [&](std::uint32_t v, int n) {
            for (int i = n - 1; i >= 0; --i) {
                current = (current << 1) | ((v >> i) & 1u);
                if (++filled == 8) {
                    out.push_back(static_cast<std::uint8_t>(current));
                    // A zero byte follows every 0xFF data byte, so the data is never read as a
                    // marker.
                    if (out.back() == 0xFF) out.push_back(0);
                    current = 0;
                    filled = 0;
                }
            }
        };
        for (const auto& [v, n] : codes) put(v, n);
        while (filled != 0) put(1, 1);
        return out;
    };
    segment(0xDA, {1, 1, 0x00, 0, 0, 0x00});
    const std::vector<std::uint8_t> dc_data = bits(std::vector<std::pair<std::uint32_t, int>>(blocks, {0, 1}));
    f.insert(f.end(), dc_data.begin(), dc_data.end());
    std::vector<std::pair<std::uint32_t, int>> runs;
    for (std::uint64_t left = blocks; left > 0;) {
        // One end-of-band run covers at most 32767 blocks, so larger counts split into several
        // runs.
        const std::uint64_t run = std::min<std::uint64_t>(left, 32767);
        int r = 0;
        while ((std::uint64_t{2} << r) <= run) ++r;
        // r is the run's highest set bit. For a run of 32767, r = 14: code 14, then 14 extra bits
        // holding 32767 − 16384 = 16383. For a remainder of 8, r = 3 and the extra bits are 0.
        runs.emplace_back(r, 4);
        runs.emplace_back(static_cast<std::uint32_t>(run - (std::uint64_t{1} << r)), r);
        left -= run;
    }
    const std::vector<std::uint8_t> ac_data = bits(runs);
    for (int s = 0; s < ac_scans; ++s) {
        segment(0xDA, {1, 1, 0x00, 1, 63, 0x00});
        f.insert(f.end(), ac_data.begin(), ac_data.end());
    }
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

}  // namespace kv::bench
