#pragma once

// PNG files whose image data is deflated in independent pieces of rows, as
// pigz does: each piece ends on a sync flush, so the pieces concatenate into
// one valid zlib stream, and their Adler-32 checksums combine into the
// stream's. The pieces are fixed by the image size alone, so the file is the
// same byte for byte on any number of threads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "generate/png_encode.hpp"

namespace kv::generate {

// Rows per piece: small enough to spread a file over the cores, large enough
// that the lost dictionary at each piece start costs about 1 % in size.
inline constexpr std::uint32_t PNG_PIECE_ROWS = 32;

// Where the deflated pieces of a job's files are kept: a few large blocks
// handed out in turn instead of a heap block per piece. A fresh 4 KiB page
// costs a fault each, and these blocks come in huge pages. Thread-safe; what
// it hands out lives as long as the store.
class PieceStore {
public:
    PieceStore() = default;
    ~PieceStore();
    PieceStore(const PieceStore&) = delete;
    PieceStore& operator=(const PieceStore&) = delete;

    // A copy of the bytes in the store. Throws std::bad_alloc.
    std::span<const std::uint8_t> keep(std::span<const std::uint8_t> bytes);

private:
    struct Block {
        std::uint8_t* data;
        std::size_t size;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::size_t used_ = 0;  // of the last block
};

struct PngPiece {
    std::span<const std::uint8_t> deflated;  // raw deflate blocks, in a PieceStore
    std::uint32_t adler = 1;                 // Adler-32 of the filtered rows
    std::size_t filtered_size = 0;           // their length in bytes
};

// Filters and deflates `row_count` rows of `stride` bytes, `bpp` bytes a
// pixel: the first row with Sub, so a piece needs no row of another piece,
// the others with Up. `last` ends the stream. Uses a per-thread compressor;
// the deflated bytes go to `store`.
std::expected<PngPiece, std::string> deflate_png_piece(const std::uint8_t* rows, std::uint32_t row_count,
                                                       std::size_t stride, std::size_t bpp, bool last,
                                                       PieceStore& store);

// The same with the rows made one at a time: row(y) gives row y of the piece,
// which must stay in place while row y + 1 is made and filtered. Nothing of
// the piece is held but the row above, so its work stays in the cache.
using PieceRow = std::function<const std::uint8_t*(std::uint32_t y)>;
std::expected<PngPiece, std::string> deflate_png_piece(const PieceRow& row, std::uint32_t row_count, std::size_t stride,
                                                       std::size_t bpp, bool last, PieceStore& store);

// The file around the pieces of every row: written as head, the pieces in
// order, then tail, no copy of the pieces is made. Refers to the pieces.
struct PngFileParts {
    std::vector<std::uint8_t> head;  // signature, IHDR, the IDAT chunk's start, the zlib header
    std::vector<std::uint8_t> tail;  // the stream's Adler-32, the IDAT chunk's CRC, IEND
    std::span<const PngPiece> pieces;

    std::vector<std::span<const std::uint8_t>> spans() const;
};
std::expected<PngFileParts, std::string> png_file_parts(std::uint32_t width, std::uint32_t height, PngColour colour,
                                                        std::span<const PngPiece> pieces);

// The whole file from the pieces of every row, in order.
std::expected<std::vector<std::uint8_t>, std::string> assemble_png(std::uint32_t width, std::uint32_t height,
                                                                   PngColour colour, std::span<const PngPiece> pieces);

// Encodes rows (no padding) with the pieces made on the compute pool.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_pieces(std::span<const std::uint8_t> pixels,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        PngColour colour);

}  // namespace kv::generate
