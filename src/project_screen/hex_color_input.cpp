/*
 * Normalises the text typed into a colour's hex field into "#" plus six hexadecimal digits, or
 * gives no value.
 */
#include "project_screen/hex_color_input.hpp"

#include <algorithm>

namespace kv::project_screen {

std::optional<std::string> accepted_hex_color(std::string_view typed) {
    std::string v(typed);
    if (!v.starts_with('#')) v.insert(v.begin(), '#');
    constexpr std::size_t LENGTH = 7;
    const auto is_hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    // "ABC123" becomes "#ABC123" and is kept. "#abc" has length 4, and "##12345" fails the digit
    // test, so both give no value.
    if (v.size() != LENGTH || !std::all_of(v.begin() + 1, v.end(), is_hex)) return std::nullopt;
    return v;
}

}  // namespace kv::project_screen
