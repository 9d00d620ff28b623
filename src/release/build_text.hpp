#pragma once

// Unicode rules for the texts of a build: full case mapping (ICU's root
// locale, so "ß" upper-cases to "SS" and no language's special rules apply)
// and White_Space trimming. Invalid UTF-8 becomes U+FFFD.

#include <string>
#include <string_view>

namespace kv::release {

std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);

// Without leading and trailing characters of the White_Space property.
std::string_view unicode_trim(std::string_view text);

}  // namespace kv::release
