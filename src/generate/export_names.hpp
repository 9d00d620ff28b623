#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::generate {

// "{label}-{nn}.png", nn at least two digits.
std::string ios_file_name(std::string_view label, std::size_t index);
// "{key}.png" for a single image, else "screen_{index}_{key}.png".
std::string android_file_name(std::string_view key, std::size_t index, std::size_t count);
// "iOS {label} [{locale}] #{index}".
std::string ios_entry_label(std::string_view label, std::string_view locale, std::size_t index);
// The bare label for a single image, else "Screen {index} → {label}".
std::string android_entry_label(std::string_view label, std::size_t index, std::size_t count);

// A language code becomes a folder name, so it must be exactly one ordinary
// path component: not empty, not "." or "..", without separators or NUL.
bool is_plain_folder_name(std::string_view name);

}  // namespace kv::generate
