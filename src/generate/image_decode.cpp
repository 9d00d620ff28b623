#include "generate/image_decode.hpp"

#include <fmt/format.h>
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <memory>

#include "generate/constants.hpp"

namespace kv::generate {
namespace {

// Ancillary chunks are skipped, but a hostile file could still ask spng to
// cache huge ones; these caps bound that.
constexpr std::size_t MAX_CHUNK_SIZE = 16u * 1024 * 1024;
constexpr std::size_t MAX_CHUNK_CACHE = 64u * 1024 * 1024;

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

std::expected<void, std::string> check_dimensions(std::uint64_t w, std::uint64_t h) {
    if (w == 0 || h == 0) return std::unexpected(std::string("The image has no pixels"));
    if (w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE || w * h > MAX_IMAGE_PIXELS) {
        return std::unexpected(fmt::format("The image size {} × {} exceeds the decoding limit", w, h));
    }
    return {};
}

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    // The zlib checksum is not checked: a mismatch only flags damage that the
    // image data shows anyway, and skipping it saves a pass over the pixels.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32), &spng_ctx_free);
    if (!ctx) return std::unexpected(std::string("Out of memory"));
    spng_set_image_limits(ctx.get(), MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    spng_set_chunk_limits(ctx.get(), MAX_CHUNK_SIZE, MAX_CHUNK_CACHE);
    if (int err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx.get(), &ihdr)) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    if (auto ok = check_dimensions(ihdr.width, ihdr.height); !ok) {
        return std::unexpected(ok.error());
    }
    size_t size = 0;
    if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    RgbaImage image(ihdr.width, ihdr.height);
    if (size != image.pixels.size()) return std::unexpected(std::string("Unexpected image size"));
    if (int err = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
        return std::unexpected(std::string(spng_strerror(err)));
    }
    return image;
}

std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), &tjDestroy);
    if (!tj) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
    auto* data = const_cast<unsigned char*>(bytes.data());
    const auto size = static_cast<unsigned long>(bytes.size());
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, size, &w, &h, &subsamp, &colorspace) != 0) {
        return std::unexpected(std::string(tjGetErrorStr2(tj.get())));
    }
    if (w <= 0 || h <= 0) return std::unexpected(std::string("The image has no pixels"));
    if (auto ok = check_dimensions(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)); !ok) {
        return std::unexpected(ok.error());
    }
    RgbaImage image(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    if (tjDecompress2(tj.get(), data, size, image.pixels.data(), w, 0, h, TJPF_RGBA, 0) != 0 &&
        tjGetErrorCode(tj.get()) != TJERR_WARNING) {
        return std::unexpected(std::string(tjGetErrorStr2(tj.get())));
    }
    return image;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> PNG_MAGIC{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::array<std::uint8_t, 3> JPEG_MAGIC{0xFF, 0xD8, 0xFF};
    try {
        if (starts_with(bytes, PNG_MAGIC)) return decode_png(bytes);
        if (starts_with(bytes, JPEG_MAGIC)) return decode_jpeg(bytes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Out of memory"));
    }
    return std::unexpected(std::string("The image format could not be determined"));
}

}  // namespace kv::generate
