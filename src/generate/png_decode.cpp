#include "generate/png_decode.hpp"

#include <emmintrin.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "generate/internal/png_common.hpp"
#include "platform/compute.hpp"

namespace kv::generate {
namespace {

std::uint32_t get_u32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool is_type(const std::uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

bool letters(const std::uint8_t* type) {
    return std::all_of(type, type + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// What the file holds once its chunks have been walked and checked.
struct PlainPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t bpp = 0;
    std::vector<std::span<const std::uint8_t>> data;  // IDAT contents in order
};

// Every chunk up to IEND, with the CRC of each critical one; nullopt for
// anything this decoder does not take or that looks wrong.
std::optional<PlainPng> walk_chunks(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < SIGNATURE.size() || !std::equal(SIGNATURE.begin(), SIGNATURE.end(), bytes.begin())) {
        return std::nullopt;
    }
    PlainPng png;
    std::size_t ancillary = 0;
    bool data_ended = false;
    for (std::size_t pos = SIGNATURE.size();;) {
        if (bytes.size() - pos < 12) return std::nullopt;
        const std::uint8_t* chunk = bytes.data() + pos;
        const std::uint32_t length = get_u32(chunk);
        if (length > PNG_MAX_CHUNK_DATA || length > bytes.size() - pos - 12) return std::nullopt;
        const std::uint8_t* type = chunk + 4;
        const std::uint8_t* data = chunk + 8;
        if (!letters(type)) return std::nullopt;
        const bool first = pos == SIGNATURE.size();
        pos += std::size_t{length} + 12;
        if (first != is_type(type, "IHDR")) return std::nullopt;
        if ((type[0] & 0x20) != 0) {
            // Ancillary chunks change nothing of RGBA8 output but tRNS.
            ancillary += length;
            if (is_type(type, "tRNS") || length > PNG_MAX_ANCILLARY_CHUNK || ancillary > PNG_MAX_ANCILLARY_TOTAL) {
                return std::nullopt;
            }
            if (!png.data.empty()) data_ended = true;
            continue;
        }
        if (libdeflate_crc32(0, type, std::size_t{length} + 4) != get_u32(data + length)) return std::nullopt;
        if (is_type(type, "IHDR")) {
            if (length != 13) return std::nullopt;
            png.width = get_u32(data);
            png.height = get_u32(data + 4);
            const std::uint8_t depth = data[8], colour = data[9];
            if (depth != 8 || (colour != 2 && colour != 6) || data[10] != 0 || data[11] != 0 || data[12] != 0) {
                return std::nullopt;
            }
            if (!check_image_dimensions(png.width, png.height)) return std::nullopt;
            png.bpp = colour == 6 ? 4 : 3;
        } else if (is_type(type, "IDAT")) {
            if (data_ended) return std::nullopt;
            png.data.emplace_back(data, length);
        } else if (is_type(type, "PLTE")) {
            // A suggested palette of a true-colour image; only allowed before the data.
            if (!png.data.empty()) return std::nullopt;
        } else if (is_type(type, "IEND")) {
            if (length != 0 || png.data.empty()) return std::nullopt;
            return png;
        } else {
            return std::nullopt;
        }
    }
}

// Undoes one row's filter. `out` may overlap `in` from below: each byte is
// read before anything at or after it is written. `prev` is the finished row
// above, null for the first row.
void unfilter_row(std::uint8_t filter, const std::uint8_t* in, const std::uint8_t* prev, std::uint8_t* out,
                  std::size_t len, std::size_t bpp) {
    switch (filter) {
        case 0:
            std::memmove(out, in, len);
            return;
        case 1:
            for (std::size_t i = 0; i < len; ++i)
                out[i] = static_cast<std::uint8_t>(in[i] + (i >= bpp ? out[i - bpp] : 0));
            return;
        case 2: {
            if (!prev) {
                std::memmove(out, in, len);
                return;
            }
            std::size_t i = 0;
            // Both loads come before the store, so the overlap from below is safe.
            for (; i + 16 <= len; i += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(a, b));
            }
            for (; i < len; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
            return;
        }
        case 3:
            for (std::size_t i = 0; i < len; ++i) {
                const int a = i >= bpp ? out[i - bpp] : 0;
                const int b = prev ? prev[i] : 0;
                out[i] = static_cast<std::uint8_t>(in[i] + ((a + b) >> 1));
            }
            return;
        default:
            for (std::size_t i = 0; i < len; ++i) {
                const int a = i >= bpp ? out[i - bpp] : 0;
                const int b = prev ? prev[i] : 0;
                const int c = (prev && i >= bpp) ? prev[i - bpp] : 0;
                out[i] = static_cast<std::uint8_t>(in[i] + png_paeth(a, b, c));
            }
            return;
    }
}

void rgb_to_rgba(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out) {
    for (std::size_t i = 0; i < pixels; ++i) {
        out[i * 4] = in[i * 3];
        out[i * 4 + 1] = in[i * 3 + 1];
        out[i * 4 + 2] = in[i * 3 + 2];
        out[i * 4 + 3] = 255;
    }
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

bool decode_plain_png(std::span<const std::uint8_t> bytes, RgbaImage& image, const DecodedRows* rows) {
    const std::optional<PlainPng> png = walk_chunks(bytes);
    if (!png) return false;
    const std::uint32_t w = png->width, h = png->height;
    const std::size_t stride = std::size_t{w} * png->bpp;
    const std::size_t out_stride = std::size_t{w} * 4;
    const std::size_t filtered = std::size_t{h} * (stride + 1);

    std::span<const std::uint8_t> stream = png->data.front();
    PixelBytes joined;
    if (png->data.size() > 1) {
        std::size_t total = 0;
        for (const auto& part : png->data) total += part.size();
        joined.resize(total);
        std::uint8_t* at = joined.data();
        for (const auto& part : png->data) at = std::copy(part.begin(), part.end(), at);
        stream = joined;
    }

    // The filtered rows are inflated into the end of the image's own buffer,
    // which has one spare byte per row: every finished row then lands at or
    // before the bytes it is made from, and no second image-sized buffer is
    // touched.
    image.width = w;
    image.height = h;
    image.pixels = PixelBytes(out_stride * h + h);
    const std::size_t offset = image.pixels.size() - filtered;
    std::uint8_t* const base = image.pixels.data();
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!inflater) return false;
    std::size_t used = 0, made = 0;
    // One thread inflates; the buffer's fresh pages are brought in by all first.
    platform::fault_in(base, image.pixels.size());
    if (libdeflate_zlib_decompress_ex(inflater.get(), stream.data(), stream.size(), base + offset, filtered, &used,
                                      &made) != LIBDEFLATE_SUCCESS ||
        used != stream.size() || made != filtered) {
        return false;
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        if (base[offset + y * (stride + 1)] > 4) return false;
    }

    if (rows) (*rows)(image, 0);
    std::vector<std::uint8_t> row, above;  // RGB rows before widening
    if (png->bpp == 3) {
        row.resize(stride);
        above.resize(stride);
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = base + offset + y * (stride + 1);
        std::uint8_t* out = base + y * out_stride;
        if (png->bpp == 4) {
            unfilter_row(in[0], in + 1, y > 0 ? out - out_stride : nullptr, out, stride, 4);
        } else {
            unfilter_row(in[0], in + 1, y > 0 ? above.data() : nullptr, row.data(), stride, 3);
            rgb_to_rgba(row.data(), w, out);
            row.swap(above);
        }
        if (rows && (y + 1) % PNG_REPORT_ROWS == 0 && y + 1 < h) (*rows)(image, y + 1);
    }
    image.pixels.resize(out_stride * h);
    if (rows) (*rows)(image, h);
    return true;
}

}  // namespace kv::generate
