#include "generate/export.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "generate/center_crop.hpp"
#include "generate/constants.hpp"
#include "generate/export_names.hpp"
#include "generate/export_targets.hpp"
#include "generate/file_io.hpp"
#include "generate/flatten.hpp"
#include "generate/image_decode.hpp"
#include "generate/lanczos.hpp"
#include "generate/png_encode.hpp"
#include "platform/compute.hpp"

namespace kv::generate {
namespace {

// Chosen by measurement (bench_compose): level 1 with the Up filter.
constexpr PngOptions EXPORT_PNG{1, PngFilter::Up};

// One enabled row: its cut is computed in strips of rows by any compute
// thread, then encoded by one; the calling thread writes the files in row
// order and computes whatever is next while it waits for a file.
struct SizeJob {
    const ExportTarget* target = nullptr;
    bool ios = false;
    std::unique_ptr<Lanczos3Resize> resize;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // RGB for iOS (flattened), RGBA for Android; every byte is written by a strip.
    std::unique_ptr<std::uint8_t[]> pixels;
    std::size_t pixel_bytes = 0;
    std::atomic<std::uint32_t> strips_left{0};
    std::string failure;  // set by a failed strip before strips_left reaches 0
    std::atomic<bool> failed{false};
    std::expected<std::vector<std::uint8_t>, std::string> png;
    std::atomic<bool> ready{false};
};

// A strip of rows of one size's cut, or (encode set) the encoding of that size.
struct WorkItem {
    std::size_t job;
    std::uint32_t row_begin;
    std::uint32_t row_end;
    bool encode;
};

void run_strip(SizeJob& job, const WorkItem& strip) {
    const std::uint32_t rows = strip.row_end - strip.row_begin;
    if (job.ios) {
        std::unique_ptr<std::uint8_t[]> rgba(new std::uint8_t[std::size_t{job.width} * rows * 4]);
        job.resize->run_rows(strip.row_begin, strip.row_end, rgba.get());
        flatten_rgba_to_rgb(rgba.get(), std::size_t{job.width} * rows,
                            job.pixels.get() + std::size_t{strip.row_begin} * job.width * 3);
    } else {
        job.resize->run_rows(strip.row_begin, strip.row_end,
                             job.pixels.get() + std::size_t{strip.row_begin} * job.width * 4);
    }
}

void encode_job(SizeJob& job) {
    for (auto left = job.strips_left.load(std::memory_order_acquire); left != 0;
         left = job.strips_left.load(std::memory_order_acquire)) {
        job.strips_left.wait(left, std::memory_order_acquire);
    }
    if (job.failed.load()) {
        job.png = std::unexpected(job.failure);
    } else {
        job.png = encode_png({job.pixels.get(), job.pixel_bytes}, job.width, job.height,
                             job.ios ? PngColour::Rgb : PngColour::Rgba, EXPORT_PNG);
    }
    job.pixels.reset();
}

// The work items of every size: strips, then that size's encoding.
class SizePipeline {
public:
    explicit SizePipeline(std::vector<std::unique_ptr<SizeJob>>& jobs) : jobs_(jobs) {
        // Largest sizes first, each followed by its encoding: encoding is the
        // longest single step, so the largest one starts as soon as its strips are
        // done while the others are still being cut. Files are still written in
        // table order.
        std::vector<std::size_t> order;
        order.reserve(jobs_.size());
        for (std::size_t j = 0; j < jobs_.size(); ++j) order.push_back(j);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return jobs_[a]->pixel_bytes > jobs_[b]->pixel_bytes; });
        for (std::size_t j : order) {
            SizeJob& job = *jobs_[j];
            std::uint32_t strips = 0;
            for (std::uint32_t r = 0; r < job.height; r += RESIZE_STRIP_ROWS, ++strips) {
                items_.push_back({j, r, std::min(job.height, r + RESIZE_STRIP_ROWS), false});
            }
            job.strips_left.store(strips);
            items_.push_back({j, 0, 0, true});
        }
    }

    std::size_t size() const { return items_.size(); }

    // Items are claimed in order, so an encoding's strips have all been
    // claimed before it runs: it waits only for strips already running. A
    // cancelled batch drops unclaimed items; a size missing a strip is then
    // never encoded, since its encoding comes after.
    void run(std::size_t i) {
        const WorkItem& item = items_[i];
        SizeJob& job = *jobs_[item.job];
        if (!item.encode) {
            if (!job.failed.load()) {
                try {
                    run_strip(job, item);
                } catch (...) {
                    if (!job.failed.exchange(true)) job.failure = "out of memory";
                }
            }
            if (job.strips_left.fetch_sub(1, std::memory_order_acq_rel) == 1) job.strips_left.notify_all();
            return;
        }
        try {
            encode_job(job);
        } catch (...) {
            job.pixels.reset();
            job.png = std::unexpected(std::string("out of memory"));
        }
        job.ready.store(true, std::memory_order_release);
        job.ready.notify_all();
    }

private:
    std::vector<std::unique_ptr<SizeJob>>& jobs_;
    std::vector<WorkItem> items_;
};

std::unique_ptr<SizeJob> make_job(const RgbaImage& image, const ExportTarget& target, bool ios) {
    auto job = std::make_unique<SizeJob>();
    job->target = &target;
    job->ios = ios;
    const CenterCropPlan plan = center_crop_plan(image.width, image.height, target.width, target.height);
    job->width = plan.window.width;
    job->height = plan.window.height;
    job->resize = std::make_unique<Lanczos3Resize>(image, plan.scaled_width, plan.scaled_height, plan.window);
    job->pixel_bytes = std::size_t{job->width} * job->height * (ios ? 3 : 4);
    job->pixels.reset(new std::uint8_t[job->pixel_bytes]);
    return job;
}

std::expected<std::filesystem::path, std::string> locale_folder(const std::filesystem::path& parent,
                                                                std::string_view locale) {
    if (!is_plain_folder_name(locale)) {
        return std::unexpected(
            fmt::format("Failed to create locale dir: the language code \"{}\" is not a plain folder name", locale));
    }
    std::filesystem::path dir = parent / std::filesystem::path(std::string(locale));
    if (auto made = create_folders(dir); !made) {
        return std::unexpected(fmt::format("Failed to create locale dir: {}", made.error()));
    }
    return dir;
}

}  // namespace

ExportResult export_image_to_targets(const RgbaImage& image, std::size_t index, std::size_t count,
                                     std::string_view locale, const std::filesystem::path& screenshots_dir,
                                     const std::vector<bool>& ios_flags, const std::vector<bool>& android_flags,
                                     const std::filesystem::path& android_dir) {
    try {
        if (image.width == 0 || image.height == 0) {
            return std::unexpected(std::string("Failed to decode image: the image has no pixels"));
        }
        const std::filesystem::path& output_root = android_dir;
        if (auto made = create_folders(output_root); !made) {
            return std::unexpected(fmt::format("Failed to create output dir: {}", made.error()));
        }

        std::vector<std::unique_ptr<SizeJob>> jobs;
        for (std::size_t k = 0; k < IOS_EXPORT_TARGETS.size(); ++k) {
            if (target_enabled(ios_flags, k)) jobs.push_back(make_job(image, IOS_EXPORT_TARGETS[k], true));
        }
        for (std::size_t k = 0; k < ANDROID_EXPORT_TARGETS.size(); ++k) {
            if (target_enabled(android_flags, k)) {
                jobs.push_back(make_job(image, ANDROID_EXPORT_TARGETS[k], false));
            }
        }
        std::vector<store::OutputEntry> entries;
        if (jobs.empty()) return entries;

        SizePipeline pipeline(jobs);
        platform::ComputeBatch batch(pipeline.size(), [&pipeline](std::size_t i) { pipeline.run(i); });
        batch.start();
        for (auto& job_ptr : jobs) {
            SizeJob& job = *job_ptr;
            const ExportTarget& target = *job.target;
            const std::filesystem::path parent = job.ios ? screenshots_dir : output_root;
            auto dir = locale_folder(parent, locale);
            if (!dir) return std::unexpected(dir.error());
            const std::string name =
                job.ios ? ios_file_name(target.label, index) : android_file_name(target.key, index, count);
            const std::filesystem::path path = *dir / name;
            const std::string shown = job.ios ? display_path(path) : name;
            while (!job.ready.load(std::memory_order_acquire)) {
                if (!batch.run_one()) job.ready.wait(false);
            }
            if (!job.png) return std::unexpected(fmt::format("Failed to save {}: {}", shown, job.png.error()));
            if (auto written = write_whole_file(path, *job.png); !written) {
                return std::unexpected(fmt::format("Failed to save {}: {}", shown, written.error()));
            }
            job.png->clear();
            job.png->shrink_to_fit();
            entries.push_back({job.ios ? ios_entry_label(target.label, locale, index)
                                       : android_entry_label(target.label, index, count),
                               path});
        }
        return entries;
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("Export failed: {}", e.what()));
    } catch (...) {
        return std::unexpected(std::string("Export failed"));
    }
}

ExportResult export_to_targets(std::span<const std::uint8_t> png_bytes, std::size_t index, std::size_t count,
                               std::string_view locale, const std::filesystem::path& screenshots_dir,
                               const std::vector<bool>& ios_flags, const std::vector<bool>& android_flags,
                               const std::filesystem::path& android_dir) {
    auto image = decode_image(png_bytes);
    if (!image) return std::unexpected(fmt::format("Failed to decode image: {}", image.error()));
    return export_image_to_targets(*image, index, count, locale, screenshots_dir, ios_flags, android_flags,
                                   android_dir);
}

}  // namespace kv::generate
