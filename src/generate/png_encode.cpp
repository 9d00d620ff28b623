/*
 * Encodes packed RGB or RGBA rows as a PNG in one pass. Every row is filtered into one buffer
 * behind a filter-type byte. The filter is either fixed or, for Adaptive, the cheapest of four
 * tried filters. The whole buffer is then compressed by libdeflate as one zlib stream, written
 * straight into the IDAT chunk between the head and IEND. Failures, allocation included, come back
 * as error text.
 */
#include "generate/png_encode.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "generate/internal/png_common.hpp"

namespace kv::generate {
namespace {

// The usual heuristic for the adaptive choice: the sum of the bytes read as
// signed values.
unsigned filter_cost(const std::uint8_t* data, std::size_t len) {
    // Each byte is read as int8 and counts by its magnitude, so 0x01 and 0xFF both cost 1 and 0x80
    // costs 128: rows of small differences either way win.
    unsigned cost = 0;
    for (std::size_t i = 0; i < len; ++i) {
        cost += static_cast<unsigned>(std::abs(static_cast<int>(static_cast<std::int8_t>(data[i]))));
    }
    return cost;
}

// These are the byte values PNG stores before each row to name its filter.
std::uint8_t filter_type(PngFilter f) {
    switch (f) {
        case PngFilter::Sub:
            return 1;
        case PngFilter::Up:
            return 2;
        case PngFilter::Paeth:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 PngColour colour, PngOptions options) {
    const std::size_t bpp = colour == PngColour::Rgb ? 3 : 4;
    const std::size_t stride = std::size_t{width} * bpp;
    // PNG limits each dimension to 2^31 − 1.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        return std::unexpected(std::string("Invalid image dimensions"));
    }
    // Rows are packed with no padding: a 10×2 RGB image needs exactly 60 bytes.
    if (pixels.size() != stride * height) {
        return std::unexpected(std::string("Pixel buffer does not match the image size"));
    }
    try {
        // Both big buffers are left uninitialised: every byte is written before use.
        const std::size_t filtered_size = (stride + 1) * height;
        std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[filtered_size]);
        // The trial buffer exists only for Adaptive; each candidate is filtered into it before
        // being judged.
        std::vector<std::uint8_t> trial(options.filter == PngFilter::Adaptive ? stride : 0);
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = pixels.data() + y * stride;
            // Rows lie next to each other in pixels, so the row above starts one stride back.
            const std::uint8_t* prev = y > 0 ? row - stride : nullptr;
            std::uint8_t* out = filtered.get() + y * (stride + 1);
            if (options.filter != PngFilter::Adaptive) {
                out[0] = filter_type(options.filter);
                filter_png_row(options.filter, row, prev, stride, bpp, out + 1);
                continue;
            }
            static constexpr std::array CHOICES{PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Paeth};
            // Comparisons are strict, so ties keep the earlier filter in the order None, Sub, Up,
            // Paeth, and the first candidate always fills out.
            unsigned best = ~0u;
            for (PngFilter f : CHOICES) {
                filter_png_row(f, row, prev, stride, bpp, trial.data());
                const unsigned cost = filter_cost(trial.data(), stride);
                if (cost < best) {
                    best = cost;
                    out[0] = filter_type(f);
                    std::memcpy(out + 1, trial.data(), stride);
                }
            }
        }

        std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> comp(
            libdeflate_alloc_compressor(options.level), &libdeflate_free_compressor);
        if (!comp) return std::unexpected(std::string("Cannot start the PNG compressor"));
        // This is the worst-case compressed size, so any stream the compressor produces fits in
        // one chunk once this passes the cap.
        const std::size_t bound = libdeflate_zlib_compress_bound(comp.get(), filtered_size);
        if (bound > PNG_MAX_CHUNK_DATA) return std::unexpected(std::string("Image too large for PNG"));

        // The compressed stream goes straight to its place inside the IDAT chunk.
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[PNG_FRAME_SIZE + bound]);
        std::uint8_t* p = put_png_head(buffer.get(), width, height, colour);
        // IDAT's data starts past its 4-byte length and 4-byte type. The stream is compressed
        // right there, so put_png_chunk finds the data already in place and only adds the length,
        // type and CRC.
        std::uint8_t* idat = p + 8;
        const std::size_t n = libdeflate_zlib_compress(comp.get(), filtered.get(), filtered_size, idat, bound);
        // libdeflate returns 0 when the output does not fit.
        if (n == 0) return std::unexpected(std::string("PNG compression failed"));
        p = put_png_chunk(p, "IDAT", idat, n);
        p = put_png_chunk(p, "IEND", nullptr, 0);
        // Only the bytes written, up to the end of IEND, are copied out.
        return std::vector<std::uint8_t>(buffer.get(), p);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Out of memory"));
    }
}

}  // namespace kv::generate
