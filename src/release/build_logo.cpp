/*
 * Turns a project logo into the project's icon file. It reads the file with a size cap, decodes it
 * by the format its name implies, and packs the first three bytes of each four-byte pixel into an
 * RGB buffer. That buffer is encoded as PNG and replaces icon.png through the opened assets
 * folder. Each stage returns its own error text and stops the rest, so nothing is written unless
 * reading, decoding and encoding all succeed.
 */
#include "release/build_logo.hpp"

#include <cstdint>
#include <span>
#include <vector>

#include "generate/image_decode.hpp"
#include "generate/png_encode.hpp"
#include "platform/files.hpp"

namespace kv::release {
namespace {

// Far above any icon; only keeps a huge file from being read whole.
constexpr std::size_t MAX_LOGO_BYTES = std::size_t{256} << 20;
constexpr const char* ICON_FOLDER = "assets";
constexpr const char* ICON_FILE = "icon.png";

}  // namespace

std::filesystem::path icon_path(const std::filesystem::path& project_dir) {
    return project_dir / ICON_FOLDER / ICON_FILE;
}

std::expected<void, std::string> save_logo_as_icon(const std::filesystem::path& logo_path,
                                                   const std::filesystem::path& project_dir) {
    auto bytes = platform::read_regular_file_bytes(logo_path, MAX_LOGO_BYTES);
    if (!bytes) return std::unexpected(platform::os_error_text(bytes.error()));
    const auto format = generate::image_format_for_name(logo_path);
    if (!format) return std::unexpected(std::string(generate::UNKNOWN_IMAGE_FORMAT));
    auto image = generate::decode_image_as(*bytes, *format);
    if (!image) return std::unexpected(std::move(image.error()));

    // The first factor is size_t, so the product is computed in size_t.
    const std::size_t pixels = std::size_t{image->width} * image->height;
    std::vector<std::uint8_t> rgb(pixels * 3);
    // For pixel 2, bytes 8 to 10 go to rgb bytes 6 to 8, and byte 11 (alpha) is skipped.
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[i * 3] = image->pixels[i * 4];
        rgb[i * 3 + 1] = image->pixels[i * 4 + 1];
        rgb[i * 3 + 2] = image->pixels[i * 4 + 2];
    }
    auto png = generate::encode_png(rgb, image->width, image->height, generate::PngColour::Rgb);
    if (!png) return std::unexpected(std::move(png.error()));

    auto assets = platform::open_folder_below(project_dir, ICON_FOLDER, false);
    if (!assets) return std::unexpected(platform::folder_walk_error_text(assets.error()));
    const platform::ReplaceOptions options{.mode = 0666, .exact_mode = false, .keep_existing_mode = true};
    // The whole PNG is passed as a list holding a single piece.
    const std::span<const std::uint8_t> whole[] = {*png};
    if (auto written = platform::replace_file_in(*assets, ICON_FILE, whole, options); !written) {
        return std::unexpected(platform::os_error_text(written.error()));
    }
    return {};
}

}  // namespace kv::release
