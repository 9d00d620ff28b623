/*
 * Tests for the manual generation run as the UI host drives it. A click checks that every locale
 * has images, then hands one compose job per image to a worker, one at a time. The run moves
 * through the locales in order, logging a header and one line per image and per saved file, and it
 * collects output paths and preview addresses into the project state. Only a run that ends
 * normally writes the project file; errors, thrown exceptions and leaving the screen stop the run
 * without saving. Most tests swap in a recording or scripted compose function, and the last test
 * uses the real jobs.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "generation_host.hpp"
#include "store/project_file.hpp"

namespace kv::generate {
namespace {

namespace fs = std::filesystem;
using testing::fake_output;
using testing::GenerationFixture;
using Kind = GenerationStatus::Kind;

// Builds a project state whose locales follow the given order, each with `count` source paths
// named "<locale>-<i>.png" under `sources_dir`, numbered from 1.
store::ProjectState project_with(const std::vector<std::pair<std::string, std::size_t>>& images,
                                 const fs::path& sources_dir) {
    store::ProjectState s = store::default_project_state();
    s.locales.clear();
    for (const auto& [locale, count] : images) {
        s.locales.push_back(locale);
        auto& list = s.locale_sources[locale];
        for (std::size_t i = 1; i <= count; ++i)
            list.push_back(sources_dir / (locale + "-" + std::to_string(i) + ".png"));
    }
    return s;
}

// Records every job and answers like the real one without writing a file.
struct RecordingCompose {
    // Shared, so the lambda copied into the fixture's jobs and the test's own copy push to and
    // read the same vector.
    std::shared_ptr<std::vector<ManualComposeJob>> seen = std::make_shared<std::vector<ManualComposeJob>>();
    std::function<ComposeResult(const ManualComposeJob&)> fn() const {
        // `fake_output` gives the entries and preview that a real compose would give, without
        // touching the disk.
        return [seen = seen](const ManualComposeJob& job) {
            seen->push_back(job);
            return fake_output(job.locale, job.index, job.screenshots_dir, job.android_dir, job.ios_flags,
                               job.android_flags);
        };
    }
};

// fr-FR has no entry and hi has an empty list. Both count as lacking images and are named in
// locale order. The check runs before anything else: no log line, no tab switch, no job, no save,
// and the old URLs are kept.
TEST(ManualGeneration, LanguagesWithoutImagesStopTheStartAndChangeNothingElse) {
    store::ProjectState s = store::default_project_state();
    s.locales = {"en-US", "fr-FR", "hi"};
    s.locale_sources = {{"en-US", {"/a.png"}}, {"hi", {}}};
    GenerationFixture f(s);
    f.project().write()->generated_urls = {"/localimg/old"};
    f.click_manual();
    EXPECT_EQ(f.status(),
              GenerationStatus::error("No images for locale(s): fr-FR, hi. Add images in each language tab."));
    EXPECT_TRUE(f.lines().empty());
    EXPECT_EQ(f.tab(), OutputTab::SavedScreenshots);
    EXPECT_EQ(f.project().peek().generated_urls, (std::vector<std::string>{"/localimg/old"}));
    EXPECT_EQ(f.pending_jobs(), 0u);
    EXPECT_FALSE(f.saved());
}

TEST(ManualGeneration, ARunOverTwoLanguagesLogsRecordsAndSaves) {
    GenerationFixture f(project_with({{"en-US", 3}, {"de-DE", 3}}, "/src"));
    {
        auto w = f.project().write();
        w->primary_color = "#3B82F6";
        w->secondary_color = "";
        w->locale_texts["en-US"] = {{"Fast", "Really fast"}};
        w->locale_texts["de-DE"] = {{"Schnell", "Sehr"}, {"Zwei", ""}, {"Drei", "3"}, {"Vier", "extra"}};
        w->output_paths = {{"old", "/old.png"}};
    }
    RecordingCompose compose;
    f.jobs().compose_manual = compose.fn();

    f.click_manual();
    EXPECT_EQ(f.status().kind, Kind::GeneratingManual);
    EXPECT_EQ(f.tab(), OutputTab::Progress);
    // The old output paths are cleared in memory as soon as the run starts, but the project file
    // is only written when the run ends.
    EXPECT_TRUE(f.project().peek().output_paths.empty()) << "emptied in memory at the start";
    EXPECT_FALSE(f.saved()) << "not written at the start";
    EXPECT_EQ(f.pending_jobs(), 1u) << "one image at a time";

    // `finish()` runs the queued jobs one by one and returns the status kind seen after each step.
    // Every status but the last must still be GeneratingManual.
    const auto seen_status = f.finish();
    EXPECT_EQ(seen_status.back(), Kind::Done);
    for (std::size_t k = 0; k + 1 < seen_status.size(); ++k) EXPECT_EQ(seen_status[k], Kind::GeneratingManual);
    EXPECT_EQ(f.tab(), OutputTab::GeneratedImages);

    const auto& jobs = *compose.seen;
    ASSERT_EQ(jobs.size(), 6u);
    // With no secondary colour set, the background alternates per image within a locale: images 1
    // and 3 get the primary colour, and image 2 gets a second colour.
    const Rgba first{59, 130, 246, 255}, second{117, 167, 248, 255};
    const std::vector<Rgba> colours{first, second, first, first, second, first};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(jobs[k].background, colours[k]) << k;
        // The index is 1-based and restarts for each locale, and the count is that locale's number
        // of images.
        EXPECT_EQ(jobs[k].index, k % 3 + 1);
        EXPECT_EQ(jobs[k].count, 3u);
        EXPECT_EQ(jobs[k].screenshots_dir, f.shots());
        EXPECT_EQ(jobs[k].android_dir, f.dir() / "output");
        EXPECT_EQ(jobs[k].ios_flags, (std::vector<bool>{true, true, true, true}));
    }
    EXPECT_EQ(jobs[0].title, "Fast");
    EXPECT_EQ(jobs[0].subtitle, "Really fast");
    // en-US has one caption pair for three images, so images 2 and 3 get empty captions. de-DE's
    // fourth caption pair has no image and is unused.
    EXPECT_EQ(jobs[1].title, "") << "captions shorter than the sources give empty ones";
    EXPECT_EQ(jobs[2].subtitle, "");
    EXPECT_EQ(jobs[5].title, "Drei");
    EXPECT_EQ(jobs[3].source_path, fs::path("/src/de-DE-1.png"));

    // Each image logs one "Processing" line, then one "Saved" line per entry the compose returned.
    // Each locale starts with a header line, and the run ends with a summary line.
    const std::vector<std::string> expected{
        "─── Generating locale: en-US (3 image(s)) ───",
        "[en-US] Processing image 1/3…",
        "Saved: iOS iPhone 6.7\" Display [en-US] #1",
        "Saved: Screen 1 → Android Phone",
        "[en-US] Processing image 2/3…",
        "Saved: iOS iPhone 6.7\" Display [en-US] #2",
        "Saved: Screen 2 → Android Phone",
        "[en-US] Processing image 3/3…",
        "Saved: iOS iPhone 6.7\" Display [en-US] #3",
        "Saved: Screen 3 → Android Phone",
        "─── Generating locale: de-DE (3 image(s)) ───",
        "[de-DE] Processing image 1/3…",
        "Saved: iOS iPhone 6.7\" Display [de-DE] #1",
        "Saved: Screen 1 → Android Phone",
        "[de-DE] Processing image 2/3…",
        "Saved: iOS iPhone 6.7\" Display [de-DE] #2",
        "Saved: Screen 2 → Android Phone",
        "[de-DE] Processing image 3/3…",
        "Saved: iOS iPhone 6.7\" Display [de-DE] #3",
        "Saved: Screen 3 → Android Phone",
        "Done! Manual screenshots generated for 2 locale(s).",
    };
    EXPECT_EQ(f.lines(), expected);

    const store::ProjectState& after = f.project().peek();
    // Six images with two entries each from `fake_output` give 12 output paths and six preview
    // URLs.
    ASSERT_EQ(after.output_paths.size(), 12u);
    EXPECT_EQ(after.output_paths[0].label, "iOS iPhone 6.7\" Display [en-US] #1");
    EXPECT_EQ(after.output_paths[11].path, f.dir() / "output" / "de-DE" / "screen_3_android_phone.png");
    ASSERT_EQ(after.generated_urls.size(), 6u);
    EXPECT_EQ(after.generated_urls[0],
              platform::local_image_address(f.shots() / "en-US" / "iPhone 6.7\" Display-01.png"));
    const store::ProjectState saved = f.on_disk();
    EXPECT_EQ(saved.output_paths, after.output_paths) << "saved at the end";
    EXPECT_EQ(saved.generated_urls, after.generated_urls);
    // The file holds the whole project record, including the captions, not only the outputs.
    EXPECT_EQ(saved.locale_texts.at("de-DE"), after.locale_texts.at("de-DE")) << "the whole record";
}

TEST(ManualGeneration, ExportSwitchesOffGiveNoFlagsAndBothOffStillFinish) {
    struct Case {
        bool ios;
        bool android;
        std::vector<bool> ios_flags;
        std::vector<bool> android_flags;
        std::size_t entries;
        std::size_t previews;
    };
    // Turning a platform's export switch off clears all of that platform's flags, whatever its
    // targets say. Previews only appear when iOS is exported. With both switches off, both jobs
    // still run and the run ends Done with no entries.
    const Case cases[] = {
        {false, true, {false, false, false, false}, {true, false}, 2, 0},
        {true, false, {true, true, false, false}, {false, false}, 2, 2},
        {false, false, {false, false, false, false}, {false, false}, 0, 0},
    };
    for (const Case& c : cases) {
        GenerationFixture f(project_with({{"en-US", 2}}, "/src"));
        {
            auto w = f.project().write();
            w->export_ios = c.ios;
            w->export_android = c.android;
            w->ios_targets = {true, true, false, false};
            w->android_targets = {true, false};
        }
        RecordingCompose compose;
        f.jobs().compose_manual = compose.fn();
        f.click_manual();
        f.finish();
        ASSERT_EQ(compose.seen->size(), 2u);
        EXPECT_EQ(compose.seen->front().ios_flags, c.ios_flags);
        EXPECT_EQ(compose.seen->front().android_flags, c.android_flags);
        EXPECT_EQ(f.project().peek().output_paths.size(), c.entries);
        EXPECT_EQ(f.project().peek().generated_urls.size(), c.previews);
        EXPECT_EQ(f.status().kind, Kind::Done);
        EXPECT_EQ(f.tab(), OutputTab::GeneratedImages);
        EXPECT_EQ(f.lines().back(), "Done! Manual screenshots generated for 1 locale(s).");
        EXPECT_EQ(f.on_disk().output_paths.size(), c.entries);
    }
}

TEST(ManualGeneration, AFailureInTheMiddleKeepsEarlierPreviewsAndSavesNothing) {
    GenerationFixture f(project_with({{"en-US", 1}, {"de-DE", 3}}, "/src"));
    // Saves once first, so the test can check that the failed run leaves this file untouched.
    store::save_project_state(f.dir(), f.project().peek());
    const auto before = f.on_disk();
    f.jobs().compose_manual = [](const ManualComposeJob& job) -> ComposeResult {
        if (job.locale == "de-DE" && job.index == 2)
            return std::unexpected(std::string("Failed to read image 2: gone"));
        return fake_output(job.locale, job.index, job.screenshots_dir, job.android_dir, job.ios_flags,
                           job.android_flags);
    };
    f.click_manual();
    f.finish();
    EXPECT_EQ(f.status(), GenerationStatus::error("Failed to read image 2: gone"));
    // The failing job's error becomes the status only; no error line is logged, and the tab stays
    // on Progress.
    EXPECT_EQ(f.lines().back(), "[de-DE] Processing image 2/3…") << "no error line";
    EXPECT_EQ(f.tab(), OutputTab::Progress);
    EXPECT_TRUE(f.project().peek().output_paths.empty());
    // en-US #1 and de-DE #1 finished before the failure, and their preview URLs are kept, while
    // the output paths stay cleared.
    EXPECT_EQ(f.project().peek().generated_urls.size(), 2u);
    EXPECT_EQ(f.on_disk(), before) << "the file keeps the last save";
}

TEST(ManualGeneration, AJobThatThrowsEndsTheRunWithThreadPanic) {
    GenerationFixture f(project_with({{"en-US", 2}}, "/src"));
    f.jobs().compose_manual = [](const ManualComposeJob&) -> ComposeResult {
        throw std::runtime_error("out of \"memory\"");
    };
    f.click_manual();
    f.finish();
    ASSERT_TRUE(f.status().is_error());
    // The exception's message is quoted with its inner quotes escaped, after a task number that
    // varies, so the check matches it with a pattern.
    EXPECT_TRUE(std::regex_match(
        f.status().message, std::regex(R"(Thread panic: task [0-9]+ panicked with message "out of \\"memory\\"")")))
        << f.status().message;
    EXPECT_FALSE(f.saved());
}

TEST(ManualGeneration, APreviewlessResultAddsNoPreviewAndAnEmptyLocaleListStillFinishes) {
    // With no locales, the run finishes inside the click: no job is queued, only the summary line
    // is logged, and the project file is written.
    GenerationFixture f(project_with({}, "/src"));
    f.click_manual();
    EXPECT_EQ(f.pending_jobs(), 0u);
    EXPECT_EQ(f.status().kind, Kind::Done);
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"Done! Manual screenshots generated for 0 locale(s)."}));
    EXPECT_TRUE(f.on_disk().output_paths.empty());

    GenerationFixture g(project_with({{"en-US", 1}}, "/src"));
    g.jobs().compose_manual = [](const ManualComposeJob&) -> ComposeResult {
        // A result with no preview adds its output path but no URL.
        return ComposeOutput{{{"Android Phone", "/x.png"}}, std::nullopt};
    };
    g.click_manual();
    g.finish();
    EXPECT_TRUE(g.project().peek().generated_urls.empty());
    EXPECT_EQ(g.project().peek().output_paths.size(), 1u);
}

TEST(ManualGeneration, AStartWhileARunIsGoingIsIgnoredByBothButtons) {
    GenerationFixture f(project_with({{"en-US", 2}}, "/src"));
    RecordingCompose compose;
    f.jobs().compose_manual = compose.fn();
    // The second click of the double click finds the run already going and queues nothing more.
    f.double_click("manual");
    EXPECT_EQ(f.pending_jobs(), 1u);
    // The other button too, even where its own checks would fail (no theme).
    f.click_ai();
    EXPECT_EQ(f.status().kind, Kind::GeneratingManual);
    f.finish();
    EXPECT_EQ(compose.seen->size(), 2u) << "one run of two images";
    EXPECT_EQ(f.status().kind, Kind::Done);
    // Once it has ended a click starts a new run.
    f.click_manual();
    EXPECT_EQ(f.status().kind, Kind::GeneratingManual);
    EXPECT_EQ(f.pending_jobs(), 1u);
}

TEST(ManualGeneration, LeavingTheScreenEndsTheRunAndDropsTheJobsResult) {
    GenerationFixture f(project_with({{"en-US", 2}}, "/src"));
    RecordingCompose compose;
    f.jobs().compose_manual = compose.fn();
    f.click_manual();
    // Leaving the screen ends the run. The job already handed to the worker still runs, but its
    // result is dropped, no next job starts, and nothing is saved.
    f.leave_screen();
    f.finish();  // the job already handed over still runs
    EXPECT_EQ(compose.seen->size(), 1u);
    EXPECT_TRUE(f.project().peek().generated_urls.empty()) << "its result is dropped";
    // The two lines are the locale header and "Processing image 1/2".
    EXPECT_EQ(f.lines().size(), 2u);
    EXPECT_FALSE(f.saved());
}

TEST(ManualGeneration, RealJobsWriteTheFilesInsideTheProject) {
    testing::InTempWorkingDir cwd;
    GenerationFixture f(project_with({{"en-US", 2}, {"fr-FR", 1}}, "/none"));
    {
        auto w = f.project().write();
        for (auto& [locale, list] : w->locale_sources) {
            // Moves each source into the project's sources folder, keeping its file name, so the
            // real jobs read files that exist.
            for (auto& path : list) path = f.dir() / "sources" / path.filename();
        }
        // One iOS target and one Android target per image: three images give six entries.
        w->ios_targets = {false, true, false, false};
        w->android_targets = {true, false};
    }
    for (const auto& [locale, list] : f.project().peek().locale_sources) {
        for (const auto& path : list) testing::write_png(path, testing::filled(90, 195, {200, 40, 40, 255}));
    }
    // A default-built `GenerationJobs` uses the real compose, which reads, composes and writes
    // real files.
    f.jobs() = GenerationJobs{};
    f.click_manual();
    f.finish();
    ASSERT_EQ(f.status().kind, Kind::Done) << f.status().message;
    const auto& entries = f.project().peek().output_paths;
    ASSERT_EQ(entries.size(), 6u);
    for (const auto& e : entries) {
        EXPECT_TRUE(e.path.is_absolute()) << e.path;
        // Each path must start with the project folder's full path, so the outputs land inside the
        // project even when the working folder is somewhere else.
        EXPECT_EQ(std::mismatch(f.dir().begin(), f.dir().end(), e.path.begin()).first, f.dir().end()) << e.path;
        EXPECT_TRUE(fs::is_regular_file(e.path)) << e.path;
    }
    // A locale with several images prefixes the Android file with its screen number. fr-FR has one
    // image, so its Android file has no number.
    EXPECT_EQ(entries[1].path, f.dir() / "output" / "en-US" / "screen_1_android_phone.png");
    EXPECT_EQ(entries[5].path, f.dir() / "output" / "fr-FR" / "android_phone.png");
    EXPECT_EQ(testing::png_facts(entries[0].path).width, 1290u);
    EXPECT_FALSE(fs::exists(cwd.path() / "output")) << "nothing lands in the working folder";
    EXPECT_EQ(f.project().peek().generated_urls.size(), 3u);
    EXPECT_EQ(f.on_disk().output_paths, entries);
}

}  // namespace
}  // namespace kv::generate
