#pragma once

// Encoded images made at test time: JPEG files through libjpeg (and by hand
// where libjpeg would refuse to write them), PNG files with damaged checksums.

#include <libdeflate.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "generate/png_encode.hpp"
#include "generate/rgba_image.hpp"
#include "support/jpeg_scan_bomb.hpp"

namespace kv::generate::testing {

// A JPEG through libjpeg: `set_up` chooses its colour spaces and settings
// after libjpeg's defaults, `row` gives each row's samples.
template <typename SetUp, typename Row>
std::vector<std::uint8_t> compressed_jpeg(std::uint32_t width, std::uint32_t height, int components,
                                          J_COLOR_SPACE input, SetUp set_up, Row row) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = input;
    jpeg_set_defaults(&info);
    set_up(info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row(info.next_scanline)};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);  // NOLINT(bugprone-multi-level-implicit-pointer-conversion): libjpeg's malloc'd buffer
    jpeg_destroy_compress(&info);
    return bytes;
}

// The RGB channels of the image as a baseline or progressive JPEG, 4:4:4 or
// with chroma halved both ways (4:2:0).
inline std::vector<std::uint8_t> jpeg_of(const RgbaImage& image, bool progressive, bool subsampled = false) {
    std::vector<std::uint8_t> row(std::size_t{image.width} * 3);
    return compressed_jpeg(
        image.width, image.height, 3, JCS_RGB,
        [&](jpeg_compress_struct& info) {
            jpeg_set_quality(&info, 95, TRUE);
            for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
            if (subsampled) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;
            if (progressive) jpeg_simple_progression(&info);
        },
        [&](JDIMENSION y) {
            const std::uint8_t* p = image.at(0, y);
            for (std::uint32_t x = 0; x < image.width; ++x)
                for (int c = 0; c < 3; ++c) row[x * 3 + c] = p[x * 4 + c];
            return row.data();
        });
}

// Four-channel pixels as a baseline 4:4:4 JPEG stored as CMYK or YCCK (from
// the same CMYK values), with or without the Adobe marker.
inline std::vector<std::uint8_t> cmyk_jpeg_of(std::uint32_t width, std::uint32_t height,
                                              const std::vector<std::uint8_t>& cmyk, J_COLOR_SPACE stored,
                                              bool adobe_marker) {
    std::vector<std::uint8_t> row(std::size_t{width} * 4);
    return compressed_jpeg(
        width, height, 4, JCS_CMYK,
        [&](jpeg_compress_struct& info) {
            jpeg_set_colorspace(&info, stored);
            info.write_Adobe_marker = adobe_marker ? TRUE : FALSE;
            jpeg_set_quality(&info, 100, TRUE);
            for (int c = 0; c < 4; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
        },
        [&](JDIMENSION y) {
            std::copy_n(cmyk.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width * 4), row.size(),
                        row.begin());
            return row.data();
        });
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

// The scan bomb is shared with the benchmarks.
using ::kv::testing::progressive_scan_bomb;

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
