// One screenshot job as a whole process, for timing beside other tools
// (bench/screenshot_vs_pillow.py):
//
//   bench_screenshot_job inputs DIR           writes DIR/source.png and DIR/frame.png
//   bench_screenshot_job manual SOURCE OUT    manual job: OUT/fastlane/screenshots/ios, OUT/output
//   bench_screenshot_job ai FRAME SOURCE OUT  AI job (reads and decodes SOURCE as the AI task does)
//
// The job writes all six store sizes; the exit status is 0 on success.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "generate/ai_composite.hpp"
#include "generate/file_io.hpp"
#include "generate/image_decode.hpp"
#include "generate/manual_compose.hpp"
#include "generate/png_encode.hpp"
#include "generated_images.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv::generate;

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// Inputs as a phone or simulator would write them: zlib's default level with
// adaptive filters.
int write_inputs(const fs::path& dir) {
    constexpr PngOptions INPUT_PNG{6, PngFilter::Adaptive};
    if (auto made = create_folders(dir); !made) return fail(made.error());
    for (const auto& [name, image] : {std::pair{"source.png", kv::bench::generated_screenshot()},
                                      std::pair{"frame.png", kv::bench::generated_frame()}}) {
        auto png = encode_png(image.pixels, image.width, image.height, PngColour::Rgba, INPUT_PNG);
        if (!png) return fail(png.error());
        if (auto written = write_whole_file(dir / name, *png); !written) return fail(written.error());
    }
    return 0;
}

// The job's working folder: Android files go below its "output".
bool enter(const fs::path& out) {
    std::error_code ec;
    fs::create_directories(out, ec);
    fs::current_path(out, ec);
    return !ec;
}

int manual(const fs::path& source, const fs::path& out) {
    ManualComposeJob job;
    job.source_path = fs::absolute(source);
    if (!enter(out)) return fail("cannot enter " + out.string());
    job.title = "Track every habit";
    job.subtitle = "Build better habits every day";
    job.locale = "en-US";
    job.screenshots_dir = fs::current_path() / "fastlane" / "screenshots" / "ios";
    job.background = {59, 130, 246, 255};
    const ComposeResult result = compose_manual_screenshot(job);
    if (!result) return fail(result.error());
    return result->entries.size() == 6 ? 0 : fail("not every size was written");
}

int ai(const fs::path& frame, const fs::path& source, const fs::path& out) {
    AiCompositeJob job;
    auto frame_bytes = read_whole_file(frame);
    if (!frame_bytes) return fail(frame_bytes.error());
    job.frame_bytes.assign(frame_bytes->begin(), frame_bytes->end());
    auto source_bytes = read_whole_file(source);
    if (!source_bytes) return fail(source_bytes.error());
    auto decoded = decode_image(*source_bytes);
    if (!decoded) return fail(decoded.error());
    source_bytes->clear();
    source_bytes->shrink_to_fit();
    job.source = std::move(*decoded);
    if (!enter(out)) return fail("cannot enter " + out.string());
    job.locale = "en-US";
    job.screenshots_dir = fs::current_path() / "fastlane" / "screenshots" / "ios";
    const ComposeResult result = composite_ai_frame(job);
    if (!result) return fail(result.error());
    return result->entries.size() == 6 ? 0 : fail("not every size was written");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "inputs" && argc == 3) return write_inputs(argv[2]);
    if (mode == "manual" && argc == 4) return manual(argv[2], argv[3]);
    if (mode == "ai" && argc == 5) return ai(argv[2], argv[3], argv[4]);
    return fail("usage: bench_screenshot_job inputs DIR | manual SOURCE OUT | ai FRAME SOURCE OUT");
}
