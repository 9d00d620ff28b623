#pragma once

// Encoded images made at test time: JPEG files through libjpeg (and by hand
// where libjpeg would refuse to write them), PNG files with damaged checksums.

#include <libdeflate.h>
#include <spng.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "generate/png_encode.hpp"
#include "generate/rgba_image.hpp"

namespace kv::generate::testing {

// The RGB channels of the image as a baseline or progressive JPEG, 4:4:4 or
// with chroma halved both ways (4:2:0).
inline std::vector<std::uint8_t> jpeg_of(const RgbaImage& image, bool progressive, bool subsampled = false) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    if (subsampled) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(std::size_t{image.width} * 3);
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* p = image.at(0, info.next_scanline);
        for (std::uint32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = p[x * 4 + c];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);  // NOLINT(bugprone-multi-level-implicit-pointer-conversion): libjpeg's malloc'd buffer
    jpeg_destroy_compress(&info);
    return bytes;
}

// libspng's RGBA8 pixels of the file, as the general decoder asks for them;
// empty when libspng refuses the file.
inline std::vector<std::uint8_t> libspng_rgba(const std::vector<std::uint8_t>& png) {
    spng_ctx* ctx = spng_ctx_new(0);
    std::vector<std::uint8_t> out;
    std::size_t size = 0;
    if (spng_set_png_buffer(ctx, png.data(), png.size()) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        out.resize(size);
        if (spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) out.clear();
    }
    spng_ctx_free(ctx);
    return out;
}

// Offset of the last start-of-scan marker.
inline std::size_t last_scan_offset(const std::vector<std::uint8_t>& jpeg) {
    for (std::size_t i = jpeg.size() - 2; i-- > 0;) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i;
    }
    throw std::runtime_error("no scan");
}

// The file with its last scan (header and data, up to the end marker)
// written `copies` times in a row.
inline std::vector<std::uint8_t> with_last_scan_repeated(const std::vector<std::uint8_t>& jpeg, int copies) {
    const std::size_t begin = last_scan_offset(jpeg);
    const std::size_t end = jpeg.size() - 2;  // the end-of-image marker
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (int i = 1; i < copies; ++i) out.insert(out.end(), jpeg.begin() + begin, jpeg.begin() + end);
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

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

// The chunk of the given type: offset of its length field.
inline std::size_t png_chunk(const std::vector<std::uint8_t>& png, const char (&type)[5]) {
    for (std::size_t i = 8; i + 12 <= png.size();) {
        const std::uint32_t length = (std::uint32_t{png[i]} << 24) | (std::uint32_t{png[i + 1]} << 16) |
                                     (std::uint32_t{png[i + 2]} << 8) | png[i + 3];
        if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(i + 4))) return i;
        i += 12 + length;
    }
    throw std::runtime_error("no such chunk");
}

inline std::uint32_t png_chunk_length(const std::vector<std::uint8_t>& png, std::size_t at) {
    return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) |
           png[at + 3];
}

// Rewrites the CRC of the chunk at `at` to match its type and data.
inline void fix_png_crc(std::vector<std::uint8_t>& png, std::size_t at) {
    const std::uint32_t length = png_chunk_length(png, at);
    const std::uint32_t crc = libdeflate_crc32(0, png.data() + at + 4, length + 4);
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

}  // namespace kv::generate::testing
