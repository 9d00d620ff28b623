#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kv::generate {

enum class PngColour : std::uint8_t { Rgb = 2, Rgba = 6 };

enum class PngFilter : std::uint8_t { None, Sub, Up, Paeth, Adaptive };

struct PngOptions {
    int level = 1;  // libdeflate level, 0 (stored) to 12
    PngFilter filter = PngFilter::Up;
};

// Encodes 8-bit RGB or RGBA rows (no padding) as one PNG file image.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 PngColour colour, PngOptions options = {});

}  // namespace kv::generate
