/*
 * Turns one decoded RGBA image into a PNG per enabled iOS and Android size, spreading the work
 * over compute threads. ExportPlan builds one SizeJob per enabled row and a flat list of items,
 * one per strip of PNG_PIECE_ROWS output rows. prepare builds a size's resize taps; run waits on
 * the prepared flag before cutting a strip, so the two may overlap. write_files walks the jobs in
 * order and, for each job, helps the batch run items until the job's pieces_left reaches zero,
 * then joins and writes its pieces. A failure in prepare or in any strip marks the job failed, and
 * the first message recorded becomes the export's error.
 */
#include "generate/export.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "generate/center_crop.hpp"
#include "generate/constants.hpp"
#include "generate/export_names.hpp"
#include "generate/export_targets.hpp"
#include "generate/file_io.hpp"
#include "generate/flatten.hpp"
#include "generate/image_decode.hpp"
#include "generate/internal/export_plan.hpp"
#include "generate/lanczos.hpp"
#include "generate/png_pieces.hpp"
#include "platform/compute.hpp"

namespace kv::generate {

// One enabled row. Its cut is made in strips of rows by any compute thread;
// each strip is deflated at once as one piece of the file (png_pieces.hpp),
// so no whole-size pixel buffer exists and no single thread encodes a whole
// file. The calling thread joins the pieces and writes the files in table
// order, and computes whatever is next while it waits.
struct SizeJob {
    // Points into IOS_EXPORT_TARGETS or ANDROID_EXPORT_TARGETS, whose rows outlive every plan.
    const ExportTarget* target = nullptr;
    // True for iOS rows: their strips are flattened onto white and encoded as RGB, 3 bytes per
    // pixel, instead of RGBA at 4.
    bool ios = false;
    CenterCropPlan crop;
    std::unique_ptr<Lanczos3Resize> resize;  // its taps, once prepared
    // Set by prepare after resize is built or the failure is recorded; run blocks on it before
    // touching resize, which stays null if building it threw.
    std::atomic<bool> prepared{false};
    // Output size in pixels, taken from the crop window that center_crop_plan works out from the
    // source and target sizes.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // One slot per strip, filled by index, so strips may finish in any order.
    std::vector<PngPiece> pieces;
    // Counts strips not yet run or skipped; the thread that takes it to zero wakes finished_png.
    std::atomic<std::uint32_t> pieces_left{0};
    std::string failure;  // set by the first failed piece
    // Exchanged to true by whichever thread fails first, so only that thread writes failure.
    std::atomic<bool> failed{false};
};

namespace {

// Per-thread scratch: two rows of each kind, so the row above stays in place
// while the next is made.
struct RowScratch {
    // Two RGBA rows of width*4 bytes, grown to the widest job seen and reused by every strip this
    // thread runs.
    std::vector<std::uint8_t, platform::ScratchAllocator<std::uint8_t>> rgba;
    // Two RGB rows, sized only when an iOS job runs.
    std::vector<std::uint8_t, platform::ScratchAllocator<std::uint8_t>> rgb;
};

// Strip k of a size: its rows cut, flattened for iOS and deflated one by one.
void run_piece(SizeJob& job, std::uint32_t k, PieceStore& store) {
    // thread_local, so each compute thread keeps its own buffers across strips and jobs without
    // locking.
    thread_local RowScratch scratch;
    // Strip k covers output rows from k*PNG_PIECE_ROWS up to the next strip or the image height,
    // so the last strip may be shorter.
    const std::uint32_t begin = k * PNG_PIECE_ROWS;
    const std::uint32_t end = std::min(job.height, begin + PNG_PIECE_ROWS);
    const std::size_t width = job.width;
    if (scratch.rgba.size() < 2 * width * 4) scratch.rgba.resize(2 * width * 4);
    if (job.ios && scratch.rgb.size() < 2 * width * 3) scratch.rgb.resize(2 * width * 3);
    // Called by the deflater with a strip-relative row y; writes that row into slot y % 2, so the
    // previous row is left untouched in the other slot.
    const auto row_at = [&](std::uint32_t y) -> const std::uint8_t* {
        const std::size_t slot = y % 2;
        std::uint8_t* rgba = scratch.rgba.data() + slot * width * 4;
        // begin + y turns the strip-relative row into an absolute output row of the crop window.
        job.resize->run_rows(begin + y, begin + y + 1, rgba);
        if (!job.ios) return rgba;
        std::uint8_t* rgb = scratch.rgb.data() + slot * width * 3;
        flatten_rgba_to_rgb(rgba, width, rgb);
        return rgb;
    };
    const std::size_t bpp = job.ios ? 3 : 4;
    // The last flag is true only for the strip holding the image's final row.
    auto piece = deflate_png_piece(row_at, end - begin, width * bpp, bpp, end == job.height, store);
    if (!piece) {
        // Only the first failing thread records its message; the others just return, and the piece
        // slot stays empty.
        if (!job.failed.exchange(true)) job.failure = piece.error();
        return;
    }
    job.pieces[k] = *piece;
}

std::unique_ptr<SizeJob> make_job(const RgbaImage& image, const ExportTarget& target, bool ios) {
    auto job = std::make_unique<SizeJob>();
    job->target = &target;
    job->ios = ios;
    job->crop = center_crop_plan(image.width, image.height, target.width, target.height);
    job->width = job->crop.window.width;
    job->height = job->crop.window.height;
    // Height divided by PNG_PIECE_ROWS, rounded up, so a partial last strip still gets its own
    // piece.
    const std::uint32_t count = (job->height + PNG_PIECE_ROWS - 1) / PNG_PIECE_ROWS;
    job->pieces.resize(count);
    job->pieces_left.store(count);
    return job;
}

// Helps until every piece of the job has run.
std::expected<PngFileParts, std::string> finished_png(SizeJob& job, const std::function<bool()>& help) {
    // Each turn either runs one queued item through help or, when help finds none, sleeps until
    // pieces_left changes from the value just read, then reloads it.
    for (auto left = job.pieces_left.load(std::memory_order_acquire); left != 0;
         left = job.pieces_left.load(std::memory_order_acquire)) {
        if (!help()) job.pieces_left.wait(left, std::memory_order_acquire);
    }
    // A failed job is reported even if other strips succeeded; png_file_parts is reached only when
    // every piece was filled.
    if (job.failed.load()) return std::unexpected(job.failure);
    // Colour type follows ios: RGB for the flattened iOS rows, RGBA for Android.
    return png_file_parts(job.width, job.height, job.ios ? PngColour::Rgb : PngColour::Rgba, job.pieces);
}

// The locale folder's path, kept for entries and messages, with the open folder that files are
// written through.
struct LocaleFolder {
    std::filesystem::path path;
    platform::OpenFolder folder;
};

// Refuses a locale that is not one plain component before it is joined to parent, so a code such
// as "../x" cannot lead outside the output folder.
std::expected<LocaleFolder, std::string> locale_folder(const std::filesystem::path& project_dir,
                                                       const std::filesystem::path& parent, std::string_view locale) {
    if (!is_plain_folder_name(locale)) {
        return std::unexpected(
            fmt::format("Failed to create locale dir: the language code \"{}\" is not a plain folder name", locale));
    }
    std::filesystem::path dir = parent / std::filesystem::path(std::string(locale));
    auto folder = open_output_folder(project_dir, dir);
    if (!folder) return std::unexpected(fmt::format("Failed to create locale dir: {}", folder.error()));
    return LocaleFolder{std::move(dir), std::move(*folder)};
}

}  // namespace

// iOS rows come first, then Android, each in table order, and write_files emits entries in that
// order. items_ then lists every strip of job 0, then job 1 and so on, so item i maps to a (job,
// piece) pair.
ExportPlan::ExportPlan(const RgbaImage& image, const std::vector<bool>& ios_flags,
                       const std::vector<bool>& android_flags)
    : image_(image) {
    std::vector<std::pair<const ExportTarget*, bool>> enabled;
    for (std::size_t k = 0; k < IOS_EXPORT_TARGETS.size(); ++k) {
        if (target_enabled(ios_flags, k)) enabled.emplace_back(&IOS_EXPORT_TARGETS[k], true);
    }
    for (std::size_t k = 0; k < ANDROID_EXPORT_TARGETS.size(); ++k) {
        if (target_enabled(android_flags, k)) enabled.emplace_back(&ANDROID_EXPORT_TARGETS[k], false);
    }
    for (const auto& [target, ios] : enabled) jobs_.push_back(make_job(image, *target, ios));
    for (std::size_t j = 0; j < jobs_.size(); ++j) {
        const auto count = static_cast<std::uint32_t>(jobs_[j]->pieces.size());
        for (std::uint32_t k = 0; k < count; ++k) items_.push_back({j, k});
    }
}

// Defaulted here, where SizeJob is a complete type, so the unique_ptrs in jobs_ can destroy it.
ExportPlan::~ExportPlan() = default;

// If building the taps throws, the job is marked failed, but prepared is still set and notified,
// so threads waiting in run are always released.
void ExportPlan::prepare(std::size_t size) {
    SizeJob& job = *jobs_[size];
    try {
        job.resize =
            std::make_unique<Lanczos3Resize>(image_, job.crop.scaled_width, job.crop.scaled_height, job.crop.window);
    } catch (...) {
        if (!job.failed.exchange(true)) job.failure = "out of memory";
    }
    job.prepared.store(true, std::memory_order_release);
    job.prepared.notify_all();
}

// The range of source rows that strip i's filter reads, worked out from the sizes alone, so it
// needs no prepare.
ExportPlan::Rows ExportPlan::rows_read(std::size_t i) const {
    const Item& item = items_[i];
    const SizeJob& job = *jobs_[item.job];
    const std::uint32_t begin = item.piece * PNG_PIECE_ROWS;
    const auto rows =
        Lanczos3Resize::source_rows(image_.width, image_.height, job.crop.scaled_width, job.crop.scaled_height,
                                    job.crop.window, begin, std::min(job.height, begin + PNG_PIECE_ROWS));
    return {rows.first, rows.end};
}

// Counts strip i as done without running it, recording reason unless a failure was already set;
// pieces_left must still reach zero for finished_png to return.
void ExportPlan::skip(std::size_t i, const std::string& reason) {
    SizeJob& job = *jobs_[items_[i].job];
    if (!job.failed.exchange(true)) job.failure = reason;
    if (job.pieces_left.fetch_sub(1, std::memory_order_acq_rel) == 1) job.pieces_left.notify_all();
}

void ExportPlan::run(std::size_t i) {
    const Item& item = items_[i];
    SizeJob& job = *jobs_[item.job];
    while (!job.prepared.load(std::memory_order_acquire)) job.prepared.wait(false, std::memory_order_acquire);
    // Strips of a job that has already failed are not cut, but still counted below.
    if (!job.failed.load()) {
        try {
            run_piece(job, item.piece, store_);
        } catch (...) {
            // A throw from building a strip is caught here so it never escapes a compute thread.
            if (!job.failed.exchange(true)) job.failure = "out of memory";
        }
    }
    // Decremented on every path, failed or not, so the waiter in finished_png always wakes.
    if (job.pieces_left.fetch_sub(1, std::memory_order_acq_rel) == 1) job.pieces_left.notify_all();
}

// Writes files job by job and returns at the first error; files already written stay on disk.
ExportResult ExportPlan::write_files(std::size_t index, std::size_t count, std::string_view locale,
                                     const std::filesystem::path& screenshots_dir,
                                     const std::filesystem::path& android_dir, const std::filesystem::path& project_dir,
                                     const std::function<bool()>& help) {
    // The Android folder is opened up front, even when no Android row is enabled.
    if (auto made = open_output_folder(project_dir, android_dir); !made) {
        return std::unexpected(fmt::format("Failed to create output dir: {}", made.error()));
    }
    std::vector<store::OutputEntry> entries;
    for (auto& job_ptr : jobs_) {
        SizeJob& job = *job_ptr;
        const ExportTarget& target = *job.target;
        const std::filesystem::path parent = job.ios ? screenshots_dir : android_dir;
        auto dir = locale_folder(project_dir, parent, locale);
        if (!dir) return std::unexpected(dir.error());
        // For example, index 3 gives "iPhone 6.9\" Display-03.png" for the first iOS row, and
        // count 1 gives "android_phone.png".
        const std::string name =
            job.ios ? ios_file_name(target.label, index) : android_file_name(target.key, index, count);
        const std::filesystem::path path = dir->path / name;
        // iOS messages show the full path, Android ones only the file name.
        const std::string shown = job.ios ? display_path(path) : name;
        // Blocks here, running queued strips through help, until this size's strips have all been
        // run or skipped.
        auto png = finished_png(job, help);
        if (!png) return std::unexpected(fmt::format("Failed to save {}: {}", shown, png.error()));
        const auto written = write_file_in(dir->folder, name, png->spans());
        // Pieces are released whether or not the write succeeded, so each written size gives its
        // memory back before the next wait.
        job.pieces.clear();
        job.pieces.shrink_to_fit();
        if (!written) {
            return std::unexpected(fmt::format("Failed to save {}: {}", shown, written.error()));
        }
        entries.push_back(
            {job.ios ? ios_entry_label(target.label, locale, index) : android_entry_label(target.label, index, count),
             path});
    }
    return entries;
}

ExportResult export_image_to_targets(const RgbaImage& image, std::size_t index, std::size_t count,
                                     std::string_view locale, const std::filesystem::path& screenshots_dir,
                                     const std::vector<bool>& ios_flags, const std::vector<bool>& android_flags,
                                     const std::filesystem::path& android_dir,
                                     const std::filesystem::path& project_dir) {
    try {
        // An image with no pixels is refused before any plan is built or any folder is made.
        if (image.width == 0 || image.height == 0) {
            return std::unexpected(std::string("Failed to decode image: the image has no pixels"));
        }
        ExportPlan plan(image, ios_flags, android_flags);
        // Working out a size's filter taps takes a millisecond or two.
        platform::parallel_for(plan.sizes(), [&plan](std::size_t k) { plan.prepare(k); });
        // The batch starts only after parallel_for has prepared every size; run still checks
        // prepared before cutting.
        platform::ComputeBatch batch(plan.pieces(), [&plan](std::size_t i) { plan.run(i); });
        batch.start();
        // The calling thread writes the files and, through run_one, runs queued strips itself
        // while it waits.
        return plan.write_files(index, count, locale, screenshots_dir, android_dir, project_dir,
                                [&batch] { return batch.run_one(); });
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("Export failed: {}", e.what()));
    } catch (...) {
        return std::unexpected(std::string("Export failed"));
    }
}

ExportResult export_to_targets(std::span<const std::uint8_t> png_bytes, std::size_t index, std::size_t count,
                               std::string_view locale, const std::filesystem::path& screenshots_dir,
                               const std::vector<bool>& ios_flags, const std::vector<bool>& android_flags,
                               const std::filesystem::path& android_dir, const std::filesystem::path& project_dir) {
    // A decode failure is reported before any folder is created.
    auto image = decode_image(png_bytes);
    if (!image) return std::unexpected(fmt::format("Failed to decode image: {}", image.error()));
    return export_image_to_targets(*image, index, count, locale, screenshots_dir, ios_flags, android_flags, android_dir,
                                   project_dir);
}

}  // namespace kv::generate
