#pragma once

// A progressive JPEG of endless scans, built by hand (libjpeg would refuse to
// write it): for the tests of the decoding limits and for the benchmarks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kv::testing {

class BitWriter {
public:
    void put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = static_cast<std::uint8_t>((current_ << 1) | ((bits >> i) & 1u));
            if (++filled_ == 8) flush_byte();
        }
    }
    // Pads with one bits, as the format asks.
    std::vector<std::uint8_t> finish() {
        while (filled_ != 0) put(1, 1);
        return std::move(bytes_);
    }

private:
    void flush_byte() {
        bytes_.push_back(current_);
        if (current_ == 0xFF) bytes_.push_back(0x00);
        current_ = 0;
        filled_ = 0;
    }
    std::vector<std::uint8_t> bytes_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

// A grey progressive JPEG of width × height built by hand: one DC scan, then
// the same full-band AC scan `ac_scans` times. Every block's AC band is
// empty, so each AC scan is a few bytes of end-of-band runs over all blocks,
// and repeating it is valid and warning-free: the "scan bomb", whose cost
// grows with the pixels times the scans while the file stays small.
inline std::vector<std::uint8_t> progressive_scan_bomb(std::uint16_t width, std::uint16_t height, int ac_scans) {
    std::vector<std::uint8_t> f{0xFF, 0xD8};
    const auto segment = [&f](std::uint8_t marker, const std::vector<std::uint8_t>& body) {
        const std::size_t length = body.size() + 2;
        f.insert(f.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        f.insert(f.end(), body.begin(), body.end());
    };
    std::vector<std::uint8_t> dqt{0x00};
    dqt.resize(65, 1);
    segment(0xDB, dqt);
    segment(0xC2, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                   static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
    // DC table: one code "0" for difference category 0.
    std::vector<std::uint8_t> dc{0x00, 1};
    dc.resize(17, 0);
    dc.push_back(0x00);
    segment(0xC4, dc);
    // AC table: end-of-band runs EOB0 … EOB14 as the 4-bit codes 0 … 14.
    std::vector<std::uint8_t> ac{0x10, 0, 0, 0, 15};
    ac.resize(17, 0);
    for (std::uint8_t r = 0; r <= 14; ++r) ac.push_back(static_cast<std::uint8_t>(r << 4));
    segment(0xC4, ac);

    const std::uint64_t blocks = ((width + 7u) / 8u) * std::uint64_t{(height + 7u) / 8u};
    segment(0xDA, {1, 1, 0x00, 0, 0, 0x00});
    BitWriter dc_data;
    for (std::uint64_t b = 0; b < blocks; ++b) dc_data.put(0, 1);
    const std::vector<std::uint8_t> dc_bytes = dc_data.finish();
    f.insert(f.end(), dc_bytes.begin(), dc_bytes.end());

    BitWriter ac_data;
    for (std::uint64_t left = blocks; left > 0;) {
        const std::uint64_t run = std::min<std::uint64_t>(left, 32767);
        int r = 0;
        while ((std::uint64_t{2} << r) <= run) ++r;
        ac_data.put(static_cast<std::uint32_t>(r), 4);
        ac_data.put(static_cast<std::uint32_t>(run - (std::uint64_t{1} << r)), r);
        left -= run;
    }
    const std::vector<std::uint8_t> ac_bytes = ac_data.finish();
    for (int s = 0; s < ac_scans; ++s) {
        segment(0xDA, {1, 1, 0x00, 1, 63, 0x00});
        f.insert(f.end(), ac_bytes.begin(), ac_bytes.end());
    }
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

}  // namespace kv::testing
