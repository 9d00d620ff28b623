#include "generate/manual_compose.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "generate/constants.hpp"
#include "generate/export.hpp"
#include "generate/file_io.hpp"
#include "generate/font.hpp"
#include "generate/image_decode.hpp"
#include "generate/internal/export_plan.hpp"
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

constexpr std::uint32_t FILL_BANDS = (CANVAS_HEIGHT + FILL_BAND_ROWS - 1) / FILL_BAND_ROWS;
static_assert(SHOT_TOP + SHOT_HEIGHT <= CANVAS_HEIGHT, "the shot lies inside the canvas");
constexpr std::uint32_t SHOT_STRIPS = (SHOT_HEIGHT + RESIZE_STRIP_ROWS - 1) / RESIZE_STRIP_ROWS;

// What the work on the canvas waits for: the background and captions, the
// source's size and its rows as they are decoded, and each strip of the shot
// as it is composited. Every change bumps one counter, which a waiter sleeps
// on. Released when the job fails: from then on everything counts as ready,
// and the work that finds it so is skipped.
class CanvasGate {
public:
    void set_painted() { set(painted_, true); }
    void set_overlay(const ResizedOverlay* overlay) { set(overlay_, overlay); }
    void set_rows(std::uint32_t rows) { set(rows_, rows); }
    void set_strip_done(std::size_t s) { set(strips_[s], true); }
    void release() { set(released_, true); }

    bool released() const { return released_.load(std::memory_order_acquire); }
    std::uint32_t changes() const { return changes_.load(std::memory_order_acquire); }
    // Sleeps until something has changed since changes() gave `seen`.
    void wait(std::uint32_t seen) const { changes_.wait(seen, std::memory_order_acquire); }

    // The checks: each is also true once released. The release is read after
    // the state, so whatever a failing item set after releasing is seen with it.
    bool painted() const { return painted_.load(std::memory_order_acquire) || released(); }
    const ResizedOverlay* overlay() const { return overlay_.load(std::memory_order_acquire); }
    bool strip_ready(const ResizedOverlay* overlay, std::size_t s) const {
        const bool ready =
            overlay && painted_.load(std::memory_order_acquire) &&
            (s >= overlay->strips() || rows_.load(std::memory_order_acquire) >= overlay->source_rows_needed(s));
        return ready || released();
    }
    // Canvas rows [first, end) are final once painted and once every strip of
    // the shot they reach is composited.
    bool rows_final(std::uint32_t first, std::uint32_t end) const {
        const std::uint32_t from = std::max(first, SHOT_TOP);
        const std::uint32_t to = std::min(end, SHOT_TOP + SHOT_HEIGHT);
        bool ready = painted_.load(std::memory_order_acquire);
        for (std::uint32_t s = from < to ? (from - SHOT_TOP) / RESIZE_STRIP_ROWS : 0;
             ready && from < to && s <= (to - 1 - SHOT_TOP) / RESIZE_STRIP_ROWS; ++s) {
            ready = strips_[s].load(std::memory_order_acquire);
        }
        return ready || released();
    }

    // Blocks until `ready()`; false when released.
    template <class Ready>
    bool wait_for(Ready ready) const {
        for (;;) {
            const std::uint32_t seen = changes();
            if (ready()) return !released();
            wait(seen);
        }
    }

private:
    template <class T, class V>
    void set(std::atomic<T>& field, V value) {
        field.store(value, std::memory_order_release);
        changes_.fetch_add(1, std::memory_order_acq_rel);
        changes_.notify_all();
    }

    std::atomic<std::uint32_t> changes_{0};
    std::atomic<bool> released_{false};
    std::atomic<bool> painted_{false};
    std::atomic<const ResizedOverlay*> overlay_{nullptr};
    std::atomic<std::uint32_t> rows_{0};
    std::array<std::atomic<bool>, SHOT_STRIPS> strips_{};
};

// One job's work on the compute pool: the canvas fill in bands, the captions,
// the export sizes' taps, then one slot for every strip of the shot and every
// export piece. Each slot takes the most pressing work that can run now: a
// strip whose source rows are decoded, else an export piece that reads no
// row of the shot, else (in table order) a piece whose rows are all final.
// So the export runs while the source is still being read and decoded, and
// the shot goes ahead as soon as its rows come in. An item waits only for
// items claimed before it and for the thread decoding the source.
class CanvasWork {
public:
    CanvasWork(const ManualComposeJob& job, RgbaImage& canvas, RgbaImage& source, ExportPlan* plan)
        : job_(job), canvas_(canvas), source_(source), plan_(plan) {
        for (std::size_t p = 0; plan && p < plan->pieces(); ++p) {
            const auto rows = plan->rows_read(p);
            if (rows.first < SHOT_TOP + SHOT_HEIGHT && rows.end > SHOT_TOP) {
                late_.push_back({p, rows.first, rows.end});
            } else {
                early_.push_back(p);
            }
        }
    }

    std::size_t items() const { return FIXED_ITEMS + sizes() + SHOT_STRIPS + early_.size() + late_.size(); }

    void run(std::size_t i) {
        if (i < FILL_BANDS) {
            fill(i);
        } else if (i == FILL_BANDS) {
            captions();
        } else if (i < FIXED_ITEMS + sizes()) {
            plan_->prepare(i - FIXED_ITEMS);
        } else {
            run_next();
        }
    }

    void set_overlay(const ResizedOverlay* overlay) { gate_.set_overlay(overlay); }
    void set_rows(std::uint32_t rows) { gate_.set_rows(rows); }
    void release() { gate_.release(); }
    // The decoder has returned with every row.
    void source_decoded() { drop_source_hold(); }

    // The first failure of an item, as the job's message; read once every item has run.
    std::optional<std::string> failure() const {
        if (!failed_.load(std::memory_order_acquire)) return std::nullopt;
        return failure_;
    }

private:
    static constexpr std::size_t FIXED_ITEMS = FILL_BANDS + 1;  // the bands and the captions

    struct LatePiece {
        std::size_t piece;
        std::uint32_t first;  // canvas rows it reads
        std::uint32_t end;
    };

    std::size_t sizes() const { return plan_ ? plan_->sizes() : 0; }

    void fill(std::size_t band) {
        const Rgba c = job_.background;
        const std::uint8_t colour[4] = {c.r, c.g, c.b, c.a};
        const std::size_t row_bytes = std::size_t{CANVAS_WIDTH} * 4;
        const std::size_t begin = band * FILL_BAND_ROWS * row_bytes;
        const std::size_t end = std::min<std::size_t>(canvas_.pixels.size(), begin + FILL_BAND_ROWS * row_bytes);
        for (std::size_t i = begin; i < end; i += 4) std::copy(colour, colour + 4, canvas_.pixels.data() + i);
        if (bands_left_.fetch_sub(1, std::memory_order_acq_rel) == 1) bands_left_.notify_all();
    }

    // Every band has been claimed before this item, so it only waits for
    // bands still being filled.
    void captions() {
        for (auto left = bands_left_.load(std::memory_order_acquire); left != 0;
             left = bands_left_.load(std::memory_order_acquire)) {
            bands_left_.wait(left, std::memory_order_acquire);
        }
        try {
            auto font = Font::parse(TITLE_FONT);
            if (!font) {
                fail(fmt::format("The embedded title font does not load: {}", font.error()));
            } else {
                const Rgba colour = caption_colour(job_.background);
                draw_centred(canvas_, colour, TITLE_TOP, TITLE_SCALE, *font, job_.title);
                draw_centred(canvas_, colour, SUBTITLE_TOP, SUBTITLE_SCALE, *font, job_.subtitle);
            }
        } catch (const std::exception& e) {
            fail(fmt::format("Failed to encode image {}: {}", job_.index, e.what()));
        }
        gate_.set_painted();
    }

    // Claims and runs one strip or piece, sleeping while none can run. There
    // are as many slots as strips and pieces, so one is always left to claim.
    void run_next() {
        for (;;) {
            const std::uint32_t seen = gate_.changes();
            std::size_t s = next_strip_.load(std::memory_order_relaxed);
            const ResizedOverlay* overlay = gate_.overlay();
            if (s < SHOT_STRIPS && gate_.strip_ready(overlay, s)) {
                if (next_strip_.compare_exchange_strong(s, s + 1)) {
                    strip(overlay, s);
                    return;
                }
                continue;
            }
            if (const std::size_t e = next_early_.fetch_add(1); e < early_.size()) {
                const std::size_t piece = early_[e];
                if (gate_.wait_for([this] { return gate_.painted(); })) {
                    plan_->run(piece);
                } else {
                    plan_->skip(piece, UNFINISHED);
                }
                return;
            }
            std::size_t l = next_late_.load(std::memory_order_relaxed);
            if (l < late_.size() && gate_.rows_final(late_[l].first, late_[l].end)) {
                if (next_late_.compare_exchange_strong(l, l + 1)) {
                    if (gate_.released()) {
                        plan_->skip(late_[l].piece, UNFINISHED);
                    } else {
                        plan_->run(late_[l].piece);
                    }
                    return;
                }
                continue;
            }
            gate_.wait(seen);
        }
    }

    void strip(const ResizedOverlay* overlay, std::size_t s) {
        if (!gate_.released() && s < overlay->strips()) {
            try {
                overlay->run_strip(s);
            } catch (const std::exception& e) {
                fail(fmt::format("Failed to encode image {}: {}", job_.index, e.what()));
            }
        }
        gate_.set_strip_done(s);
        if (strips_left_.fetch_sub(1, std::memory_order_acq_rel) == 1) drop_source_hold();
    }

    // The source's pixels go as soon as the decoder has returned and every
    // strip has read them, so that what the export takes next can reuse them.
    void drop_source_hold() {
        if (source_holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) source_ = RgbaImage();
    }

    void fail(std::string message) {
        {
            const std::lock_guard lock(failure_mutex_);
            if (failed_.load(std::memory_order_relaxed)) return;
            failure_ = std::move(message);
            failed_.store(true, std::memory_order_release);
        }
        gate_.release();
    }

    static constexpr const char* UNFINISHED = "the canvas was not finished";

    const ManualComposeJob& job_;
    RgbaImage& canvas_;
    RgbaImage& source_;
    ExportPlan* plan_;
    std::vector<std::size_t> early_;  // pieces that read no row of the shot
    std::vector<LatePiece> late_;
    CanvasGate gate_;
    std::atomic<std::uint32_t> bands_left_{FILL_BANDS};
    std::atomic<std::size_t> next_strip_{0};
    std::atomic<std::size_t> next_early_{0};
    std::atomic<std::size_t> next_late_{0};
    std::atomic<std::uint32_t> strips_left_{SHOT_STRIPS};
    std::atomic<int> source_holds_{2};  // the decoder and the strips
    std::mutex failure_mutex_;
    std::atomic<bool> failed_{false};
    std::string failure_;
};

// Lets every waiting item go and drops the unstarted ones; on the normal path
// all have run already. Declared after what the items use, so it runs first.
struct WorkRelease {
    platform::ComputeBatch& batch;
    CanvasWork& work;
    WorkRelease(platform::ComputeBatch& b, CanvasWork& w) : batch(b), work(w) {}
    WorkRelease(const WorkRelease&) = delete;
    WorkRelease& operator=(const WorkRelease&) = delete;
    ~WorkRelease() {
        batch.cancel();
        work.release();
    }
};

// While this thread reads and decodes the source, the compute pool fills the
// canvas, draws the captions, resizes and composites the shot strip by strip
// as its source rows come in and, with a plan, exports every row that is
// final. The files are written once the source has decoded.
std::expected<ExportResult, std::string> compose(const ManualComposeJob& job, RgbaImage& canvas, ExportPlan* plan) {
    RgbaImage source;
    std::optional<ResizedOverlay> overlay;
    CanvasWork work(job, canvas, source, plan);
    platform::ComputeBatch batch(work.items(), [&work](std::size_t i) { work.run(i); });
    const WorkRelease release{batch, work};
    batch.start();

    auto bytes = read_whole_file(job.source_path);
    if (!bytes) return std::unexpected(fmt::format("Failed to read image {}: {}", job.index, bytes.error()));
    const auto on_rows = [&](const RgbaImage& image, std::uint32_t rows_done) {
        if (!overlay) {
            overlay.emplace(canvas, image, SHOT_WIDTH, SHOT_HEIGHT, SHOT_LEFT, SHOT_TOP);
            work.set_overlay(&*overlay);
        }
        work.set_rows(rows_done);
    };
    if (auto decoded = decode_image_into(*bytes, source, on_rows); !decoded) {
        return std::unexpected(fmt::format("Failed to decode image {}: {}", job.index, decoded.error()));
    }
    work.source_decoded();
    bytes->clear();
    bytes->shrink_to_fit();

    ExportResult entries;
    if (plan) {
        entries = plan->write_files(job.index, job.count, job.locale, job.screenshots_dir, job.android_dir,
                                    [&batch] { return batch.run_one(); });
        // What is left is only worth running when every file was written.
        if (!entries) batch.cancel();
    }
    batch.wait();
    if (auto failure = work.failure()) return std::unexpected(std::move(*failure));
    return entries;
}

}  // namespace

std::expected<RgbaImage, std::string> compose_manual_canvas(const ManualComposeJob& job) {
    try {
        RgbaImage canvas(CANVAS_WIDTH, CANVAS_HEIGHT);
        if (auto done = compose(job, canvas, nullptr); !done) return std::unexpected(done.error());
        return canvas;
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("Failed to encode image {}: {}", job.index, e.what()));
    }
}

ComposeResult compose_manual_screenshot(const ManualComposeJob& job) {
    try {
        RgbaImage canvas(CANVAS_WIDTH, CANVAS_HEIGHT);
        ExportPlan plan(canvas, job.ios_flags, job.android_flags);
        auto entries = compose(job, canvas, &plan);
        if (!entries) return std::unexpected(entries.error());
        return composed_output(std::move(*entries), job.locale, job.index);
    } catch (const std::exception& e) {
        // Only allocation failures get here; the job must still end with a result.
        return std::unexpected(fmt::format("Failed to encode image {}: {}", job.index, e.what()));
    } catch (...) {
        return std::unexpected(fmt::format("Failed to encode image {}: unknown error", job.index));
    }
}

}  // namespace kv::generate
