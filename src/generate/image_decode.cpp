/*
 * Recognises PNG and JPEG data by their leading magic bytes and decodes it into RGBA images, or
 * only checks the header against the size limits. PNG goes first through decode_plain_png and
 * otherwise through libspng with CRC and chunk-size checks; JPEG goes through decode_jpeg. An
 * optional DecodedRows callback hears how many rows are ready. It hears 0 once the image is
 * allocated, partial counts while a non-interlaced PNG decodes row by row, and the full height at
 * the end. decode_as and check_image_header turn allocation failures into an "Out of memory"
 * error.
 */
#include "generate/image_decode.hpp"

#include <fmt/format.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "generate/constants.hpp"
#include "generate/internal/jpeg_decode.hpp"
#include "generate/png_decode.hpp"

namespace kv::generate {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

std::expected<void, std::string> decode_png(std::span<const std::uint8_t> bytes, RgbaImage& image,
                                            const DecodedRows* rows) {
    // A true result from decode_plain_png ends here; otherwise libspng decodes the same bytes from
    // the start.
    if (decode_plain_png(bytes, image, rows)) return {};
    // Damaged data is refused, not shown: the zlib checksum and the CRC of
    // every critical chunk are checked. A damaged ancillary chunk is skipped.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
    if (!ctx) return std::unexpected(std::string("Out of memory"));
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    // Width and height are capped while the header is read; check_image_dimensions below adds the
    // total pixel limit.
    spng_set_image_limits(ctx.get(), MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    spng_set_chunk_limits(ctx.get(), PNG_MAX_ANCILLARY_CHUNK, PNG_MAX_ANCILLARY_TOTAL);
    if (int err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx.get(), &ihdr)) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    if (auto ok = check_image_dimensions(ihdr.width, ihdr.height); !ok) {
        return std::unexpected(ok.error());
    }
    size_t size = 0;
    if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    image = RgbaImage(ihdr.width, ihdr.height);
    // The RGBA8 buffer has 4 bytes per pixel and must match exactly what libspng will write.
    if (size != image.pixels.size()) return std::unexpected(std::string("Unexpected image size"));
    // Row 0 is reported as soon as the blank image exists.
    if (rows) (*rows)(image, 0);
    // An interlaced file finishes no row before its last pass.
    if (!rows || ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        if (int err = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
            return std::unexpected(std::string(spng_strerror(err)));
        }
    } else {
        if (int err =
                spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) {
            return std::unexpected(std::string(spng_strerror(err)));
        }
        const std::size_t stride = std::size_t{image.width} * 4;
        // With a report interval of 16 and 32 rows, the loop reports 16 only. Row 32 is reported
        // after the trailing chunks are checked.
        for (std::uint32_t y = 0; y < image.height; ++y) {
            const int err = spng_decode_row(ctx.get(), image.at(0, y), stride);
            // SPNG_EOI on the last row means decoding finished and is accepted; any other error
            // fails the decode.
            if (err != 0 && !(err == SPNG_EOI && y + 1 == image.height)) {
                return std::unexpected(std::string(spng_strerror(err)));
            }
            // The last row is reported once the checksums below are checked.
            if ((y + 1) % PNG_REPORT_ROWS == 0 && y + 1 < image.height) (*rows)(image, y + 1);
        }
    }
    // The decoder stops when it has every row; reading on to the end checks
    // the CRC of the last image data chunk too.
    if (int err = spng_decode_chunks(ctx.get())) return std::unexpected(std::string(spng_strerror(err)));
    if (rows) (*rows)(image, image.height);
    return {};
}

std::expected<void, std::string> decode_as(std::span<const std::uint8_t> bytes, ImageFormat format, RgbaImage& out,
                                           const DecodedRows* rows) {
    try {
        if (format == ImageFormat::Png) return decode_png(bytes, out, rows);
        auto image = decode_jpeg(bytes);
        if (!image) return std::unexpected(image.error());
        out = std::move(*image);
        // JPEG decodes in one piece, so it reports 0 and then the full height back to back.
        if (rows) {
            (*rows)(out, 0);
            (*rows)(out, out.height);
        }
        return {};
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Out of memory"));
    }
}

}  // namespace

std::expected<void, std::string> check_image_dimensions(std::uint64_t w, std::uint64_t h) {
    // Zero sides are refused first; the sides and their product are compared as 64-bit values.
    if (w == 0 || h == 0) return std::unexpected(std::string("The image has no pixels"));
    if (w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE || w * h > MAX_IMAGE_PIXELS) {
        return std::unexpected(fmt::format("The image size {} × {} exceeds the decoding limit", w, h));
    }
    return {};
}

namespace {

constexpr std::array<std::uint8_t, 8> PNG_MAGIC{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 3> JPEG_MAGIC{0xFF, 0xD8, 0xFF};

std::expected<void, std::string> check_png_header(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
    if (!ctx) return std::unexpected(std::string("Out of memory"));
    // Only the header is parsed here; no pixel data is decoded, so no data checksum is checked.
    spng_set_image_limits(ctx.get(), MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    if (int err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx.get(), &ihdr)) return std::unexpected(std::string(spng_strerror(err)));
    return check_image_dimensions(ihdr.width, ihdr.height);
}

}  // namespace

std::expected<void, std::string> check_image_header(std::span<const std::uint8_t> bytes) {
    try {
        // Data matching neither magic falls through to the unknown-format error.
        if (starts_with(bytes, PNG_MAGIC)) return check_png_header(bytes);
        if (starts_with(bytes, JPEG_MAGIC)) return check_jpeg_header(bytes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Out of memory"));
    }
    return std::unexpected(std::string(UNKNOWN_IMAGE_FORMAT));
}

std::expected<void, std::string> decode_image_into(std::span<const std::uint8_t> bytes, RgbaImage& out,
                                                   const DecodedRows& rows) {
    // An empty callback is passed on as nullptr so the decoders skip reporting.
    const DecodedRows* told = rows ? &rows : nullptr;
    if (starts_with(bytes, PNG_MAGIC)) return decode_as(bytes, ImageFormat::Png, out, told);
    if (starts_with(bytes, JPEG_MAGIC)) return decode_as(bytes, ImageFormat::Jpeg, out, told);
    return std::unexpected(std::string(UNKNOWN_IMAGE_FORMAT));
}

std::optional<ImageFormat> image_format_for_name(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Only ASCII letters are lowered, so ".PNG" and ".Jpeg" match while other bytes stay as they
    // are.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (extension == ".png") return ImageFormat::Png;
    if (extension == ".jpg" || extension == ".jpeg") return ImageFormat::Jpeg;
    return std::nullopt;
}

std::expected<RgbaImage, std::string> decode_image_as(std::span<const std::uint8_t> bytes, ImageFormat format) {
    RgbaImage image;
    // The format is taken as given; the magic bytes are not checked.
    if (auto done = decode_as(bytes, format, image, nullptr); !done) return std::unexpected(done.error());
    return image;
}

std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes) {
    RgbaImage image;
    if (auto done = decode_image_into(bytes, image, nullptr); !done) return std::unexpected(done.error());
    return image;
}

}  // namespace kv::generate
