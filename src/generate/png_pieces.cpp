#include "generate/png_pieces.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "generate/internal/png_common.hpp"
#include "platform/compute.hpp"

namespace kv::generate {
namespace {

// zlib level 2 in pieces is as fast as one libdeflate level 1 stream here and
// within 1 % of its size (bench_compose, BM_PngIpad*).
constexpr int PIECE_LEVEL = 2;
constexpr int RAW_DEFLATE_WINDOW = -15;
constexpr int MEMORY_LEVEL = 8;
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
                filter_png_row(PngFilter::Sub, row, nullptr, stride, bpp, out + 1);
            } else {
                out[0] = UP_FILTER;
                filter_png_row(PngFilter::Up, row, row - stride, stride, bpp, out + 1);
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

std::vector<std::span<const std::uint8_t>> PngFileParts::spans() const {
    std::vector<std::span<const std::uint8_t>> all;
    all.reserve(pieces.size() + 2);
    all.emplace_back(head);
    for (const PngPiece& piece : pieces) all.emplace_back(piece.deflated);
    all.emplace_back(tail);
    return all;
}

std::expected<PngFileParts, std::string> png_file_parts(std::uint32_t width, std::uint32_t height, PngColour colour,
                                                        std::span<const PngPiece> pieces) {
    // CMF 0x78 (deflate, 32 KiB window), FLG 0x5E: level 2 is "fast", and the
    // pair is a multiple of 31.
    static constexpr std::array<std::uint8_t, 2> ZLIB_HEADER{0x78, 0x5E};
    static constexpr std::size_t SIGNATURE_AND_IHDR = 8 + 12 + 13;
    static constexpr std::size_t CHUNK_START = 8;  // length and type
    try {
        std::size_t stream_size = ZLIB_HEADER.size() + 4;
        std::uint32_t adler = 1;
        for (const PngPiece& p : pieces) {
            stream_size += p.deflated.size();
            adler = static_cast<std::uint32_t>(adler32_combine(adler, p.adler, static_cast<z_off_t>(p.filtered_size)));
        }
        if (stream_size > PNG_MAX_CHUNK_DATA) return std::unexpected(std::string("Image too large for PNG"));
        PngFileParts parts;
        parts.pieces = pieces;
        parts.head.resize(SIGNATURE_AND_IHDR + CHUNK_START + ZLIB_HEADER.size());
        std::uint8_t* idat = put_png_head(parts.head.data(), width, height, colour);
        put_png_u32(idat, static_cast<std::uint32_t>(stream_size));
        std::memcpy(idat + 4, "IDAT", 4);
        std::copy(ZLIB_HEADER.begin(), ZLIB_HEADER.end(), idat + CHUNK_START);
        // The chunk's CRC runs over its type and the whole stream.
        std::uint32_t crc = libdeflate_crc32(0, idat + 4, 4 + ZLIB_HEADER.size());
        for (const PngPiece& p : pieces) crc = libdeflate_crc32(crc, p.deflated.data(), p.deflated.size());
        parts.tail.resize(4 + 4 + 12);
        put_png_u32(parts.tail.data(), adler);
        crc = libdeflate_crc32(crc, parts.tail.data(), 4);
        put_png_chunk(put_png_u32(parts.tail.data() + 4, crc), "IEND", nullptr, 0);
        return parts;
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Out of memory"));
    }
}

std::expected<std::vector<std::uint8_t>, std::string> assemble_png(std::uint32_t width, std::uint32_t height,
                                                                   PngColour colour, std::span<const PngPiece> pieces) {
    auto parts = png_file_parts(width, height, colour, pieces);
    if (!parts) return std::unexpected(parts.error());
    try {
        std::vector<std::uint8_t> file;
        const auto spans = parts->spans();
        std::size_t size = 0;
        for (const auto& part : spans) size += part.size();
        file.reserve(size);
        for (const auto& part : spans) file.insert(file.end(), part.begin(), part.end());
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
