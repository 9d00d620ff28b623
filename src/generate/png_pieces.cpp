#include "generate/png_pieces.hpp"

#include <emmintrin.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/compute.hpp"

namespace kv::generate {
namespace {

// zlib level 2 in pieces is as fast as one libdeflate level 1 stream here and
// within 1 % of its size (bench_compose, BM_PngIpad*).
constexpr int PIECE_LEVEL = 2;
constexpr int RAW_DEFLATE_WINDOW = -15;
constexpr int MEMORY_LEVEL = 8;
constexpr std::size_t MAX_CHUNK_DATA = 0x7FFFFFFFu;
constexpr std::uint8_t SUB_FILTER = 1;
constexpr std::uint8_t UP_FILTER = 2;

// One compressor per thread, reset for every piece, with its scratch buffers.
class PieceCompressor {
public:
    PieceCompressor() {
        ok_ = deflateInit2(&stream_, PIECE_LEVEL, Z_DEFLATED, RAW_DEFLATE_WINDOW, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) ==
              Z_OK;
    }
    ~PieceCompressor() {
        if (ok_) deflateEnd(&stream_);
    }
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }
    std::vector<std::uint8_t>& filtered() { return filtered_; }
    std::vector<std::uint8_t>& out() { return out_; }

private:
    z_stream stream_{};
    bool ok_ = false;
    std::vector<std::uint8_t> filtered_;
    std::vector<std::uint8_t> out_;
};

void sub_filter(const std::uint8_t* row, std::size_t len, std::size_t bpp, std::uint8_t* out) {
    const std::size_t lead = std::min(bpp, len);
    std::memcpy(out, row, lead);
    for (std::size_t i = lead; i < len; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
}

void up_filter(const std::uint8_t* row, const std::uint8_t* prev, std::size_t len, std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 16 <= len; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(a, b));
    }
    for (; i < len; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
}

std::uint8_t* put_u32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
    return out + 4;
}

}  // namespace

std::expected<PngPiece, std::string> deflate_png_piece(const std::uint8_t* rows, std::uint32_t row_count,
                                                       std::size_t stride, std::size_t bpp, bool last) {
    try {
        thread_local PieceCompressor comp;
        if (!comp.ok()) return std::unexpected(std::string("Cannot start the PNG compressor"));
        const std::size_t size = (stride + 1) * row_count;
        std::vector<std::uint8_t>& filtered = comp.filtered();
        if (filtered.size() < size) filtered.resize(size);
        for (std::uint32_t y = 0; y < row_count; ++y) {
            const std::uint8_t* row = rows + y * stride;
            std::uint8_t* out = filtered.data() + y * (stride + 1);
            if (y == 0) {
                out[0] = SUB_FILTER;
                sub_filter(row, stride, bpp, out + 1);
            } else {
                out[0] = UP_FILTER;
                up_filter(row, row - stride, stride, out + 1);
            }
        }
        z_stream& zs = comp.stream();
        if (deflateReset(&zs) != Z_OK) return std::unexpected(std::string("PNG compression failed"));
        // A sync flush adds at most 5 bytes beyond deflateBound.
        const std::size_t bound = deflateBound(&zs, static_cast<uLong>(size)) + 16;
        std::vector<std::uint8_t>& out = comp.out();
        if (out.size() < bound) out.resize(bound);
        zs.next_in = filtered.data();
        zs.avail_in = static_cast<uInt>(size);
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(bound);
        const int done = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (done != (last ? Z_STREAM_END : Z_OK) || zs.avail_in != 0) {
            return std::unexpected(std::string("PNG compression failed"));
        }
        PngPiece piece;
        piece.deflated.assign(out.data(), out.data() + (bound - zs.avail_out));
        piece.adler = libdeflate_adler32(1, filtered.data(), size);  // vectorised, unlike zlib's
        piece.filtered_size = size;
        return piece;
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Out of memory"));
    }
}

std::expected<std::vector<std::uint8_t>, std::string> assemble_png(std::uint32_t width, std::uint32_t height,
                                                                   PngColour colour, std::span<const PngPiece> pieces) {
    static constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // CMF 0x78 (deflate, 32 KiB window), FLG 0x5E: level 2 is "fast", and the
    // pair is a multiple of 31.
    static constexpr std::array<std::uint8_t, 2> ZLIB_HEADER{0x78, 0x5E};
    constexpr std::size_t IHDR_SIZE = 13;
    constexpr std::size_t CHUNK_OVERHEAD = 12;
    try {
        std::size_t stream_size = ZLIB_HEADER.size() + 4;
        std::uint32_t adler = 1;
        for (const PngPiece& p : pieces) {
            stream_size += p.deflated.size();
            adler = static_cast<std::uint32_t>(adler32_combine(adler, p.adler, static_cast<z_off_t>(p.filtered_size)));
        }
        if (stream_size > MAX_CHUNK_DATA) return std::unexpected(std::string("Image too large for PNG"));
        std::vector<std::uint8_t> file(PNG_SIGNATURE.size() + 3 * CHUNK_OVERHEAD + IHDR_SIZE + stream_size);
        std::uint8_t* p = std::copy(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), file.data());
        const auto chunk = [&p](const char type[4], std::size_t size, auto&& fill) {
            std::uint8_t* start = put_u32(p, static_cast<std::uint32_t>(size));
            std::memcpy(start, type, 4);
            fill(start + 4);
            p = put_u32(start + 4 + size, libdeflate_crc32(0, start, size + 4));
        };
        chunk("IHDR", IHDR_SIZE, [&](std::uint8_t* d) {
            put_u32(put_u32(d, width), height);
            d[8] = 8;  // bit depth
            d[9] = static_cast<std::uint8_t>(colour);
            d[10] = d[11] = d[12] = 0;
        });
        chunk("IDAT", stream_size, [&](std::uint8_t* d) {
            d = std::copy(ZLIB_HEADER.begin(), ZLIB_HEADER.end(), d);
            for (const PngPiece& piece : pieces) d = std::copy(piece.deflated.begin(), piece.deflated.end(), d);
            put_u32(d, adler);
        });
        chunk("IEND", 0, [](std::uint8_t*) {});
        return file;
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Out of memory"));
    }
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_pieces(std::span<const std::uint8_t> pixels,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        PngColour colour) {
    const std::size_t bpp = colour == PngColour::Rgb ? 3 : 4;
    const std::size_t stride = std::size_t{width} * bpp;
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        return std::unexpected(std::string("Invalid image dimensions"));
    }
    if (pixels.size() != stride * height) {
        return std::unexpected(std::string("Pixel buffer does not match the image size"));
    }
    const std::uint32_t count = (height + PNG_PIECE_ROWS - 1) / PNG_PIECE_ROWS;
    std::vector<std::expected<PngPiece, std::string>> pieces(count);
    platform::parallel_for(count, [&](std::size_t k) {
        const auto first = static_cast<std::uint32_t>(k) * PNG_PIECE_ROWS;
        const std::uint32_t rows = std::min(PNG_PIECE_ROWS, height - first);
        const std::uint8_t* start = pixels.data() + first * stride;
        pieces[k] = deflate_png_piece(start, rows, stride, bpp, k + 1 == count);
    });
    std::vector<PngPiece> done;
    done.reserve(count);
    for (auto& piece : pieces) {
        if (!piece) return std::unexpected(piece.error());
        done.push_back(std::move(*piece));
    }
    return assemble_png(width, height, colour, done);
}

}  // namespace kv::generate
