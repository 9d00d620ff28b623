#pragma once

#include <string>
#include <string_view>

namespace kv::shell {

// Full Unicode lower-case mapping of the whole text (one character may become
// several, Σ at a word's end becomes ς). Ill-formed UTF-8 becomes U+FFFD.
std::string lowercase_full(std::string_view text);

// Unicode Alphabetic, or a number (general categories Nd, Nl, No).
bool is_alphanumeric(char32_t code_point);

// The text without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace kv::shell
