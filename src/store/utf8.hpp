#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::store {

// One code point decoded from `text` at `pos`, with its length in bytes;
// nullopt for an ill-formed sequence (overlong, surrogate, beyond U+10FFFF).
struct DecodedChar {
    char32_t code_point;
    std::size_t length;
};
std::optional<DecodedChar> decode_utf8_at(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

}  // namespace kv::store
