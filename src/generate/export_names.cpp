/*
 * Builds the file names and entry labels for each exported size, and checks that a language code
 * can serve as one folder name.
 */
#include "generate/export_names.hpp"

#include <fmt/format.h>

namespace kv::generate {

std::string ios_file_name(std::string_view label, std::size_t index) {
    return fmt::format("{}-{:02}.png", label, index);
}

std::string android_file_name(std::string_view key, std::size_t index, std::size_t count) {
    // With count 1 the key stands alone, as "android_feature.png"; otherwise index 2 gives
    // "screen_2_android_feature.png".
    if (count == 1) return fmt::format("{}.png", key);
    return fmt::format("screen_{}_{}.png", index, key);
}

std::string ios_entry_label(std::string_view label, std::string_view locale, std::size_t index) {
    return fmt::format("iOS {} [{}] #{}", label, locale, index);
}

std::string android_entry_label(std::string_view label, std::size_t index, std::size_t count) {
    if (count == 1) return std::string(label);
    return fmt::format("Screen {} \u2192 {}", index, label);
}

bool is_plain_folder_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length keeps the NUL in the set, which a plain string literal would stop at.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace kv::generate
