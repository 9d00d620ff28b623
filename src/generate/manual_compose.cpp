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

// Canvas rows are final band by band: a band's background, then the
// captions, then the shot's strips over the rows they cover.
constexpr std::uint32_t band_of(std::uint32_t row) { return row / FILL_BAND_ROWS; }

// What the work on the canvas waits for: each band's background, the
// captions, the source's size and its rows as they are decoded, and each
// strip of the shot. Every change bumps one counter, which a waiter sleeps
// on. Released when the job fails: from then on everything counts as ready,
// and the work that finds it so is skipped.
class CanvasGate {
public:
    void set_band_filled(std::uint32_t band) { set(bands_[band], true); }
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
    bool band_filled(std::uint32_t band) const { return bands_[band].load(std::memory_order_acquire) || released(); }
    const ResizedOverlay* overlay() const { return overlay_.load(std::memory_order_acquire); }
    // Background and captions are in place on canvas rows [first, end).
    bool painted(std::uint32_t first, std::uint32_t end) const {
        bool ready = painted_.load(std::memory_order_acquire);
        for (std::uint32_t b = band_of(first); ready && first < end && b <= band_of(end - 1); ++b) {
            ready = bands_[b].load(std::memory_order_acquire);
        }
        return ready || released();
    }
    bool strip_ready(const ResizedOverlay* overlay, std::size_t s) const {
        const auto first = static_cast<std::uint32_t>(SHOT_TOP + s * RESIZE_STRIP_ROWS);
        const std::uint32_t end = std::min(first + RESIZE_STRIP_ROWS, SHOT_TOP + SHOT_HEIGHT);
        const bool ready =
            overlay && painted(first, end) &&
            (s >= overlay->strips() || rows_.load(std::memory_order_acquire) >= overlay->source_rows_needed(s));
        return ready || released();
    }
    // Canvas rows [first, end) are final once painted and once every strip
    // of the shot they reach is composited.
    bool rows_final(std::uint32_t first, std::uint32_t end) const {
        const std::uint32_t from = std::max(first, SHOT_TOP);
        const std::uint32_t to = std::min(end, SHOT_TOP + SHOT_HEIGHT);
        bool ready = painted(first, end);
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
    std::array<std::atomic<bool>, FILL_BANDS> bands_{};
    std::atomic<bool> painted_{false};  // the captions
    std::atomic<const ResizedOverlay*> overlay_{nullptr};
    std::atomic<std::uint32_t> rows_{0};
    std::array<std::atomic<bool>, SHOT_STRIPS> strips_{};
};

// The bands in the order they are filled: those above and below the shot
// first, so that the export of those rows can start before the rest of the
// canvas has even been touched.
constexpr std::array<std::uint32_t, FILL_BANDS> fill_order() {
    std::array<std::uint32_t, FILL_BANDS> order{};
    std::size_t n = 0;
    for (std::uint32_t b = 0; b <= band_of(SHOT_TOP - 1); ++b) order[n++] = b;
    for (std::uint32_t b = band_of(SHOT_TOP + SHOT_HEIGHT); b < FILL_BANDS; ++b) order[n++] = b;
    for (std::uint32_t b = band_of(SHOT_TOP - 1) + 1; b < band_of(SHOT_TOP + SHOT_HEIGHT); ++b) order[n++] = b;
    return order;
}
constexpr std::array<std::uint32_t, FILL_BANDS> FILL_ORDER = fill_order();
constexpr std::size_t BANDS_ABOVE_SHOT = band_of(SHOT_TOP - 1) + 1;
constexpr std::size_t BANDS_OUTSIDE_SHOT = BANDS_ABOVE_SHOT + (FILL_BANDS - band_of(SHOT_TOP + SHOT_HEIGHT));
constexpr std::size_t SHOT_BANDS = FILL_BANDS - BANDS_OUTSIDE_SHOT;
// Threads that fill the bands under the shot while others can export: more
// only wait longer for fresh memory (it measured no faster with three).
constexpr std::size_t MEMORY_THREADS = 2;

// One job's work on the compute pool. First come the captions, the bands
// above and below the shot and the export sizes' taps, then one slot for
// every band under the shot, every strip of the shot and every export piece.
// Each such slot takes the most pressing work that can run now: a strip
// whose source rows are decoded, else a band if fewer than MEMORY_THREADS
// are being filled, else an export piece that reads no row of the shot once
// its rows are painted, else any band, else (in table order) a piece whose
// rows are all final. So the export runs while the canvas is still being
// filled and the source read and decoded, and the shot goes ahead as soon as
// its rows come in. An item waits only for items claimed before it and for
// the thread decoding the source, or does the work it waits for itself.
class CanvasWork {
public:
    CanvasWork(const ManualComposeJob& job, RgbaImage& canvas, RgbaImage& source, ExportPlan* plan)
        : job_(job), canvas_(canvas), source_(source), plan_(plan) {
        for (std::size_t p = 0; plan && p < plan->pieces(); ++p) {
            const auto rows = plan->rows_read(p);
            if (rows.first < SHOT_TOP + SHOT_HEIGHT && rows.end > SHOT_TOP) {
                late_.push_back({p, rows.first, rows.end});
            } else {
                early_.push_back({p, rows.first, rows.end});
            }
        }
    }

    std::size_t items() const {
        return FIXED_ITEMS + sizes() + SHOT_BANDS + SHOT_STRIPS + early_.size() + late_.size();
    }

    void run(std::size_t i) {
        if (i == 0) {
            captions();
        } else if (i < FIXED_ITEMS) {
            fill_band(FILL_ORDER[i - 1]);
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
    static constexpr std::size_t FIXED_ITEMS = BANDS_OUTSIDE_SHOT + 1;  // those bands and the captions

    struct Piece {
        std::size_t piece;
        std::uint32_t first;  // canvas rows it reads
        std::uint32_t end;
    };

    std::size_t sizes() const { return plan_ ? plan_->sizes() : 0; }

    // Fills the band unless someone has taken it; then it is filled or being filled.
    bool claim_band(std::uint32_t band) {
        std::uint8_t free = 0;
        return band_claims_[band].compare_exchange_strong(free, 1, std::memory_order_acq_rel);
    }
    void fill_band(std::uint32_t band) {
        if (!claim_band(band)) return;
        const Rgba c = job_.background;
        const std::uint8_t colour[4] = {c.r, c.g, c.b, c.a};
        const std::size_t row_bytes = std::size_t{CANVAS_WIDTH} * 4;
        const std::size_t begin = band * FILL_BAND_ROWS * row_bytes;
        const std::size_t end = std::min<std::size_t>(canvas_.pixels.size(), begin + FILL_BAND_ROWS * row_bytes);
        for (std::size_t i = begin; i < end; i += 4) std::copy(colour, colour + 4, canvas_.pixels.data() + i);
        gate_.set_band_filled(band);
    }

    // Draws the captions once the bands they touch have their background,
    // filling any of those bands nobody has taken yet.
    void captions() {
        try {
            auto font = Font::parse(TITLE_FONT);
            if (!font) {
                fail(fmt::format("The embedded title font does not load: {}", font.error()));
            } else {
                const TextScale title{TITLE_SCALE, TITLE_SCALE}, subtitle{SUBTITLE_SCALE, SUBTITLE_SCALE};
                for (const TextRows rows : {text_rows(title, *font, job_.title, TITLE_TOP),
                                            text_rows(subtitle, *font, job_.subtitle, SUBTITLE_TOP)}) {
                    const std::int64_t first = std::max<std::int64_t>(rows.first, 0);
                    const std::int64_t end = std::min<std::int64_t>(rows.end, CANVAS_HEIGHT);
                    if (first >= end) continue;
                    const std::uint32_t last = band_of(static_cast<std::uint32_t>(end - 1));
                    for (std::uint32_t b = band_of(static_cast<std::uint32_t>(first)); b <= last; ++b) {
                        fill_band(b);
                        gate_.wait_for([&] { return gate_.band_filled(b); });
                    }
                }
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
            if (fillers_.load(std::memory_order_relaxed) < MEMORY_THREADS && fill_next_shot_band()) return;
            if (claim_piece(early_, next_early_, [this](const Piece& p) { return gate_.painted(p.first, p.end); })) {
                return;
            }
            if (fill_next_shot_band()) return;
            if (claim_piece(late_, next_late_, [this](const Piece& p) { return gate_.rows_final(p.first, p.end); })) {
                return;
            }
            gate_.wait(seen);
        }
    }

    // Fresh memory comes in only so fast, so the bands under the shot are
    // filled by a few threads while the others export what is ready.
    bool fill_next_shot_band() {
        for (;;) {
            std::size_t k = next_shot_band_.load(std::memory_order_relaxed);
            if (k >= SHOT_BANDS) return false;
            if (!next_shot_band_.compare_exchange_strong(k, k + 1)) continue;
            fillers_.fetch_add(1, std::memory_order_relaxed);
            fill_band(FILL_ORDER[BANDS_OUTSIDE_SHOT + k]);
            fillers_.fetch_sub(1, std::memory_order_relaxed);
            return true;
        }
    }

    // Runs the next piece of the list, in order, once its rows are ready.
    template <class Ready>
    bool claim_piece(const std::vector<Piece>& pieces, std::atomic<std::size_t>& next, Ready ready) {
        for (;;) {
            std::size_t k = next.load(std::memory_order_relaxed);
            if (k >= pieces.size() || !ready(pieces[k])) return false;
            if (!next.compare_exchange_strong(k, k + 1)) continue;
            if (gate_.released()) {
                plan_->skip(pieces[k].piece, UNFINISHED);
            } else {
                plan_->run(pieces[k].piece);
            }
            return true;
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
    std::vector<Piece> early_;  // pieces that read no row of the shot
    std::vector<Piece> late_;
    CanvasGate gate_;
    std::array<std::atomic<std::uint8_t>, FILL_BANDS> band_claims_{};
    std::atomic<std::size_t> next_shot_band_{0};
    std::atomic<std::size_t> fillers_{0};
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
                                    job.project_dir, [&batch] { return batch.run_one(); });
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
