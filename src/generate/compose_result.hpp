#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generate/constants.hpp"
#include "generate/rgba_image.hpp"
#include "store/project_state.hpp"

namespace kv::generate {

struct ComposeOutput {
    std::vector<store::OutputEntry> entries;  // in writing order
    std::optional<std::string> preview;       // percent-encoded path of the 6.7-inch file
};

// The result of one blocking composition job; the error is the message shown
// as the generation status.
using ComposeResult = std::expected<ComposeOutput, std::string>;

// The percent-encoded path of the first entry whose label names the 6.7-inch
// display; nothing when that size was not exported.
std::optional<std::string> preview_of(const std::vector<store::OutputEntry>& entries);

// The entries of an export as a job's result, with the preview; an export
// error becomes "Resize failed for [locale] screen index: ...".
ComposeResult composed_output(std::expected<std::vector<store::OutputEntry>, std::string> entries,
                              std::string_view locale, std::size_t index);

// The end of every composition job: the image exported to the chosen sizes as
// screen `index` of `locale`, with its preview; an export error becomes
// "Resize failed for [locale] screen index: ...".
ComposeResult export_composed(const RgbaImage& image, std::size_t index, std::size_t count, std::string_view locale,
                              const std::filesystem::path& screenshots_dir, const std::vector<bool>& ios_flags,
                              const std::vector<bool>& android_flags,
                              const std::filesystem::path& android_dir = ANDROID_OUTPUT_FOLDER,
                              const std::filesystem::path& project_dir = {});

}  // namespace kv::generate
