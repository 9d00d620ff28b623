/*
 * Builds a PNG from pieces of rows that are compressed independently, so the pieces can run on
 * different threads. Each piece filters its rows, Sub for the first and Up after, and compresses
 * them as raw deflate with its own Adler-32. An inner piece ends in a sync flush, the last in a
 * finish. PieceStore keeps the pieces' bytes in large shared blocks. png_file_parts writes one
 * IDAT around all pieces: a zlib header in front, and the Adler-32 values and CRC combined over
 * the pieces. assemble_png joins the parts into one buffer.
 */
#include "generate/png_pieces.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "generate/internal/png_common.hpp"
#include "platform/compute.hpp"

namespace kv::generate {
namespace {

// zlib level 2 in pieces is as fast as one libdeflate level 1 stream here and
// within 1 % of its size (bench_compose, BM_PngIpad*).
constexpr int PIECE_LEVEL = 2;
// Negative window bits give raw deflate, with no zlib header or Adler-32 per piece, because the
// file carries one of each around all pieces.
constexpr int RAW_DEFLATE_WINDOW = -15;
constexpr int MEMORY_LEVEL = 8;
// A piece's first row uses Sub, which needs no row above, so a piece never reads the rows of the
// piece before it.
constexpr std::uint8_t SUB_FILTER = 1;
constexpr std::uint8_t UP_FILTER = 2;

// zlib's tables in the threads' shared scratch pages.
voidpf scratch_alloc(voidpf /*opaque*/, uInt items, uInt size) {
    try {
        // The size is items × size; an allocation failure becomes Z_NULL, so zlib reports a memory
        // error rather than an exception crossing its C code.
        return platform::allocate_scratch(std::size_t{items} * size);
    } catch (const std::bad_alloc&) {
        return Z_NULL;
    }
}
void scratch_free(voidpf /*opaque*/, voidpf address) { platform::free_scratch(address); }

// One compressor per thread, reset for every piece, with its scratch: one
// filtered row and the output, never cleared (only what is written is touched).
class PieceCompressor {
public:
    PieceCompressor() {
        stream_.zalloc = scratch_alloc;
        stream_.zfree = scratch_free;
        // On failure ok_ stays false, so every piece on this thread reports the failure and the
        // destructor skips deflateEnd.
        ok_ = deflateInit2(&stream_, PIECE_LEVEL, Z_DEFLATED, RAW_DEFLATE_WINDOW, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) ==
              Z_OK;
    }
    ~PieceCompressor() {
        if (ok_) deflateEnd(&stream_);
        platform::free_scratch(filtered_);
        platform::free_scratch(out_);
    }
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }
    std::uint8_t* filtered(std::size_t size) { return grown(filtered_, filtered_size_, size); }
    std::uint8_t* out(std::size_t size) { return grown(out_, out_size_, size); }

private:
    // Buffers only grow and their old contents are dropped, since callers rewrite what they use.
    // The new block is taken before the old one is freed, so if allocation throws, the old buffer
    // and its size stay as they were.
    static std::uint8_t* grown(std::uint8_t*& buffer, std::size_t& have, std::size_t size) {
        if (have < size) {
            auto* bigger = static_cast<std::uint8_t*>(platform::allocate_scratch(size));
            platform::free_scratch(buffer);
            buffer = bigger;
            have = size;
        }
        return buffer;
    }

    z_stream stream_{};
    bool ok_ = false;
    std::uint8_t* filtered_ = nullptr;
    std::size_t filtered_size_ = 0;
    std::uint8_t* out_ = nullptr;
    std::size_t out_size_ = 0;
};

// A job's pieces take a few MiB; two huge pages a block.
constexpr std::size_t STORE_BLOCK = std::size_t{4} << 20;

}  // namespace

PieceStore::~PieceStore() {
    // Each block is given back with the size it was allocated with.
    for (const Block& b : blocks_) platform::free_zeroed(b.data, b.size);
}

std::span<const std::uint8_t> PieceStore::keep(std::span<const std::uint8_t> bytes) {
    std::uint8_t* at = nullptr;
    {
        const std::lock_guard lock(mutex_);
        // A new block starts when the current one lacks room, and the rest of the old block goes
        // unused. A piece larger than a block gets a block of its own size.
        if (blocks_.empty() || blocks_.back().size - used_ < bytes.size()) {
            const std::size_t size = std::max(STORE_BLOCK, bytes.size());
            // Reserving first means push_back cannot throw after the block is allocated, which
            // would lose the block.
            blocks_.reserve(blocks_.size() + 1);
            blocks_.push_back({static_cast<std::uint8_t*>(platform::allocate_zeroed(size)), size});
            used_ = 0;
        }
        // Only the reservation of space is under the lock; the copy runs after it, since no other
        // thread is given these bytes.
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
        // Each thread has one compressor that lives as long as the thread, so its zlib state and
        // buffers are reused by every later piece on it.
        thread_local PieceCompressor comp;
        if (!comp.ok()) return std::unexpected(std::string("Cannot start the PNG compressor"));
        z_stream& zs = comp.stream();
        // The reset drops the previous piece's history, so no back-reference reaches into another
        // piece.
        if (deflateReset(&zs) != Z_OK) return std::unexpected(std::string("PNG compression failed"));
        const std::size_t size = (stride + 1) * row_count;
        // A sync flush adds at most 5 bytes beyond deflateBound.
        const std::size_t bound = deflateBound(&zs, static_cast<uLong>(size)) + 16;
        // The buffer is sized for the worst case so deflate never runs out of output space.
        std::uint8_t* const out = comp.out(bound);
        // Only one filtered row is held at a time: each row is filtered, summed and fed to zlib
        // before the next.
        std::uint8_t* const filtered = comp.filtered(stride + 1);
        zs.next_out = out;
        zs.avail_out = static_cast<uInt>(bound);
        // Adler-32 starts at 1 and covers the filter-type bytes too, since they are part of the
        // zlib stream's content.
        std::uint32_t adler = 1;
        const std::uint8_t* above = nullptr;
        for (std::uint32_t y = 0; y < row_count; ++y) {
            const std::uint8_t* row = row_at(y);
            filtered[0] = y == 0 ? SUB_FILTER : UP_FILTER;
            filter_png_row(y == 0 ? PngFilter::Sub : PngFilter::Up, row, above, stride, bpp, filtered + 1);
            adler = libdeflate_adler32(adler, filtered, stride + 1);  // vectorised, unlike zlib's
            // zlib's output does not depend on how the input is cut.
            zs.next_in = filtered;
            zs.avail_in = static_cast<uInt>(stride + 1);
            const bool end = y + 1 == row_count;
            // Middle rows use no flush. The last row of an inner piece ends with a sync flush, so
            // the piece stops on a byte boundary with no final block. The last piece of the image
            // finishes the stream.
            const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
            const int done = deflate(&zs, flush);
            // Z_OK with avail_in at 0 means the row was fully taken. Z_STREAM_END is expected only
            // from Z_FINISH on the file's last piece.
            if (done != (end && last ? Z_STREAM_END : Z_OK) || zs.avail_in != 0) {
                return std::unexpected(std::string("PNG compression failed"));
            }
            // Up on the next row reads this unfiltered row, not its filtered copy.
            above = row;
        }
        PngPiece piece;
        // The bytes are copied from the thread's buffer into the shared store, since the next
        // piece on this thread overwrites out.
        piece.deflated = store.keep({out, bound - zs.avail_out});
        piece.adler = adler;
        // adler32_combine needs the filtered length to join this piece's sum after the earlier
        // pieces.
        piece.filtered_size = size;
        return piece;
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Out of memory"));
    }
}

std::expected<PngPiece, std::string> deflate_png_piece(const std::uint8_t* rows, std::uint32_t row_count,
                                                       std::size_t stride, std::size_t bpp, bool last,
                                                       PieceStore& store) {
    // The rows are contiguous, so row y starts y strides in.
    return deflate_png_piece([rows, stride](std::uint32_t y) { return rows + std::size_t{y} * stride; }, row_count,
                             stride, bpp, last, store);
}

std::vector<std::span<const std::uint8_t>> PngFileParts::spans() const {
    std::vector<std::span<const std::uint8_t>> all;
    // Head, each piece, then tail, in file order.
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
        // The IDAT data is the 2-byte zlib header, every piece, and the 4-byte Adler-32 at the
        // end.
        std::size_t stream_size = ZLIB_HEADER.size() + 4;
        std::uint32_t adler = 1;
        for (const PngPiece& p : pieces) {
            stream_size += p.deflated.size();
            // Sums are joined in the order given, so the pieces must come in file order.
            adler = static_cast<std::uint32_t>(adler32_combine(adler, p.adler, static_cast<z_off_t>(p.filtered_size)));
        }
        if (stream_size > PNG_MAX_CHUNK_DATA) return std::unexpected(std::string("Image too large for PNG"));
        PngFileParts parts;
        parts.pieces = pieces;
        // The head ends with the IDAT length, its type and the zlib header, so the first piece's
        // bytes follow it directly.
        parts.head.resize(SIGNATURE_AND_IHDR + CHUNK_START + ZLIB_HEADER.size());
        std::uint8_t* idat = put_png_head(parts.head.data(), width, height, colour);
        put_png_u32(idat, static_cast<std::uint32_t>(stream_size));
        static constexpr std::array<std::uint8_t, 4> IDAT{'I', 'D', 'A', 'T'};
        std::copy(IDAT.begin(), IDAT.end(), idat + 4);
        std::copy(ZLIB_HEADER.begin(), ZLIB_HEADER.end(), idat + CHUNK_START);
        // The chunk's CRC runs over its type and the whole stream.
        std::uint32_t crc = libdeflate_crc32(0, idat + 4, 4 + ZLIB_HEADER.size());
        for (const PngPiece& p : pieces) crc = libdeflate_crc32(crc, p.deflated.data(), p.deflated.size());
        // The tail holds the Adler-32, the IDAT CRC and the 12-byte IEND chunk: 20 bytes.
        parts.tail.resize(4 + 4 + 12);
        put_png_u32(parts.tail.data(), adler);
        // The Adler-32 is the last part of the IDAT data, so the CRC takes it in before the CRC
        // itself is stored after it.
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
        // The size is summed first, so the file buffer is allocated once.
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
    // Ceiling division, so the last piece may hold fewer rows than the rest.
    const std::uint32_t count = (height + PNG_PIECE_ROWS - 1) / PNG_PIECE_ROWS;
    PieceStore store;
    // Each index writes only its own slot, so no lock is needed; the results are read only after
    // every piece has finished.
    std::vector<std::expected<PngPiece, std::string>> pieces(count);
    platform::parallel_for(count, [&](std::size_t k) {
        const auto first = static_cast<std::uint32_t>(k) * PNG_PIECE_ROWS;
        const std::uint32_t rows = std::min(PNG_PIECE_ROWS, height - first);
        const std::uint8_t* start = pixels.data() + first * stride;
        // Only the last piece finishes the deflate stream.
        pieces[k] = deflate_png_piece(start, rows, stride, bpp, k + 1 == count, store);
    });
    std::vector<PngPiece> done;
    done.reserve(count);
    for (auto& piece : pieces) {
        // The first failed piece in row order decides which error is returned.
        if (!piece) return std::unexpected(piece.error());
        done.push_back(*piece);
    }
    return assemble_png(width, height, colour, done);
}

}  // namespace kv::generate
