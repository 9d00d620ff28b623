/*
 * Turns an export's entries into a job result: export_composed writes the image to the enabled
 * sizes, and composed_output wraps the entries, or the error with its locale and screen, and adds
 * the preview path. The preview is the first entry whose label contains PREVIEW_LABEL_MARK.
 */
#include "generate/compose_result.hpp"

#include <fmt/format.h>

#include "generate/constants.hpp"
#include "generate/export.hpp"
#include "platform/local_image_address.hpp"
#include "platform/utf8.hpp"

namespace kv::generate {

std::optional<std::string> preview_of(const std::vector<store::OutputEntry>& entries) {
    for (const store::OutputEntry& entry : entries) {
        if (entry.label.find(PREVIEW_LABEL_MARK) != std::string::npos) {
            // The native path goes through lossy UTF-8 conversion before percent encoding, so an
            // invalid byte sequence still gives a string.
            return platform::percent_encode_path(platform::utf8_lossy(entry.path.native()));
        }
    }
    return std::nullopt;
}

ComposeResult export_composed(const RgbaImage& image, std::size_t index, std::size_t count, std::string_view locale,
                              const std::filesystem::path& screenshots_dir, const std::vector<bool>& ios_flags,
                              const std::vector<bool>& android_flags, const std::filesystem::path& android_dir,
                              const std::filesystem::path& project_dir) {
    // The export result goes through composed_output unchanged, so both entry points share one
    // error format.
    return composed_output(export_image_to_targets(image, index, count, locale, screenshots_dir, ios_flags,
                                                   android_flags, android_dir, project_dir),
                           locale, index);
}

ComposeResult composed_output(std::expected<std::vector<store::OutputEntry>, std::string> entries,
                              std::string_view locale, std::size_t index) {
    if (!entries) {
        return std::unexpected(fmt::format("Resize failed for [{}] screen {}: {}", locale, index, entries.error()));
    }
    ComposeOutput out;
    // The preview is taken before the entries are moved out, because preview_of reads them.
    out.preview = preview_of(*entries);
    out.entries = std::move(*entries);
    return out;
}

}  // namespace kv::generate
