/*
 * Parses hex colour text into an opaque Rgba, reading two digits per byte and keeping the first
 * three bytes.
 */
#include "generate/hex_color.hpp"

#include <vector>

namespace kv::generate {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Rgba> parse_hex_color(std::string_view text) {
    while (text.starts_with('#')) text.remove_prefix(1);
    // Odd lengths are refused before pairing; fewer than three bytes, an empty text included, give
    // nothing.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    if (bytes.size() < 3) return std::nullopt;
    return Rgba{bytes[0], bytes[1], bytes[2], 255};
}

}  // namespace kv::generate
