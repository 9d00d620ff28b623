#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generate/constants.hpp"
#include "generate/rgba_image.hpp"
#include "store/project_state.hpp"

namespace kv::generate {

using ExportResult = std::expected<std::vector<store::OutputEntry>, std::string>;

// Writes one PNG file per enabled iOS and Android size of the encoded image
// and returns the entries in writing order: iOS rows, then Android rows. iOS
// files go to screenshots_dir/<locale>, Android files to android_dir/<locale>
// (the generation tasks pass the project's own "output" folder; the default
// is relative to the working folder). The folders below project_dir (empty:
// the working folder) are made and entered without following a symbolic
// link: a link planted in a project fails the export, naming it.
ExportResult export_to_targets(std::span<const std::uint8_t> png_bytes, std::size_t index, std::size_t count,
                               std::string_view locale, const std::filesystem::path& screenshots_dir,
                               const std::vector<bool>& ios_flags, const std::vector<bool>& android_flags,
                               const std::filesystem::path& android_dir = ANDROID_OUTPUT_FOLDER,
                               const std::filesystem::path& project_dir = {});

// The same from pixels already in memory; the files come out identical.
// The sizes are computed in parallel, the files written in table order.
ExportResult export_image_to_targets(const RgbaImage& image, std::size_t index, std::size_t count,
                                     std::string_view locale, const std::filesystem::path& screenshots_dir,
                                     const std::vector<bool>& ios_flags, const std::vector<bool>& android_flags,
                                     const std::filesystem::path& android_dir = ANDROID_OUTPUT_FOLDER,
                                     const std::filesystem::path& project_dir = {});

}  // namespace kv::generate
