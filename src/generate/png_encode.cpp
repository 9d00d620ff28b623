#include "generate/png_encode.hpp"

#include <emmintrin.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kv::generate {
namespace {

// A PNG chunk holds at most 2^31 − 1 bytes.
constexpr std::size_t MAX_CHUNK_DATA = 0x7FFFFFFFu;

std::uint8_t* put_u32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
    return out + 4;
}

// Writes length, type, data and CRC; the data may already be in place at out + 8.
std::uint8_t* put_chunk(std::uint8_t* out, const char type[4], const std::uint8_t* data, std::size_t size) {
    std::uint8_t* p = put_u32(out, static_cast<std::uint32_t>(size));
    std::memcpy(p, type, 4);
    if (size > 0 && data != p + 4) std::memmove(p + 4, data, size);
    const std::uint32_t crc = libdeflate_crc32(0, p, size + 4);
    return put_u32(p + 4 + size, crc);
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// Writes the filtered row (without its type byte). One loop per filter, so
// the simple ones vectorise.
void filter_row(PngFilter f, const std::uint8_t* row, const std::uint8_t* prev, std::size_t len, std::size_t bpp,
                std::uint8_t* out) {
    switch (f) {
        case PngFilter::None:
        case PngFilter::Adaptive:
            std::memcpy(out, row, len);
            return;
        case PngFilter::Sub:
            std::memcpy(out, row, bpp);
            for (std::size_t i = bpp; i < len; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
            return;
        case PngFilter::Up:
            if (!prev) {
                std::memcpy(out, row, len);
                return;
            }
            {
                std::size_t i = 0;
                for (; i + 16 <= len; i += 16) {
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(a, b));
                }
                for (; i < len; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
            }
            return;
        case PngFilter::Paeth:
            for (std::size_t i = 0; i < len; ++i) {
                const int a = i >= bpp ? row[i - bpp] : 0;
                const int b = prev ? prev[i] : 0;
                const int c = (prev && i >= bpp) ? prev[i - bpp] : 0;
                out[i] = static_cast<std::uint8_t>(row[i] - paeth(a, b, c));
            }
            return;
    }
}

// The usual heuristic for the adaptive choice: the sum of the bytes read as
// signed values.
unsigned filter_cost(const std::uint8_t* data, std::size_t len) {
    unsigned cost = 0;
    for (std::size_t i = 0; i < len; ++i) {
        cost += static_cast<unsigned>(std::abs(static_cast<int>(static_cast<std::int8_t>(data[i]))));
    }
    return cost;
}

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
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        return std::unexpected(std::string("Invalid image dimensions"));
    }
    if (pixels.size() != stride * height) {
        return std::unexpected(std::string("Pixel buffer does not match the image size"));
    }
    try {
        // Both big buffers are left uninitialised: every byte is written before use.
        const std::size_t filtered_size = (stride + 1) * height;
        std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[filtered_size]);
        std::vector<std::uint8_t> trial(options.filter == PngFilter::Adaptive ? stride : 0);
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = pixels.data() + y * stride;
            const std::uint8_t* prev = y > 0 ? row - stride : nullptr;
            std::uint8_t* out = filtered.get() + y * (stride + 1);
            if (options.filter != PngFilter::Adaptive) {
                out[0] = filter_type(options.filter);
                filter_row(options.filter, row, prev, stride, bpp, out + 1);
                continue;
            }
            static constexpr std::array CHOICES{PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Paeth};
            unsigned best = ~0u;
            for (PngFilter f : CHOICES) {
                filter_row(f, row, prev, stride, bpp, trial.data());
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
        const std::size_t bound = libdeflate_zlib_compress_bound(comp.get(), filtered_size);
        if (bound > MAX_CHUNK_DATA) return std::unexpected(std::string("Image too large for PNG"));

        static constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        constexpr std::size_t IHDR_SIZE = 13;
        constexpr std::size_t CHUNK_OVERHEAD = 12;
        // The compressed stream goes straight to its place inside the IDAT chunk.
        const std::size_t capacity = PNG_SIGNATURE.size() + 3 * CHUNK_OVERHEAD + IHDR_SIZE + bound;
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]);
        std::uint8_t* p = std::copy(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), buffer.get());
        std::array<std::uint8_t, IHDR_SIZE> ihdr{};
        put_u32(put_u32(ihdr.data(), width), height);
        ihdr[8] = 8;  // bit depth
        ihdr[9] = static_cast<std::uint8_t>(colour);
        p = put_chunk(p, "IHDR", ihdr.data(), ihdr.size());
        std::uint8_t* idat = p + 8;
        const std::size_t n = libdeflate_zlib_compress(comp.get(), filtered.get(), filtered_size, idat, bound);
        if (n == 0) return std::unexpected(std::string("PNG compression failed"));
        p = put_chunk(p, "IDAT", idat, n);
        p = put_chunk(p, "IEND", nullptr, 0);
        return std::vector<std::uint8_t>(buffer.get(), p);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Out of memory"));
    }
}

}  // namespace kv::generate
