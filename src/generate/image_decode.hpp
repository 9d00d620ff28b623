#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "generate/rgba_image.hpp"

namespace kv::generate {

// Decodes PNG or JPEG bytes, recognised by content, to 8-bit RGBA. Images
// larger than the decoding limits are refused before any pixel memory is
// taken; damaged data (a file cut short, a wrong checksum, JPEG data the
// decoder warns about) is refused rather than shown with made-up pixels, and
// so is a JPEG whose scans would cost more than a few passes over its image.
// The error is the decoder's own text.
std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes);

// Told the image once its size is known (rows_done 0; no pixel is meaningful
// yet) and again as rows are finished, top to bottom, with the number of
// finished rows; the last call has every row. The image stays at the same
// address until the decoder returns.
using DecodedRows = std::function<void(const RgbaImage& image, std::uint32_t rows_done)>;

// The same decoding into `out`, so that the rows can be used while the rest
// is still being decoded (non-interlaced PNG files; other files report all
// their rows at the end). After a failure `out` holds no meaningful pixels.
std::expected<void, std::string> decode_image_into(std::span<const std::uint8_t> bytes, RgbaImage& out,
                                                   const DecodedRows& rows);

enum class ImageFormat : std::uint8_t { Png, Jpeg };

// The error for bytes or a name of no format decoded here.
inline constexpr std::string_view UNKNOWN_IMAGE_FORMAT = "The image format could not be determined";

// The format a file is opened as by its name: the extension in any letter
// case, ".png" PNG, ".jpg" or ".jpeg" JPEG; nothing for any other or none.
std::optional<ImageFormat> image_format_for_name(const std::filesystem::path& path);

// Decodes the bytes as that format only, whatever their content (the same
// limits and refusals as decode_image); bytes of another format get that
// decoder's error.
std::expected<RgbaImage, std::string> decode_image_as(std::span<const std::uint8_t> bytes, ImageFormat format);

// What decoding checks before it takes any pixel memory, without decoding:
// the bytes are PNG or JPEG, their header is sound and gives a size within
// the decoding limits, and a JPEG's scans stay within the scan limits. Cheap
// next to decoding; for bytes that something else will decode.
std::expected<void, std::string> check_image_header(std::span<const std::uint8_t> bytes);

// The decoding limits on the image size, for every format.
std::expected<void, std::string> check_image_dimensions(std::uint64_t width, std::uint64_t height);

}  // namespace kv::generate
