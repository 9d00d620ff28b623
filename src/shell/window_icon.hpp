#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kv::shell {

struct IconPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// The window icon: a rounded #3B82F6 square of 48 x 48 on a transparent 64 x 64 ground.
std::span<const std::uint8_t> window_icon_png();

// Any PNG to 8-bit RGBA; the error is the decoder's text.
std::expected<IconPixels, std::string> decode_png_rgba(std::span<const std::uint8_t> png);

}  // namespace kv::shell
