// Whole manual runs through the project screen without a window, for timing
// beside Pillow (bench/manual_run_vs_pillow.py):
//
//   bench_manual_task sources DIR COUNT
//       writes DIR/source-1.png … DIR/source-COUNT.png, app screens that differ
//   bench_manual_task project DIR LANGUAGES SOURCES SOURCE...
//       writes the project file: LANGUAGES languages of SOURCES captioned
//       sources each, taken from the SOURCE files in turn; prints every image
//       of the run as one JSON object a line (what a Pillow job needs)
//   bench_manual_task run DIR
//       clicks the manual button of DIR's project screen; the real run
//       composes and exports every image through the real jobs on a
//       blocking thread, as in the window. Exit status 0 when it ends in Done
//       with every file written; prints the run's seconds.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "generate/file_io.hpp"
#include "generate/generation_run.hpp"
#include "generate/png_encode.hpp"
#include "generated_images.hpp"
#include "project_screen_host.hpp"
#include "store/project_file.hpp"
#include "store/project_load.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv::ui;

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// What a phone or simulator writes: zlib's default level, adaptive filters.
int write_sources(const fs::path& dir, unsigned count) {
    constexpr kv::generate::PngOptions SOURCE_PNG{6, kv::generate::PngFilter::Adaptive};
    if (auto made = kv::generate::create_folders(dir); !made) return fail(made.error());
    for (unsigned k = 1; k <= count; ++k) {
        const auto image = kv::bench::generated_screenshot(k);
        auto png = kv::generate::encode_png(image.pixels, image.width, image.height, kv::generate::PngColour::Rgba,
                                            SOURCE_PNG);
        if (!png) return fail(png.error());
        const fs::path path = dir / ("source-" + std::to_string(k) + ".png");
        if (auto written = kv::generate::write_whole_file(path, *png); !written) return fail(written.error());
    }
    return 0;
}

std::string title_of(std::size_t i) { return "Title " + std::to_string(i); }
std::string subtitle_of(std::size_t i) { return "A subtitle for screen " + std::to_string(i); }

int write_project(const fs::path& dir, std::size_t languages, std::size_t sources, char** files, int file_count) {
    if (languages == 0 || languages > std::size(kv::bench::LANGUAGES) || sources == 0 || file_count == 0) {
        return fail("project: 1 to 10 languages, at least one source and one file");
    }
    kv::store::ProjectState s = kv::store::default_project_state();
    s.locales.clear();
    s.primary_color = "#3B82F6";
    s.secondary_color = "";
    const kv::generate::Rgba first = kv::generate::first_background(s.primary_color);
    const kv::generate::Rgba second = kv::generate::second_background(s.secondary_color, first);
    std::size_t next = 0;
    for (std::size_t l = 0; l < languages; ++l) {
        const std::string locale = kv::bench::LANGUAGES[l];
        s.locales.push_back(locale);
        for (std::size_t i = 1; i <= sources; ++i) {
            const fs::path source = fs::absolute(files[next++ % static_cast<std::size_t>(file_count)]);
            s.locale_sources[locale].push_back(source);
            s.locale_texts[locale].push_back({title_of(i), subtitle_of(i)});
            const kv::generate::Rgba bg = i % 2 == 1 ? first : second;
            const nlohmann::json image{{"source", source.string()},
                                       {"title", title_of(i)},
                                       {"subtitle", subtitle_of(i)},
                                       {"background", {bg.r, bg.g, bg.b, bg.a}},
                                       {"locale", locale},
                                       {"index", i},
                                       {"count", sources}};
            std::printf("%s\n", image.dump().c_str());
        }
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    kv::store::save_project_state(dir, s);
    return 0;
}

std::size_t files_under(const fs::path& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".png") ++n;
    }
    return n;
}

int run(const fs::path& dir) {
    const kv::store::ProjectState project = kv::store::load_project_state(dir);
    std::size_t images = 0;
    for (const auto& locale : project.locales) images += kv::store::sources_for_locale(project, locale).size();
    kv::bench::RunServices services(true);
    kv::project_screen::ScreenSignals signals;
    const kv::project_screen::ScreenObserver observer{
        [&signals](const kv::project_screen::ScreenSignals& s) { signals = s; }};
    Runtime runtime(services);
    runtime.mount(
        component(kv::bench::Host, kv::bench::HostProps{dir, Signal<kv::store::Settings>(kv::store::Settings{}),
                                                        kv::project_screen::GenerationServices{}, observer}));
    services.run_until_idle();
    if (services.manual_button == NO_NODE) return fail("no manual button on the screen");
    const auto start = std::chrono::steady_clock::now();
    runtime.dispatch(PageEvent{services.manual_button, EventKind::Click, {}});
    services.run_until_idle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto status = signals.gen_status.peek();
    if (status.kind != kv::generate::GenerationStatus::Kind::Done) return fail("the run did not end in Done");
    const std::size_t written = files_under(dir / "fastlane") + files_under(dir / "output");
    if (written != images * 6) {
        return fail(std::to_string(written) + " files written, " + std::to_string(images * 6) + " expected");
    }
    std::printf("%.4f\n", seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "sources" && argc == 4) return write_sources(argv[2], static_cast<unsigned>(std::atoi(argv[3])));
    if (mode == "project" && argc >= 6) {
        return write_project(argv[2], static_cast<std::size_t>(std::atoi(argv[3])),
                             static_cast<std::size_t>(std::atoi(argv[4])), argv + 5, argc - 5);
    }
    if (mode == "run" && argc == 3) return run(argv[2]);
    return fail("usage: bench_manual_task sources DIR COUNT | project DIR LANGUAGES SOURCES SOURCE... | run DIR");
}
