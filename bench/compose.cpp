// One manual composition job and one AI compositing job on generated
// 1290 × 2796 inputs, each exported to all six store sizes, plus the stages
// and PNG settings they are made of.
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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

// The deflate engines on the export's pieces of the largest size, one thread:
// zlib and ISA-L's igzip at their fast levels, with the sync flush every
// piece but the last ends on. The rows are filtered as the export does (Sub
// then Up) before timing. igzip level 2 in pieces of 64 rows was five times
// as fast for 4.9 % more bytes over the job's files, but wrote other (valid)
// bytes now and then for the same rows when several threads ran it, so the
// export stays with zlib.
std::vector<std::vector<std::uint8_t>> ipad_filtered_pieces(std::uint32_t rows) {
    const IpadRgb& ipad = ipad_rgb();
    const std::size_t stride = std::size_t{ipad.width} * 3;
    std::vector<std::vector<std::uint8_t>> pieces;
    for (std::uint32_t first = 0; first < ipad.height; first += rows) {
        const std::uint32_t count = std::min(rows, ipad.height - first);
        std::vector<std::uint8_t> piece((stride + 1) * count);
        for (std::uint32_t y = 0; y < count; ++y) {
            const std::uint8_t* row = ipad.rgb.data() + (first + y) * stride;
            std::uint8_t* line = piece.data() + y * (stride + 1);
            line[0] = static_cast<std::uint8_t>(y == 0 ? PngFilter::Sub : PngFilter::Up);
            for (std::size_t i = 0; i < stride; ++i) {
                const std::uint8_t before = y == 0 ? (i >= 3 ? row[i - 3] : 0) : row[i - stride];
                line[1 + i] = static_cast<std::uint8_t>(row[i] - before);
            }
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}
enum class Engine : std::uint8_t { Zlib, Igzip };
void BM_DeflateIpadPieces(benchmark::State& state) {
    const auto engine = static_cast<Engine>(state.range(0));
    const auto level = static_cast<int>(state.range(1));
    const auto pieces = ipad_filtered_pieces(static_cast<std::uint32_t>(state.range(2)));
    std::vector<std::uint8_t> out(std::size_t{8} << 20);
    std::vector<std::uint8_t> level_buffer(ISAL_DEF_LVL3_DEFAULT);
    z_stream zs{};
    deflateInit2(&zs, std::max(level, 1), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    isal_zstream is{};
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            auto& in = const_cast<std::vector<std::uint8_t>&>(pieces[k]);  // NOLINT: the engines take no const input
            const bool last = k + 1 == pieces.size();
            if (engine == Engine::Zlib) {
                deflateReset(&zs);
                zs.next_in = in.data();
                zs.avail_in = static_cast<uInt>(in.size());
                zs.next_out = out.data();
                zs.avail_out = static_cast<uInt>(out.size());
                deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
                bytes += out.size() - zs.avail_out;
            } else {
                isal_deflate_init(&is);
                is.level = static_cast<std::uint32_t>(level);
                is.level_buf = level_buffer.data();
                is.level_buf_size = static_cast<std::uint32_t>(level_buffer.size());
                is.flush = last ? NO_FLUSH : SYNC_FLUSH;
                is.end_of_stream = last ? 1 : 0;
                is.next_in = in.data();
                is.avail_in = static_cast<std::uint32_t>(in.size());
                is.next_out = out.data();
                is.avail_out = static_cast<std::uint32_t>(out.size());
                isal_deflate(&is);
                bytes += out.size() - is.avail_out;
            }
        }
    }
    deflateEnd(&zs);
    state.counters["deflated_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_DeflateIpadPieces)
    ->ArgNames({"igzip", "level", "rows"})
    ->Args({0, 1, 64})
    ->Args({0, 2, 32})
    ->Args({0, 2, 64})
    ->Args({1, 0, 64})
    ->Args({1, 1, 64})
    ->Args({1, 2, 32})
    ->Args({1, 2, 64})
    ->Args({1, 3, 64})
    ->Unit(benchmark::kMillisecond);

// NOLINTEND(readability-identifier-naming)

}  // namespace

BENCHMARK_MAIN();
