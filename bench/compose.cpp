// One manual composition job and one AI compositing job on generated
// 1290 × 2796 inputs, each exported to all six store sizes, plus the stages
// and PNG settings they are made of.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

#include "generate/ai_composite.hpp"
#include "generate/center_crop.hpp"
#include "generate/export.hpp"
#include "generate/export_targets.hpp"
#include "generate/file_io.hpp"
#include "generate/flatten.hpp"
#include "generate/image_decode.hpp"
#include "generate/manual_compose.hpp"
#include "generate/png_encode.hpp"
#include "generate/png_pieces.hpp"
#include "generated_images.hpp"
#include "platform/compute.hpp"
#include "support/jpeg_scan_bomb.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv::generate;
using kv::bench::generated_frame;
using kv::bench::generated_screenshot;
using kv::testing::progressive_scan_bomb;

std::vector<std::uint8_t> png_of(const RgbaImage& img) {
    return encode_png(img.pixels, img.width, img.height, PngColour::Rgba).value();
}

class WorkDir {
public:
    WorkDir() {
        char pattern[] = "/tmp/kv-bench-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    ~WorkDir() {
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& path() const { return dir_; }

private:
    fs::path dir_, previous_;
};

std::uint64_t bytes_under(const fs::path& dir) {
    std::uint64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

void report(benchmark::State& state, const fs::path& dir) {
    state.counters["cores"] = static_cast<double>(kv::platform::compute_concurrency());
    state.counters["written_MB"] = static_cast<double>(bytes_under(dir)) / 1e6;
}

// Google Benchmark names its rows after these functions: BM_ is its convention.
// NOLINTBEGIN(readability-identifier-naming)

void BM_ManualJob(benchmark::State& state) {
    WorkDir work;
    const fs::path source = work.path() / "source.png";
    write_whole_file(source, png_of(generated_screenshot())).value();
    ManualComposeJob job;
    job.source_path = source;
    job.title = "Track every habit";
    job.subtitle = "Build better habits every day";
    job.locale = "en-US";
    job.screenshots_dir = work.path() / "fastlane" / "screenshots" / "ios";
    job.background = {59, 130, 246, 255};
    for (auto _ : state) {
        auto r = compose_manual_screenshot(job);
        if (!r || r->entries.size() != 6) state.SkipWithError("manual job failed");
        benchmark::DoNotOptimize(r);
    }
    report(state, work.path());
}
BENCHMARK(BM_ManualJob)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_AiJob(benchmark::State& state) {
    WorkDir work;
    AiCompositeJob job;
    job.frame_bytes = png_of(generated_frame());
    job.locale = "en-US";
    job.source = generated_screenshot();
    job.screenshots_dir = work.path() / "fastlane" / "screenshots" / "ios";
    for (auto _ : state) {
        auto r = composite_ai_frame(job);
        if (!r || r->entries.size() != 6) state.SkipWithError("AI job failed");
        benchmark::DoNotOptimize(r);
    }
    report(state, work.path());
}
BENCHMARK(BM_AiJob)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

ManualComposeJob manual_job(const fs::path& dir, const std::string& locale) {
    const fs::path source = dir / ("source-" + locale + ".png");
    write_whole_file(source, png_of(generated_screenshot())).value();
    ManualComposeJob job;
    job.source_path = source;
    job.title = "Track every habit";
    job.subtitle = "Build better habits every day";
    job.locale = locale;
    job.screenshots_dir = dir / "fastlane" / "screenshots" / "ios";
    job.background = {59, 130, 246, 255};
    return job;
}

// Two generations at once (say two project windows): the time for both.
// They share the cores; neither should make the pair slower than two in a row.
void BM_TwoManualJobsAtOnce(benchmark::State& state) {
    WorkDir work;
    const ManualComposeJob first = manual_job(work.path(), "en-US");
    const ManualComposeJob second = manual_job(work.path(), "de-DE");
    for (auto _ : state) {
        ComposeResult other;
        std::thread t([&] { other = compose_manual_screenshot(second); });
        auto r = compose_manual_screenshot(first);
        t.join();
        if (!r || !other) state.SkipWithError("manual job failed");
        benchmark::DoNotOptimize(r);
    }
    report(state, work.path());
}
BENCHMARK(BM_TwoManualJobsAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Stages, to see where the time goes.
void BM_ManualCanvas(benchmark::State& state) {
    WorkDir work;
    const fs::path source = work.path() / "source.png";
    write_whole_file(source, png_of(generated_screenshot())).value();
    ManualComposeJob job;
    job.source_path = source;
    job.title = "Track every habit";
    job.subtitle = "Build better habits every day";
    job.background = {59, 130, 246, 255};
    for (auto _ : state) benchmark::DoNotOptimize(compose_manual_canvas(job));
}
BENCHMARK(BM_ManualCanvas)->Unit(benchmark::kMillisecond)->UseRealTime();

// A title of 1 MiB: all but the few glyphs on the canvas are only measured.
void BM_ManualCanvasLongTitle(benchmark::State& state) {
    WorkDir work;
    const fs::path source = work.path() / "source.png";
    write_whole_file(source, png_of(generated_screenshot())).value();
    ManualComposeJob job;
    while (job.title.size() < (std::size_t{1} << 20)) job.title += "Track every habit, daily ";
    job.source_path = source;
    job.background = {59, 130, 246, 255};
    for (auto _ : state) benchmark::DoNotOptimize(compose_manual_canvas(job));
}
BENCHMARK(BM_ManualCanvasLongTitle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportSixSizes(benchmark::State& state) {
    WorkDir work;
    const RgbaImage image = generated_screenshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(export_image_to_targets(image, 1, 1, "en-US", work.path() / "ios", {}, {}));
    }
    report(state, work.path());
}
BENCHMARK(BM_ExportSixSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeSource(benchmark::State& state) {
    const auto png = png_of(generated_screenshot());
    for (auto _ : state) benchmark::DoNotOptimize(decode_image(png));
}
BENCHMARK(BM_DecodeSource)->Unit(benchmark::kMillisecond);

// A small progressive 8192 × 8192 file whose AC scan repeats 3000 times: it
// must be refused after a few passes, not decoded for seconds.
void BM_DecodeJpegScanBomb(benchmark::State& state) {
    const std::vector<std::uint8_t> bomb = progressive_scan_bomb(8192, 8192, 3000);
    for (auto _ : state) {
        auto img = decode_image(bomb);
        if (img) state.SkipWithError("the bomb was accepted");
        benchmark::DoNotOptimize(img);
    }
    state.counters["file_kB"] = static_cast<double>(bomb.size()) / 1e3;
}
BENCHMARK(BM_DecodeJpegScanBomb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeAllSizes(benchmark::State& state) {
    const RgbaImage src = generated_screenshot();
    for (auto _ : state) {
        for (const auto& t : IOS_EXPORT_TARGETS)
            benchmark::DoNotOptimize(resize_and_center_crop(src, t.width, t.height));
        for (const auto& t : ANDROID_EXPORT_TARGETS)
            benchmark::DoNotOptimize(resize_and_center_crop(src, t.width, t.height));
    }
    state.counters["cores"] = static_cast<double>(kv::platform::compute_concurrency());
}
BENCHMARK(BM_ResizeAllSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The largest export (iPad, flattened to RGB) of the composed manual canvas.
struct IpadRgb {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};
const IpadRgb& ipad_rgb() {
    static const IpadRgb ipad = [] {
        WorkDir work;
        const fs::path source = work.path() / "source.png";
        write_whole_file(source, png_of(generated_screenshot())).value();
        ManualComposeJob job;
        job.source_path = source;
        job.title = "Track every habit";
        job.subtitle = "Build better habits every day";
        job.background = {59, 130, 246, 255};
        const RgbaImage cut = resize_and_center_crop(compose_manual_canvas(job).value(), 2048, 2732);
        return IpadRgb{cut.width, cut.height, flatten_onto_white(cut)};
    }();
    return ipad;
}

// PNG settings on the largest export: time and size per level and filter.
void BM_PngIpad(benchmark::State& state) {
    const IpadRgb& ipad = ipad_rgb();
    const std::vector<std::uint8_t>& rgb = ipad.rgb;
    const PngOptions options{static_cast<int>(state.range(0)), static_cast<PngFilter>(state.range(1))};
    std::size_t size = 0;
    for (auto _ : state) {
        auto png = encode_png(rgb, ipad.width, ipad.height, PngColour::Rgb, options);
        size = png->size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_PngIpad)
    ->ArgNames({"level", "filter"})
    ->ArgsProduct({{1, 2, 3, 4, 6},
                   {static_cast<int>(PngFilter::None), static_cast<int>(PngFilter::Sub),
                    static_cast<int>(PngFilter::Up), static_cast<int>(PngFilter::Paeth),
                    static_cast<int>(PngFilter::Adaptive)}})
    ->Unit(benchmark::kMillisecond);

// The export's encoder: zlib level 2 in pieces of rows on every core.
void BM_PngIpadPieces(benchmark::State& state) {
    const IpadRgb& ipad = ipad_rgb();
    const std::vector<std::uint8_t>& rgb = ipad.rgb;
    std::size_t size = 0;
    for (auto _ : state) {
        auto png = encode_png_pieces(rgb, ipad.width, ipad.height, PngColour::Rgb);
        size = png->size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_MB"] = static_cast<double>(size) / 1e6;
    state.counters["cores"] = static_cast<double>(kv::platform::compute_concurrency());
}
BENCHMARK(BM_PngIpadPieces)->Unit(benchmark::kMillisecond)->UseRealTime();

// NOLINTEND(readability-identifier-naming)

}  // namespace

BENCHMARK_MAIN();
