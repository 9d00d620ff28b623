/*
 * Inline test helpers shared by the generation tests. They build solid and row-coded RGBA images,
 * read a PNG's IHDR fields from disk, and decode a file into an empty image on any failure.
 * `InTempWorkingDir` is a scoped guard that makes a fresh temporary folder the current working
 * folder for its lifetime and restores the previous one on destruction.
 */
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "generate/file_io.hpp"
#include "generate/image_decode.hpp"
#include "generate/rgba_image.hpp"
#include "support/temp_dir.hpp"

namespace kv::generate::testing {

inline RgbaImage filled(std::uint32_t w, std::uint32_t h, Rgba c) {
    RgbaImage img(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) img.set_pixel(x, y, c);
    return img;
}

// Rows of distinct colours, so a cut's position shows in its pixels.
inline RgbaImage row_coded(std::uint32_t w, std::uint32_t h) {
    RgbaImage img(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            img.set_pixel(x, y,
                          {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y >> 8),
                           static_cast<std::uint8_t>(x * 7), 255});
    return img;
}

struct PngFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // -1 marks fields left unread because the file was missing or too short.
    int colour_type = -1;
    int bit_depth = -1;
};

// Reads the IHDR of a PNG file.
inline PngFacts png_facts(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    PngFacts f;
    // 33 bytes are the signature (8), chunk length and type (8), IHDR data (13) and CRC (4).
    // Width, height, depth and colour type sit at offsets 16, 20, 24 and 25, big-endian.
    if (!bytes || bytes->size() < 33) return f;
    auto be32 = [&](std::size_t i) {
        const auto& b = *bytes;
        return (std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) | (std::uint32_t{b[i + 2]} << 8) |
               b[i + 3];
    };
    f.width = be32(16);
    f.height = be32(20);
    f.bit_depth = (*bytes)[24];
    f.colour_type = (*bytes)[25];
    return f;
}

inline RgbaImage decode_file(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return {};
    auto img = decode_image(*bytes);
    // Read and decode failures both give a default-constructed image, so tests detect failure by
    // its contents rather than by an error.
    return img ? std::move(*img) : RgbaImage{};
}

// Runs a test inside a fresh working folder: the Android files go to
// "output" below the working folder.
class InTempWorkingDir {
public:
    // `dir_` is declared first, so the temporary folder exists before `previous_` records the old
    // folder and the body switches into it.
    InTempWorkingDir() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    ~InTempWorkingDir() {
        std::error_code ec;
        // The non-throwing overload keeps the destructor from throwing. The body runs before
        // `dir_` is destroyed, so the temporary folder is no longer current when it is removed.
        std::filesystem::current_path(previous_, ec);
    }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    kv::testing::TempDir dir_;
    std::filesystem::path previous_;
};

}  // namespace kv::generate::testing
