#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv::project_screen {

// What a colour's hexadecimal field stores for the text typed into it: "#"
// put in front when missing, then kept only as "#" and six hexadecimal
// digits, letter case as typed. Nothing for any other text (it is neither
// stored nor saved).
std::optional<std::string> accepted_hex_color(std::string_view typed);

}  // namespace kv::project_screen
