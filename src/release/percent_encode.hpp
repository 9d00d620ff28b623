#pragma once

#include <string>
#include <string_view>

namespace kv::release {

// One path segment or query value: A-Z, a-z, 0-9, "-", ".", "_" and "~" stay,
// every other byte becomes "%XX", so a value holding "/", "?", "&", "#" or "%"
// stays one value.
std::string percent_encode(std::string_view text);

}  // namespace kv::release
