#include "generate/image_decode.hpp"

#include <fmt/format.h>
#include <spng.h>

// jpeglib.h needs FILE and size_t first.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <memory>
#include <string_view>
#include <vector>

#include "generate/constants.hpp"

namespace kv::generate {
namespace {

// Ancillary chunks are skipped, but a hostile file could still ask spng to
// cache huge ones; these caps bound that.
constexpr std::size_t MAX_CHUNK_SIZE = 16u * 1024 * 1024;
constexpr std::size_t MAX_CHUNK_CACHE = 64u * 1024 * 1024;
// libjpeg's own progressions use at most ten scans and visit each block about
// five times; a file of endless scans (a "scan bomb") is refused before it has
// cost more than a few passes over its image.
constexpr int MAX_JPEG_SCANS = 100;
constexpr std::uint64_t MAX_JPEG_BLOCK_PASSES = 16;
// Small images may take more passes up to this many blocks: that work is cheap,
// and their scans are bounded by the scan limit.
constexpr std::uint64_t MIN_JPEG_BLOCK_BUDGET = std::uint64_t{1} << 20;

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

std::expected<void, std::string> check_dimensions(std::uint64_t w, std::uint64_t h) {
    if (w == 0 || h == 0) return std::unexpected(std::string("The image has no pixels"));
    if (w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE || w * h > MAX_IMAGE_PIXELS) {
        return std::unexpected(fmt::format("The image size {} × {} exceeds the decoding limit", w, h));
    }
    return {};
}

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    // Damaged data is refused, not shown: the zlib checksum and the CRC of
    // every critical chunk are checked. A damaged ancillary chunk is skipped.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
    if (!ctx) return std::unexpected(std::string("Out of memory"));
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_image_limits(ctx.get(), MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    spng_set_chunk_limits(ctx.get(), MAX_CHUNK_SIZE, MAX_CHUNK_CACHE);
    if (int err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx.get(), &ihdr)) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    if (auto ok = check_dimensions(ihdr.width, ihdr.height); !ok) {
        return std::unexpected(ok.error());
    }
    size_t size = 0;
    if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    RgbaImage image(ihdr.width, ihdr.height);
    if (size != image.pixels.size()) return std::unexpected(std::string("Unexpected image size"));
    if (int err = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    // The decoder stops when it has every row; reading on to the end checks
    // the CRC of the last image data chunk too.
    if (int err = spng_decode_chunks(ctx.get())) return std::unexpected(std::string(spng_strerror(err)));
    return image;
}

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
    int scan = 0;
    std::uint64_t image_blocks = 0;
    std::uint64_t scanned_blocks = 0;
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

[[noreturn]] void fail_jpeg(JpegDecoder& d, std::string_view text) {
    const std::size_t n = std::min(text.size(), d.message.size() - 1);
    std::copy_n(text.data(), n, d.message.data());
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
    if (d.scan > MAX_JPEG_SCANS) {
        fail_jpeg(d, fmt::format("The JPEG file has more than {} scans", MAX_JPEG_SCANS));
    }
    d.scanned_blocks += std::uint64_t{info.MCUs_per_row} * info.MCU_rows_in_scan * info.blocks_in_MCU;
    if (d.scanned_blocks > std::max(d.image_blocks * MAX_JPEG_BLOCK_PASSES, MIN_JPEG_BLOCK_BUDGET)) {
        fail_jpeg(d, "The JPEG file's scans exceed the decoding limit");
    }
}

std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes) {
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
    if (auto ok = check_dimensions(d.info.image_width, d.info.image_height); !ok) {
        fail_jpeg(d, ok.error());
    }
    // Blocks of one pass over the image, with the padding an interleaved scan adds.
    for (int c = 0; c < d.info.num_components; ++c) {
        const jpeg_component_info& component = d.info.comp_info[c];
        d.image_blocks += (std::uint64_t{component.width_in_blocks} + component.h_samp_factor - 1) *
                          (std::uint64_t{component.height_in_blocks} + component.v_samp_factor - 1);
    }
    d.info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&d.info);
    if (d.info.output_width != d.info.image_width || d.info.output_height != d.info.image_height ||
        d.info.output_components != 4) {
        fail_jpeg(d, "Unexpected JPEG output format");
    }
    d.image = RgbaImage(d.info.output_width, d.info.output_height);
    d.rows.resize(d.image.height);
    for (std::uint32_t y = 0; y < d.image.height; ++y) d.rows[y] = d.image.at(0, y);
    while (d.info.output_scanline < d.info.output_height) {
        jpeg_read_scanlines(&d.info, d.rows.data() + d.info.output_scanline,
                            d.info.output_height - d.info.output_scanline);
    }
    jpeg_finish_decompress(&d.info);
    return std::move(d.image);
}

}  // namespace

std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> PNG_MAGIC{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::array<std::uint8_t, 3> JPEG_MAGIC{0xFF, 0xD8, 0xFF};
    try {
        if (starts_with(bytes, PNG_MAGIC)) return decode_png(bytes);
        if (starts_with(bytes, JPEG_MAGIC)) return decode_jpeg(bytes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Out of memory"));
    }
    return std::unexpected(std::string("The image format could not be determined"));
}

}  // namespace kv::generate
