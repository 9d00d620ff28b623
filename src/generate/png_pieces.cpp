#include "generate/png_pieces.hpp"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "generate/internal/png_common.hpp"
#include "platform/compute.hpp"

namespace kv::generate {
namespace {

// ISA-L's igzip at its level 2 deflates a job's files about five times as
// fast as zlib level 2 did, for under 5 % more bytes (bench_compose,
// BM_PngIpadPieces). Its level 3 is slower and larger here, 0 and 1 larger.
constexpr std::uint32_t PIECE_LEVEL = 2;
constexpr std::size_t PIECE_LEVEL_BUFFER = ISAL_DEF_LVL2_DEFAULT;
constexpr std::uint8_t SUB_FILTER = 1;
constexpr std::uint8_t UP_FILTER = 2;

// One compressor per thread, reset for every piece, with its scratch: the
// level's hash tables, one filtered row and the output, never cleared (only
// what is written is touched).
class PieceCompressor {
public:
    PieceCompressor() : level_buffer_(static_cast<std::uint8_t*>(platform::allocate_scratch(PIECE_LEVEL_BUFFER))) {}
    ~PieceCompressor() {
        platform::free_scratch(level_buffer_);
        platform::free_scratch(filtered_);
        platform::free_scratch(out_);
    }
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // A raw deflate stream at the piece level, as new.
    isal_zstream& fresh_stream() {
        // igzip's init leaves some of what the last stream left in its state,
        // which then now and then picks other (valid) matches: the file would
        // differ from run to run with the order the thread took its pieces in.
        std::memset(&stream_, 0, sizeof stream_);
        isal_deflate_init(&stream_);
        stream_.level = PIECE_LEVEL;
        stream_.level_buf = level_buffer_;
        stream_.level_buf_size = static_cast<std::uint32_t>(PIECE_LEVEL_BUFFER);
        return stream_;
    }
    std::uint8_t* filtered(std::size_t size) { return grown(filtered_, filtered_size_, size); }
    std::uint8_t* out(std::size_t size) { return grown(out_, out_size_, size); }

private:
    static std::uint8_t* grown(std::uint8_t*& buffer, std::size_t& have, std::size_t size) {
        if (have < size) {
            auto* bigger = static_cast<std::uint8_t*>(platform::allocate_scratch(size));
            platform::free_scratch(buffer);
            buffer = bigger;
            have = size;
        }
        return buffer;
    }

    isal_zstream stream_{};
    std::uint8_t* level_buffer_;
    std::uint8_t* filtered_ = nullptr;
    std::size_t filtered_size_ = 0;
    std::uint8_t* out_ = nullptr;
    std::size_t out_size_ = 0;
};

// The most a piece's raw deflate takes: stored blocks of at most 64 KiB, 5
// bytes of header each, and the end of the stream or its sync flush.
std::size_t deflate_bound(std::size_t size) { return size + (size / 0xFFFF + 1) * 5 + 64; }

// A job's pieces take a few MiB; two huge pages a block.
constexpr std::size_t STORE_BLOCK = std::size_t{4} << 20;

}  // namespace

PieceStore::~PieceStore() {
    for (const Block& b : blocks_) platform::free_zeroed(b.data, b.size);
}

std::span<const std::uint8_t> PieceStore::keep(std::span<const std::uint8_t> bytes) {
    std::uint8_t* at = nullptr;
    {
        const std::lock_guard lock(mutex_);
        if (blocks_.empty() || blocks_.back().size - used_ < bytes.size()) {
            const std::size_t size = std::max(STORE_BLOCK, bytes.size());
            blocks_.reserve(blocks_.size() + 1);
            blocks_.push_back({static_cast<std::uint8_t*>(platform::allocate_zeroed(size)), size});
            used_ = 0;
        }
        at = blocks_.back().data + used_;
        used_ += bytes.size();
    }
    std::copy(bytes.begin(), bytes.end(), at);
    return {at, bytes.size()};
}

std::expected<PngPiece, std::string> deflate_png_piece(const PieceRow& row_at, std::uint32_t row_count,
                                                       std::size_t stride, std::size_t bpp, bool last,
                                                       PieceStore& store) {
    try {
        thread_local PieceCompressor comp;
        isal_zstream& zs = comp.fresh_stream();
        const std::size_t size = (stride + 1) * row_count;
        const std::size_t bound = deflate_bound(size);
        if (bound > UINT32_MAX) return std::unexpected(std::string("Image too large for PNG"));
        std::uint8_t* const out = comp.out(bound);
        // Fed a row at a time, igzip matches worse (1 % more bytes): the
        // piece is filtered whole first, and deflated in one call.
        std::uint8_t* const filtered = comp.filtered(size);
        const std::uint8_t* above = nullptr;
        for (std::uint32_t y = 0; y < row_count; ++y) {
            const std::uint8_t* row = row_at(y);
            std::uint8_t* line = filtered + y * (stride + 1);
            line[0] = y == 0 ? SUB_FILTER : UP_FILTER;
            filter_png_row(y == 0 ? PngFilter::Sub : PngFilter::Up, row, above, stride, bpp, line + 1);
            above = row;
        }
        zs.next_in = filtered;
        zs.avail_in = static_cast<std::uint32_t>(size);
        zs.next_out = out;
        zs.avail_out = static_cast<std::uint32_t>(bound);
        zs.flush = last ? NO_FLUSH : SYNC_FLUSH;
        zs.end_of_stream = last ? 1 : 0;
        if (isal_deflate(&zs) != COMP_OK || zs.avail_in != 0) {
            return std::unexpected(std::string("PNG compression failed"));
        }
        // All written: the stream's end, or a sync flush's empty stored block.
        static constexpr std::array<std::uint8_t, 4> SYNC_MARK{0, 0, 0xFF, 0xFF};
        const std::size_t written = bound - zs.avail_out;
        const bool complete = last ? zs.internal_state.state == ZSTATE_END
                                   : written >= SYNC_MARK.size() && std::equal(SYNC_MARK.begin(), SYNC_MARK.end(),
                                                                               out + written - SYNC_MARK.size());
        if (!complete) return std::unexpected(std::string("PNG compression failed"));
        PngPiece piece;
        piece.deflated = store.keep({out, written});
        piece.adler = libdeflate_adler32(1, filtered, size);
        piece.filtered_size = size;
        return piece;
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Out of memory"));
    }
}

std::expected<PngPiece, std::string> deflate_png_piece(const std::uint8_t* rows, std::uint32_t row_count,
                                                       std::size_t stride, std::size_t bpp, bool last,
                                                       PieceStore& store) {
    return deflate_png_piece([rows, stride](std::uint32_t y) { return rows + std::size_t{y} * stride; }, row_count,
                             stride, bpp, last, store);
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
    // CMF 0x78 (deflate, 32 KiB window), FLG 0x5E: a "fast" level, and the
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
        static constexpr std::array<std::uint8_t, 4> IDAT{'I', 'D', 'A', 'T'};
        std::copy(IDAT.begin(), IDAT.end(), idat + 4);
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
    PieceStore store;
    std::vector<std::expected<PngPiece, std::string>> pieces(count);
    platform::parallel_for(count, [&](std::size_t k) {
        const auto first = static_cast<std::uint32_t>(k) * PNG_PIECE_ROWS;
        const std::uint32_t rows = std::min(PNG_PIECE_ROWS, height - first);
        const std::uint8_t* start = pixels.data() + first * stride;
        pieces[k] = deflate_png_piece(start, rows, stride, bpp, k + 1 == count, store);
    });
    std::vector<PngPiece> done;
    done.reserve(count);
    for (auto& piece : pieces) {
        if (!piece) return std::unexpected(piece.error());
        done.push_back(*piece);
    }
    return assemble_png(width, height, colour, done);
}

}  // namespace kv::generate
