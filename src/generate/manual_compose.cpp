#include "generate/manual_compose.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <optional>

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

namespace {

// What the shot's strips wait for: canvas rows painted (background and
// captions come first) and source rows decoded. Released when the job ends
// early, so no strip waits for ever.
struct ShotGate {
    std::atomic<bool> painted{false};
    std::atomic<std::uint32_t> rows_ready{0};

    void set_painted() {
        painted.store(true, std::memory_order_release);
        painted.notify_all();
    }
    void set_rows(std::uint32_t rows) {
        rows_ready.store(rows, std::memory_order_release);
        rows_ready.notify_all();
    }
    void wait(std::uint32_t rows) const {
        for (auto r = rows_ready.load(std::memory_order_acquire); r < rows;
             r = rows_ready.load(std::memory_order_acquire)) {
            rows_ready.wait(r, std::memory_order_acquire);
        }
        while (!painted.load(std::memory_order_acquire)) painted.wait(false, std::memory_order_acquire);
    }
};

// The shot's strips, started as soon as the source's size is known; each
// waits for the source rows it reads.
struct ShotWork {
    std::optional<ResizedOverlay> overlay;
    std::optional<platform::ComputeBatch> batch;
};

// Lets every waiting strip go and drops the unstarted ones; on the normal path
// all have run already. Declared after what the strips use, so it runs first.
struct ShotRelease {
    ShotGate& gate;
    ShotWork& work;
    ShotRelease(ShotGate& g, ShotWork& w) : gate(g), work(w) {}
    ShotRelease(const ShotRelease&) = delete;
    ShotRelease& operator=(const ShotRelease&) = delete;
    ~ShotRelease() {
        if (work.batch) work.batch->cancel();
        gate.set_rows(UINT32_MAX);
        gate.set_painted();
    }
};

}  // namespace

std::expected<RgbaImage, std::string> compose_manual_canvas(const ManualComposeJob& job) {
    auto font = Font::parse(TITLE_FONT);
    if (!font) return std::unexpected(fmt::format("The embedded title font does not load: {}", font.error()));

    // While this thread reads and decodes the source, the compute pool fills
    // the canvas in bands, draws the captions, and resizes and composites the
    // shot strip by strip as its source rows come in.
    RgbaImage canvas(CANVAS_WIDTH, CANVAS_HEIGHT);
    ShotGate gate;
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
        gate.set_painted();
    };
    platform::ComputeBatch painting(bands + 1, paint);
    painting.start();

    RgbaImage source;
    ShotWork shot;
    const ShotRelease release{gate, shot};
    const auto on_rows = [&](const RgbaImage& image, std::uint32_t rows_done) {
        if (!shot.overlay) {
            shot.overlay.emplace(canvas, image, SHOT_WIDTH, SHOT_HEIGHT, SHOT_LEFT, SHOT_TOP);
            const ResizedOverlay& work = *shot.overlay;
            shot.batch.emplace(work.strips(), [&work, &gate](std::size_t s) {
                gate.wait(work.source_rows_needed(s));
                work.run_strip(s);
            });
            shot.batch->start();
        }
        gate.set_rows(rows_done);
    };

    auto bytes = read_whole_file(job.source_path);
    if (!bytes) return std::unexpected(fmt::format("Failed to read image {}: {}", job.index, bytes.error()));
    if (auto decoded = decode_image_into(*bytes, source, on_rows); !decoded) {
        return std::unexpected(fmt::format("Failed to decode image {}: {}", job.index, decoded.error()));
    }
    bytes->clear();
    bytes->shrink_to_fit();

    // Painting first: on one core nothing has run yet, and the strips wait for it.
    painting.wait();
    if (shot.batch) shot.batch->wait();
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
