#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kv::generate {

// The decoding work of a JPEG file's scans, counted in 8 × 8 blocks.
struct JpegScanWork {
    int scans = 0;
    std::uint64_t scanned_blocks = 0;  // blocks decoded, summed over the scans
    std::uint64_t image_blocks = 0;    // blocks of one pass over every component
};

// The limits on that work: the error text when a file goes past them. A
// progressive file may repeat scans without end (a "scan bomb": a small file
// that keeps a decoder busy for minutes); libjpeg's own progressions use at
// most ten scans and visit each block about five times.
// Allocates nothing: it runs inside libjpeg's callbacks.
std::optional<std::string_view> jpeg_scan_limit_error(const JpegScanWork& work);

// Blocks of one pass over a component, with the padding an interleaved scan
// adds to fill its last units.
std::uint64_t jpeg_component_pass_blocks(std::uint64_t width_in_blocks, std::uint64_t height_in_blocks,
                                         int h_samp_factor, int v_samp_factor);

// Walks the file's markers without decoding anything and adds up its scans,
// stopping at the first limit passed: a bomb is refused before the decoder
// has taken any memory. Nothing when the file is within the limits; files the
// walk does not understand are left to the decoder, which counts again.
std::optional<std::string_view> survey_jpeg_scans(std::span<const std::uint8_t> bytes);

}  // namespace kv::generate
