/*
 * Walks a JPEG file's markers without decoding to count the 8 × 8 blocks its scans will decode,
 * and holds the limits that refuse a file whose scans cost too much. survey_jpeg_scans takes the
 * size and sampling factors from the first frame header and sums one pass over every component
 * into image_blocks. It then adds each scan's blocks and checks jpeg_scan_limit_error after every
 * scan. The decoder's own counting in jpeg_decode.cpp uses the same limit check and pass formula.
 */
#include "generate/internal/jpeg_scans.hpp"

#include <algorithm>
#include <array>

namespace kv::generate {
namespace {

constexpr int MAX_JPEG_SCANS = 100;
constexpr std::string_view TOO_MANY_SCANS = "The JPEG file has more than 100 scans";
constexpr std::string_view TOO_MUCH_WORK = "The JPEG file's scans exceed the decoding limit";
constexpr std::uint64_t MAX_JPEG_BLOCK_PASSES = 16;
// Small images may take more passes up to this many blocks: that work is
// cheap, and their scans are bounded by the scan limit.
constexpr std::uint64_t MIN_JPEG_BLOCK_BUDGET = std::uint64_t{1} << 20;
constexpr int BLOCK_SIDE = 8;
constexpr int MAX_COMPONENTS = 10;
constexpr int MAX_SAMPLING = 4;

constexpr std::uint8_t MARKER = 0xFF;
constexpr std::uint8_t END_OF_IMAGE = 0xD9;
constexpr std::uint8_t START_OF_SCAN = 0xDA;
constexpr std::uint8_t TEMPORARY = 0x01;
constexpr std::uint8_t FIRST_RESTART = 0xD0;
constexpr std::uint8_t LAST_RESTART = 0xD7;

struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
};

struct Frame {
    bool seen = false;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    int components = 0;
    std::array<Component, MAX_COMPONENTS> component{};
    int h_max = 1;
    int v_max = 1;
};

std::uint64_t round_up_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Start-of-frame markers of the Huffman and arithmetic processes; C4 (tables),
// C8 (reserved) and CC (arithmetic conditioning) are no frames.
bool is_frame_marker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// A component's own width in blocks, scaled by its share of the sampling and rounded up: width
// 100, h 1 and h_max 2 give ceil(100 / 16) = 7.
std::uint64_t width_in_blocks(const Frame& f, const Component& c) {
    return round_up_div(f.width * static_cast<std::uint64_t>(c.h), static_cast<std::uint64_t>(f.h_max) * BLOCK_SIDE);
}

std::uint64_t height_in_blocks(const Frame& f, const Component& c) {
    return round_up_div(f.height * static_cast<std::uint64_t>(c.v), static_cast<std::uint64_t>(f.v_max) * BLOCK_SIDE);
}

// s follows the length bytes: precision (not read), height, width, component count, then three
// bytes per component with h in the high and v in the low nibble. A short segment or a factor
// outside 1 to 4 rejects the frame.
bool read_frame(std::span<const std::uint8_t> s, Frame& f) {
    if (s.size() < 6) return false;
    f.height = (std::uint64_t{s[1]} << 8) | s[2];
    f.width = (std::uint64_t{s[3]} << 8) | s[4];
    f.components = s[5];
    if (f.components < 1 || f.components > MAX_COMPONENTS || s.size() < 6 + 3 * std::size_t(f.components)) {
        return false;
    }
    for (int c = 0; c < f.components; ++c) {
        Component& k = f.component[c];
        k.id = s[6 + 3 * c];
        k.h = s[7 + 3 * c] >> 4;
        k.v = s[7 + 3 * c] & 15;
        if (k.h < 1 || k.h > MAX_SAMPLING || k.v < 1 || k.v > MAX_SAMPLING) return false;
        f.h_max = std::max(f.h_max, k.h);
        f.v_max = std::max(f.v_max, k.v);
    }
    f.seen = true;
    return true;
}

// Blocks one scan decodes: a single component's own blocks, or whole units
// of every component in it.
std::uint64_t scan_blocks(std::span<const std::uint8_t> s, const Frame& f) {
    if (!f.seen || s.empty()) return 0;
    const int n = s[0];
    if (n < 1 || s.size() < 1 + 2 * std::size_t(n)) return 0;
    std::uint64_t blocks_in_unit = 0;
    const Component* only = nullptr;
    for (int i = 0; i < n; ++i) {
        const int id = s[1 + 2 * i];
        for (int c = 0; c < f.components; ++c) {
            if (f.component[c].id != id) continue;
            only = &f.component[c];
            blocks_in_unit += static_cast<std::uint64_t>(only->h) * static_cast<std::uint64_t>(only->v);
        }
    }
    // One component: its own blocks, with no unit padding. Interleaved: whole units of every
    // listed component, so a 100 × 50 frame with largest factors 2 × 2 has 7 × 4 units, and with
    // factors 2 × 2, 1 × 1 and 1 × 1 decodes 28 × 6 = 168 blocks. A scan id not in the frame adds
    // nothing.
    if (n == 1) return only ? width_in_blocks(f, *only) * height_in_blocks(f, *only) : 0;
    return round_up_div(f.width, static_cast<std::uint64_t>(f.h_max) * BLOCK_SIDE) *
           round_up_div(f.height, static_cast<std::uint64_t>(f.v_max) * BLOCK_SIDE) * blocks_in_unit;
}

// The offset of the marker ending the entropy-coded data that starts at `at`.
std::size_t skip_entropy_data(std::span<const std::uint8_t> b, std::size_t at) {
    // Stuffed zeros, fill bytes and restart markers belong to the data and are passed over; the
    // result is the 0xFF of the next other marker, or the end.
    for (; at + 1 < b.size(); ++at) {
        if (b[at] != MARKER) continue;
        const std::uint8_t next = b[at + 1];
        if (next == 0 || next == MARKER || (next >= FIRST_RESTART && next <= LAST_RESTART)) continue;
        return at;
    }
    return b.size();
}

}  // namespace

// For 10 × 7 blocks with factors 2 and 2: 11 × 8 = 88.
std::uint64_t jpeg_component_pass_blocks(std::uint64_t width_in_blocks, std::uint64_t height_in_blocks,
                                         int h_samp_factor, int v_samp_factor) {
    return (width_in_blocks + static_cast<std::uint64_t>(h_samp_factor) - 1) *
           (height_in_blocks + static_cast<std::uint64_t>(v_samp_factor) - 1);
}

std::optional<std::string_view> jpeg_scan_limit_error(const JpegScanWork& work) {
    if (work.scans > MAX_JPEG_SCANS) return TOO_MANY_SCANS;
    // Sixteen passes, but never less than 2^20 blocks: an image of 1,000 blocks may scan
    // 1,048,576, and one of 1,000,000 may scan 16,000,000.
    if (work.scanned_blocks > std::max(work.image_blocks * MAX_JPEG_BLOCK_PASSES, MIN_JPEG_BLOCK_BUDGET)) {
        return TOO_MUCH_WORK;
    }
    return std::nullopt;
}

std::optional<std::string_view> survey_jpeg_scans(std::span<const std::uint8_t> b) {
    Frame frame;
    JpegScanWork work;
    std::size_t at = 2;  // after the start-of-image marker
    for (;;) {
        // Found as libjpeg finds it: other bytes before a marker are skipped
        // (with a warning that other readers ignore), fill bytes too, and a
        // stuffed zero is no marker.
        while (at < b.size() && b[at] != MARKER) ++at;
        while (at < b.size() && b[at] == MARKER) ++at;
        // Running out of bytes, a cut-short length or a length under 2 ends the walk without
        // error, leaving the damage to the decoder.
        if (at >= b.size()) break;
        const std::uint8_t marker = b[at++];
        if (marker == 0) continue;
        if (marker == END_OF_IMAGE) break;
        if (marker == TEMPORARY || (marker >= FIRST_RESTART && marker <= LAST_RESTART)) continue;
        if (at + 2 > b.size()) break;
        const std::size_t length = (std::size_t{b[at]} << 8) | b[at + 1];
        if (length < 2 || at + length > b.size()) break;
        const std::span<const std::uint8_t> segment = b.subspan(at + 2, length - 2);
        at += length;
        // Only the first frame header is read; a later one is skipped like any other segment, and
        // one that fails to parse ends the walk.
        if (is_frame_marker(marker) && !frame.seen) {
            if (!read_frame(segment, frame)) break;
            for (int c = 0; c < frame.components; ++c) {
                const Component& k = frame.component[c];
                work.image_blocks +=
                    jpeg_component_pass_blocks(width_in_blocks(frame, k), height_in_blocks(frame, k), k.h, k.v);
            }
        } else if (marker == START_OF_SCAN) {
            // A scan before any frame header counts toward the scan limit but adds no blocks;
            // after the check, the walk skips the scan's entropy-coded data.
            ++work.scans;
            work.scanned_blocks += scan_blocks(segment, frame);
            if (auto error = jpeg_scan_limit_error(work)) return error;
            at = skip_entropy_data(b, at);
        }
    }
    return std::nullopt;
}

}  // namespace kv::generate
