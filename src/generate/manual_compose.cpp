#include "generate/manual_compose.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "generate/constants.hpp"
#include "generate/file_io.hpp"
#include "generate/font.hpp"
#include "generate/image_decode.hpp"
#include "generate/overlay.hpp"
#include "generate/text.hpp"
#include "generate/title_font.hpp"
#include "platform/compute.hpp"

namespace kv::generate {
namespace {

// Rows of the canvas per unit of the parallel fill.
constexpr std::size_t FILL_BAND_ROWS = 128;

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

    // The canvas is filled in bands and the captions drawn on the compute
    // pool while this thread reads and decodes the source.
    RgbaImage canvas(CANVAS_WIDTH, CANVAS_HEIGHT);
    const std::uint32_t bands = (CANVAS_HEIGHT + FILL_BAND_ROWS - 1) / FILL_BAND_ROWS;
    std::atomic<std::uint32_t> bands_left{bands};
    const auto paint = [&](std::size_t item) {
        if (item < bands) {
            const std::uint8_t fill[4] = {job.background.r, job.background.g, job.background.b, job.background.a};
            const std::size_t begin = item * FILL_BAND_ROWS * std::size_t{CANVAS_WIDTH} * 4;
            const std::size_t end =
                std::min<std::size_t>(canvas.pixels.size(), begin + FILL_BAND_ROWS * std::size_t{CANVAS_WIDTH} * 4);
            for (std::size_t i = begin; i < end; i += 4) std::copy(fill, fill + 4, canvas.pixels.data() + i);
            if (bands_left.fetch_sub(1, std::memory_order_acq_rel) == 1) bands_left.notify_all();
            return;
        }
        // The last item: every band has been claimed before it, so it only
        // waits for bands still being filled.
        for (auto left = bands_left.load(std::memory_order_acquire); left != 0;
             left = bands_left.load(std::memory_order_acquire)) {
            bands_left.wait(left, std::memory_order_acquire);
        }
        const Rgba colour = caption_colour(job.background);
        draw_centred(canvas, colour, TITLE_TOP, TITLE_SCALE, *font, job.title);
        draw_centred(canvas, colour, SUBTITLE_TOP, SUBTITLE_SCALE, *font, job.subtitle);
    };
    platform::ComputeBatch painting(bands + 1, paint);
    painting.start();

    auto bytes = read_whole_file(job.source_path);
    if (!bytes) return std::unexpected(fmt::format("Failed to read image {}: {}", job.index, bytes.error()));
    auto source = decode_image(*bytes);
    if (!source) {
        return std::unexpected(fmt::format("Failed to decode image {}: {}", job.index, source.error()));
    }
    bytes->clear();
    bytes->shrink_to_fit();

    painting.wait();
    overlay_resized(canvas, *source, SHOT_WIDTH, SHOT_HEIGHT, SHOT_LEFT, SHOT_TOP);
    return canvas;
}

ComposeResult compose_manual_screenshot(const ManualComposeJob& job) {
    try {
        auto canvas = compose_manual_canvas(job);
        if (!canvas) return std::unexpected(canvas.error());
        // The canvas goes to the export as pixels: encoding it to PNG and decoding
        // it again would give the same pixels.
        return export_composed(*canvas, job.index, job.count, job.locale, job.screenshots_dir, job.ios_flags,
                               job.android_flags);
    } catch (const std::exception& e) {
        // Only allocation failures get here; the job must still end with a result.
        return std::unexpected(fmt::format("Failed to encode image {}: {}", job.index, e.what()));
    } catch (...) {
        return std::unexpected(fmt::format("Failed to encode image {}: unknown error", job.index));
    }
}

}  // namespace kv::generate
