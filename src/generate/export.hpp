#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generate/rgba_image.hpp"
#include "store/project_state.hpp"

namespace kv::generate {

using ExportResult = std::expected<std::vector<store::OutputEntry>, std::string>;

// Writes one PNG file per enabled iOS and Android size of the encoded image
// and returns the entries in writing order: iOS rows, then Android rows.
ExportResult export_to_targets(std::span<const std::uint8_t> png_bytes, std::size_t index, std::size_t count,
                               std::string_view locale, const std::filesystem::path& screenshots_dir,
                               const std::vector<bool>& ios_flags, const std::vector<bool>& android_flags);

// The same from pixels already in memory; the files come out identical.
// The sizes are computed in parallel, the files written in table order.
ExportResult export_image_to_targets(const RgbaImage& image, std::size_t index, std::size_t count,
                                     std::string_view locale, const std::filesystem::path& screenshots_dir,
                                     const std::vector<bool>& ios_flags, const std::vector<bool>& android_flags);

}  // namespace kv::generate
