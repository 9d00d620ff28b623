#include "generate/internal/jpeg_decode.hpp"

#include <fmt/format.h>

// jpeglib.h needs FILE and size_t first.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "generate/image_decode.hpp"
#include "generate/internal/jpeg_scans.hpp"

namespace kv::generate {
namespace {

// libjpeg reports errors through a handler that must not return, and its C
// frames cannot be unwound by an exception: the decoder jumps back to
// decode_jpeg. Everything that changes after the jump point lives in this
// heap object, so no local is left indeterminate and no destructor is skipped.
struct JpegDecoder {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    std::array<char, JMSG_LENGTH_MAX> message{};
    bool created = false;
    int scan = 0;  // libjpeg's number of the scan being read
    JpegScanWork work;
    RgbaImage image;
    std::vector<JSAMPROW> rows;

    JpegDecoder() = default;
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
    ~JpegDecoder() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

JpegDecoder& decoder_of(j_common_ptr info) { return *static_cast<JpegDecoder*>(info->client_data); }

// Only trivially destructible objects may be alive between here and the jump
// point: the jump skips destructors.
[[noreturn]] void fail_jpeg(JpegDecoder& d, std::string_view text) {
    const std::size_t n = std::min(text.size(), d.message.size() - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), d.message.begin());
    d.message[n] = '\0';
    std::longjmp(d.jump, 1);  // NOLINT(cert-err52-cpp): libjpeg's handlers must not return
}

[[noreturn]] void jpeg_error_exit(j_common_ptr info) {
    JpegDecoder& d = decoder_of(info);
    (*info->err->format_message)(info, d.message.data());
    std::longjmp(d.jump, 1);  // NOLINT(cert-err52-cpp): libjpeg's handlers must not return
}

// libjpeg goes on after a warning with made-up data (a grey lower half for a
// file cut short, any order of scans): a warning about the data is a failure.
void jpeg_emit_message(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    switch (info->err->msg_code) {
        case JWRN_ADOBE_XFORM:  // metadata only; the pixels are whole
        case JWRN_JFIF_MAJOR:
        case JWRN_BOGUS_ICC:
            return;
        default:
            break;
    }
    jpeg_error_exit(info);
}

// Called before every row of coefficients is read: each new scan is counted
// before its data is decoded, so a file of endless scans stops at once.
void jpeg_progress(j_common_ptr common) {
    JpegDecoder& d = decoder_of(common);
    const jpeg_decompress_struct& info = d.info;
    if (info.input_scan_number == d.scan) return;
    d.scan = info.input_scan_number;
    ++d.work.scans;
    d.work.scanned_blocks += std::uint64_t{info.MCUs_per_row} * info.MCU_rows_in_scan * info.blocks_in_MCU;
    if (const std::optional<std::string_view> error = jpeg_scan_limit_error(d.work)) fail_jpeg(d, *error);
}

// CMYK as libjpeg gives it, to RGBA in place. The inks are stored inverted
// (255 is no ink), as Adobe writes them; a file without Adobe's marker is
// read the same way, as the page's decoder reads it for the thumbnail.
void cmyk_to_rgba(std::uint8_t* row, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x, row += 4) {
        const unsigned k = row[3];
        for (int c = 0; c < 3; ++c) row[c] = static_cast<std::uint8_t>((row[c] * k * 2 + 255) / 510);
        row[3] = 255;
    }
}

bool is_decodable_colour_space(J_COLOR_SPACE space) {
    return space == JCS_GRAYSCALE || space == JCS_RGB || space == JCS_YCbCr || space == JCS_CMYK || space == JCS_YCCK;
}

// The whole decoding, or with header_only everything up to the pixels: the
// scan survey, the header, the size and the colour space (the image is then
// empty).
std::expected<RgbaImage, std::string> read_jpeg(std::span<const std::uint8_t> bytes, bool header_only) {
    if (const auto error = survey_jpeg_scans(bytes)) return std::unexpected(std::string(*error));
    const auto decoder = std::make_unique<JpegDecoder>();
    JpegDecoder& d = *decoder;
    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = jpeg_error_exit;
    d.errors.emit_message = jpeg_emit_message;
    d.progress.progress_monitor = jpeg_progress;
    d.info.client_data = &d;
    if (setjmp(d.jump) != 0) {  // NOLINT(cert-err52-cpp): see JpegDecoder
        return std::unexpected(std::string(d.message.data()));
    }
    d.created = true;  // destroying a zeroed struct is harmless
    jpeg_create_decompress(&d.info);
    d.info.progress = &d.progress;
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.info, TRUE);
    // Returning is fine outside libjpeg's calls: the decoder's destructor
    // releases libjpeg.
    if (auto ok = check_image_dimensions(d.info.image_width, d.info.image_height); !ok) {
        return std::unexpected(ok.error());
    }
    for (int c = 0; c < d.info.num_components; ++c) {
        const jpeg_component_info& k = d.info.comp_info[c];
        d.work.image_blocks +=
            jpeg_component_pass_blocks(k.width_in_blocks, k.height_in_blocks, k.h_samp_factor, k.v_samp_factor);
    }
    if (!is_decodable_colour_space(d.info.jpeg_color_space)) {
        return std::unexpected(std::string("Unsupported JPEG colour space"));
    }
    if (header_only) return RgbaImage{};
    // libjpeg turns YCCK into CMYK, but neither into RGB.
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&d.info);
    if (d.info.output_width != d.info.image_width || d.info.output_height != d.info.image_height ||
        d.info.output_components != 4) {
        return std::unexpected(std::string("Unexpected JPEG output format"));
    }
    d.image = RgbaImage(d.info.output_width, d.info.output_height);
    d.rows.resize(d.image.height);
    for (std::uint32_t y = 0; y < d.image.height; ++y) d.rows[y] = d.image.at(0, y);
    while (d.info.output_scanline < d.info.output_height) {
        const JDIMENSION first = d.info.output_scanline;
        const JDIMENSION read = jpeg_read_scanlines(&d.info, d.rows.data() + first, d.info.output_height - first);
        if (cmyk) {
            for (JDIMENSION y = first; y < first + read; ++y) {
                cmyk_to_rgba(d.rows[y], d.image.width);
            }
        }
    }
    jpeg_finish_decompress(&d.info);
    return std::move(d.image);
}

}  // namespace

std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes) {
    return read_jpeg(bytes, false);
}

std::expected<void, std::string> check_jpeg_header(std::span<const std::uint8_t> bytes) {
    auto header = read_jpeg(bytes, true);
    if (!header) return std::unexpected(std::move(header.error()));
    return {};
}

}  // namespace kv::generate
