#include "generate/manual_compose.hpp"

#include <fmt/format.h>

#include "generate/constants.hpp"
#include "generate/file_io.hpp"
#include "generate/font.hpp"
#include "generate/image_decode.hpp"
#include "generate/lanczos.hpp"
#include "generate/overlay.hpp"
#include "generate/text.hpp"
#include "generate/title_font.hpp"

namespace kv::generate {
namespace {

void draw_centred(RgbaImage& canvas, Rgba colour, std::int32_t top, float scale, const Font& font,
                  const std::string& text) {
    if (text.empty()) return;
    const TextScale s{scale, scale};
    const std::uint32_t w = measure_text(s, font, text).width;
    // Signed halving toward zero: a line wider than the canvas starts left of it.
    const std::int32_t x = static_cast<std::int32_t>(CANVAS_WIDTH - static_cast<std::int64_t>(w)) / 2;
    draw_text(canvas, colour, x, top, s, font, text);
}

}  // namespace

Rgba caption_colour(Rgba background) {
    const float l = (0.2126f * static_cast<float>(background.r) + 0.7152f * static_cast<float>(background.g)) +
                    0.0722f * static_cast<float>(background.b);
    return l > DARK_TEXT_LUMINANCE ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
}

std::expected<RgbaImage, std::string> compose_manual_canvas(const ManualComposeJob& job) {
    auto font = Font::parse(TITLE_FONT);
    if (!font) return std::unexpected(fmt::format("The embedded title font does not load: {}", font.error()));

    auto bytes = read_whole_file(job.source_path);
    if (!bytes) return std::unexpected(fmt::format("Failed to read image {}: {}", job.index, bytes.error()));
    auto source = decode_image(*bytes);
    if (!source) {
        return std::unexpected(fmt::format("Failed to decode image {}: {}", job.index, source.error()));
    }
    bytes->clear();
    bytes->shrink_to_fit();

    RgbaImage canvas(CANVAS_WIDTH, CANVAS_HEIGHT);
    const std::uint8_t fill[4] = {job.background.r, job.background.g, job.background.b, job.background.a};
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
        std::copy(fill, fill + 4, canvas.pixels.data() + i);
    }
    const Rgba colour = caption_colour(job.background);
    draw_centred(canvas, colour, TITLE_TOP, TITLE_SCALE, *font, job.title);
    draw_centred(canvas, colour, SUBTITLE_TOP, SUBTITLE_SCALE, *font, job.subtitle);

    const RgbaImage shot = resize_lanczos3(*source, SHOT_WIDTH, SHOT_HEIGHT);
    overlay(canvas, shot, SHOT_LEFT, SHOT_TOP);
    return canvas;
}

ComposeResult compose_manual_screenshot(const ManualComposeJob& job) {
    try {
        auto canvas = compose_manual_canvas(job);
        if (!canvas) return std::unexpected(canvas.error());
        // The canvas goes to the export as pixels: encoding it to PNG and decoding
        // it again would give the same pixels.
        return export_composed(*canvas, job.index, job.count, job.locale, job.screenshots_dir, job.ios_flags,
                               job.android_flags, job.android_dir);
    } catch (const std::exception& e) {
        // Only allocation failures get here; the job must still end with a result.
        return std::unexpected(fmt::format("Failed to encode image {}: {}", job.index, e.what()));
    } catch (...) {
        return std::unexpected(fmt::format("Failed to encode image {}: unknown error", job.index));
    }
}

}  // namespace kv::generate
