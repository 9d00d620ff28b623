/*
 * Runs the AI screenshot generation from end to end against a local fake image service.
 * GenerationFixture clicks the AI button, steps through or finishes the queued jobs, and reports
 * the status, the log lines and the output tab, plus the project both in memory and as saved on
 * disk. FakeImageService answers each FLUX POST with the address of a frame PNG on the same
 * server, unless a reply was scripted for that request's ordinal, and it records every request for
 * the assertions. AiFixture builds a project of green source PNGs per locale, with one iOS target
 * and one Android target switched on.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include "generate/image_service.hpp"
#include "generation_host.hpp"
#include "store/project_file.hpp"
#include "support/fake_server.hpp"

namespace kv::generate {
namespace {

namespace fs = std::filesystem;
using kv::testing::FakeServer;
using kv::testing::RecordedRequest;
using kv::testing::Reply;
using testing::GenerationFixture;
using Kind = GenerationStatus::Kind;

// The path FakeImageService matches generation POSTs against; any POST to another path falls
// through to std::nullopt.
constexpr const char* FLUX = "/fal-ai/flux/dev";

// A device frame: dark around a grey screen with rounded corners.
std::string frame_png() {
    RgbaImage frame = testing::filled(258, 560, {20, 24, 32, 255});
    // The screen is the rectangle [30,228)×[40,520), with corners of radius 16 rounded off.
    const int x0 = 30, y0 = 40, x1 = 228, y1 = 520, r = 16;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // dx and dy are how far the pixel lies beyond the inner rectangle shrunk by r, and
            // they are zero inside it, so only the four corner squares are tested against the
            // circle. At (30,40) both are 16, and 16²+16² = 512 > 256, so that pixel stays dark;
            // at (46,56) both are 0, so it turns grey.
            const int dx = std::max({x0 + r - x, x - (x1 - 1 - r), 0});
            const int dy = std::max({y0 + r - y, y - (y1 - 1 - r), 0});
            if (dx * dx + dy * dy <= r * r) frame.set_pixel(x, y, {128, 128, 128, 255});
        }
    }
    // value() assumes encoding succeeds; the bytes are copied into a std::string so that the
    // handler can serve them through Reply::text.
    auto png = encode_png(frame.pixels, frame.width, frame.height, PngColour::Rgba).value();
    return {png.begin(), png.end()};
}

// The image service as the run meets it: each generation request gets the
// address of a frame on the same server; scripted replies can stand in for
// any one request.
class FakeImageService {
public:
    FakeImageService() {
        // One handler serves the whole server, and it holds mutex_ throughout because script() may
        // change scripted_ while requests arrive.
        server_.on_any([this](const RecordedRequest& r) -> std::optional<Reply> {
            std::lock_guard lock(mutex_);
            if (r.method == "POST" && r.path == FLUX) {
                // n counts FLUX POSTs from 1 over the whole life of the fixture, matching the
                // numbering that script() uses; a scripted reply replaces the default answer for
                // that one request only.
                const std::size_t n = ++generations_;
                if (auto it = scripted_.find(n); it != scripted_.end()) return it->second;
                // The default answer names frame n on this same server, so the run's download of
                // that frame is also recorded and counted by request_count.
                return Reply::json(
                    200, nlohmann::json{{"images", {{{"url", server_.url("/frames/" + std::to_string(n) + ".png")}}}},
                                        {"seed", 7}}
                             .dump());
            }
            if (r.method == "GET" && r.path.starts_with("/frames/")) {
                // After frames_fail, every frame download answers 404 with an HTML body, which the
                // run then cannot decode.
                if (frame_error_) return Reply::text(404, "<html>not found</html>", "text/html");
                return Reply::text(200, frame_, "image/png");
            }
            return std::nullopt;
        });
    }
    std::string base_url() const { return server_.base_url(); }
    // The reply to generation request n (1-based, over the whole run).
    void script(std::size_t n, Reply reply) {
        std::lock_guard lock(mutex_);
        scripted_[n] = std::move(reply);
    }
    void frames_fail() { frame_error_ = true; }
    // Keeps every recorded POST, not only the FLUX ones, in the order requests() returns them.
    std::vector<RecordedRequest> generations() const {
        std::vector<RecordedRequest> out;
        for (auto& r : server_.requests())
            if (r.method == "POST") out.push_back(r);
        return out;
    }
    std::vector<std::string> prompts() const {
        std::vector<std::string> out;
        // Throws if a body is not JSON or has no prompt field, which fails the test that asked.
        for (auto& r : generations()) out.push_back(nlohmann::json::parse(r.body).at("prompt").get<std::string>());
        return out;
    }
    // Counts frame GETs as well as POSTs, so one fully processed image makes two requests.
    std::size_t request_count() const { return server_.requests().size(); }

private:
    mutable std::mutex mutex_;
    std::size_t generations_ = 0;
    std::map<std::size_t, Reply> scripted_;
    std::string frame_ = frame_png();
    // Atomic because frames_fail writes it without taking mutex_.
    std::atomic<bool> frame_error_{false};
    FakeServer server_;  // last: it stops answering before the rest goes
};

// A project of real source PNGs in its own folder; the fixture's folder is
// the project folder.
class AiFixture : public GenerationFixture {
public:
    // images lists each locale with the number of source files to write for it; the files go to
    // dir()/sources/<locale>-<i>.png, with i counting from 1.
    explicit AiFixture(const std::vector<std::pair<std::string, std::size_t>>& images) {
        {
            // The braces end this write before the settings are touched and the service is set.
            auto w = project().write();
            w->locales.clear();
            w->theme_prompt = "Neon city";
            // Exactly one iOS size and one Android size are on, so each image yields two saved
            // files and one preview.
            w->ios_targets = {false, true, false, false};
            w->android_targets = {true, false};
            for (const auto& [locale, count] : images) {
                w->locales.push_back(locale);
                for (std::size_t i = 1; i <= count; ++i) {
                    const fs::path p = dir() / "sources" / (locale + "-" + std::to_string(i) + ".png");
                    // Every source is a flat 60×130 green, which the two-language test looks for
                    // in the middle of the shot.
                    testing::write_png(p, testing::filled(60, 130, {10, 160, 90, 255}));
                    w->locale_sources[locale].push_back(p);
                }
            }
        }
        settings().update([](store::Settings& s) {
            s.fal_key = "k-123";
            s.phone_style = "modern smartphone";
            // The generation request body carries this value as num_inference_steps.
            s.inference_steps = 28;
        });
        // Points the run at the fake, so no outside service is reached.
        set_service(service.base_url());
    }
    FakeImageService service;
};

// A locale with no sources plus a blank theme: the first click reports only the language problem.
// Once that locale is removed, the theme error appears. Nothing is saved, no job is queued and the
// tab stays unchanged.
TEST(AiGeneration, TheLanguageCheckComesBeforeTheThemeCheckAndBothChangeNothing) {
    AiFixture f({{"en-US", 1}});
    f.project().update([](store::ProjectState& s) {
        s.locales.emplace_back("ja");
        s.theme_prompt = "   ";
        s.theme_history = {"Forest"};
    });
    f.click_ai();
    EXPECT_EQ(f.status(), GenerationStatus::error("No images for locale(s): ja. Add images in each language tab."));
    f.project().update([](store::ProjectState& s) { s.locales.pop_back(); });
    f.click_ai();
    EXPECT_EQ(f.status(), GenerationStatus::error("Please enter a theme prompt for AI generation."));
    EXPECT_EQ(f.project().peek().theme_history, (std::vector<std::string>{"Forest"}));
    EXPECT_FALSE(f.saved());
    EXPECT_EQ(f.pending_jobs(), 0u);
    EXPECT_EQ(f.tab(), OutputTab::SavedScreenshots);
}

// " Neon city " is trimmed for the history, where it moves from second place to the front instead
// of appearing twice. The prompt gets it untrimmed, hence the doubled space after "of:" and the
// space before the full stop.
TEST(AiGeneration, TheTrimmedThemeLeadsTheSavedHistoryAndPromptsKeepItsBlanks) {
    AiFixture f({{"en-US", 1}});
    f.project().update([](store::ProjectState& s) {
        s.theme_prompt = " Neon city ";
        s.theme_history = {"Forest", "Neon city", "Beach"};
    });
    f.click_ai();
    EXPECT_EQ(f.on_disk().theme_history, (std::vector<std::string>{"Neon city", "Forest", "Beach"}))
        << "saved by the handler, before the run";
    f.finish();
    ASSERT_EQ(f.status().kind, Kind::Done) << f.status().message;
    ASSERT_EQ(f.service.prompts().size(), 1u);
    EXPECT_NE(f.service.prompts()[0].find("themed in the style of:  Neon city . Make"), std::string::npos);
}

// Twenty themes fill the history. The new theme goes to the front, the size stays 20, and "theme
// 19" drops off the end, leaving "theme 18" last.
TEST(AiGeneration, ANewThemeOnAFullHistoryPushesOutTheOldest) {
    AiFixture f({{"en-US", 1}});
    f.project().update([](store::ProjectState& s) {
        for (int i = 0; i < 20; ++i) s.theme_history.push_back("theme " + std::to_string(i));
    });
    f.click_ai();
    const auto history = f.on_disk().theme_history;
    ASSERT_EQ(history.size(), 20u);
    EXPECT_EQ(history.front(), "Neon city");
    EXPECT_EQ(history.back(), "theme 18");
}

// With no key, the run stops after the handler has saved the history and cleared the result lists
// in memory. The disk still holds the one old output path, and the service sees no request.
TEST(AiGeneration, AnEmptyKeyEndsTheRunAfterTheHistoryWasSaved) {
    AiFixture f({{"en-US", 1}});
    f.settings().update([](store::Settings& s) { s.fal_key = ""; });
    f.project().update([](store::ProjectState& s) {
        s.generated_urls = {"/localimg/old"};
        s.output_paths = {{"old", "/old.png"}};
    });
    f.click_ai();
    EXPECT_EQ(f.status(), GenerationStatus::error("No fal.ai API key set. Click the gear icon."));
    EXPECT_TRUE(f.lines().empty());
    EXPECT_EQ(f.tab(), OutputTab::Progress);
    EXPECT_TRUE(f.project().peek().generated_urls.empty());
    EXPECT_TRUE(f.project().peek().output_paths.empty());
    EXPECT_EQ(f.on_disk().theme_history, (std::vector<std::string>{"Neon city"}));
    EXPECT_EQ(f.on_disk().output_paths.size(), 1u) << "the emptied lists are in memory only";
    EXPECT_EQ(f.service.request_count(), 0u);
    EXPECT_EQ(f.pending_jobs(), 0u);
}

TEST(AiGeneration, TwoLanguagesRunFrameByFrameAgainstTheService) {
    AiFixture f({{"en-US", 2}, {"de-DE", 1}});
    f.click_ai();
    EXPECT_EQ(f.status().kind, Kind::GeneratingAi);
    EXPECT_EQ(f.tab(), OutputTab::Progress);
    // The first job reads and decodes the first source; nothing was asked yet.
    EXPECT_EQ(f.pending_jobs(), 1u);
    EXPECT_EQ(f.lines().back(), "[en-US] Reading image 1/2: en-US-1.png");
    // seen records the status kind after each step and collapses repeats, so each image adds one
    // GeneratingAi then one Compositing; three images give three pairs before Done.
    std::vector<Kind> seen;
    while (f.pending_jobs() > 0) {
        f.step();
        if (seen.empty() || seen.back() != f.status().kind) seen.push_back(f.status().kind);
    }
    EXPECT_EQ(seen, (std::vector<Kind>{Kind::GeneratingAi, Kind::Compositing, Kind::GeneratingAi, Kind::Compositing,
                                       Kind::GeneratingAi, Kind::Compositing, Kind::Done}));
    ASSERT_EQ(f.status().kind, Kind::Done) << f.status().message;
    EXPECT_EQ(f.tab(), OutputTab::GeneratedImages);

    // Each image logs read, generate, got, download and composite, then one Saved line per enabled
    // target. For en-US, which has two images, the Android line reads "Screen n → Android Phone";
    // for de-DE, with one image, it is plain.
    const std::vector<std::string> expected{
        "─── AI generating locale: en-US (2 image(s)) ───",
        "[en-US] Reading image 1/2: en-US-1.png",
        "[en-US] Generating frame 1/2 via FLUX…",
        "Got frame 1",
        "[en-US] Downloading frame 1…",
        "[en-US] Compositing screenshot 1…",
        "Saved: iOS iPhone 6.7\" Display [en-US] #1",
        "Saved: Screen 1 → Android Phone",
        "[en-US] Reading image 2/2: en-US-2.png",
        "[en-US] Generating frame 2/2 via FLUX…",
        "Got frame 2",
        "[en-US] Downloading frame 2…",
        "[en-US] Compositing screenshot 2…",
        "Saved: iOS iPhone 6.7\" Display [en-US] #2",
        "Saved: Screen 2 → Android Phone",
        "─── AI generating locale: de-DE (1 image(s)) ───",
        "[de-DE] Reading image 1/1: de-DE-1.png",
        "[de-DE] Generating frame 1/1 via FLUX…",
        "Got frame 1",
        "[de-DE] Downloading frame 1…",
        "[de-DE] Compositing screenshot 1…",
        "Saved: iOS iPhone 6.7\" Display [de-DE] #1",
        "Saved: Android Phone",
        "Done! AI screenshots generated for 2 locale(s).",
    };
    EXPECT_EQ(f.lines(), expected);

    const auto prompts = f.service.prompts();
    ASSERT_EQ(prompts.size(), 3u);
    // The first prompt is exactly what build_generation_prompt returns for frame 1 of 2 with the
    // fixture's theme and phone style.
    EXPECT_EQ(prompts[0], build_generation_prompt("Neon city", "modern smartphone", 1, 2));
    EXPECT_TRUE(
        prompts[1].ends_with("This is frame 2 of 2 in a set. ALL frames MUST share the exact same visual "
                             "theme: same background style, same color palette, same decorative elements, "
                             "same lighting and mood."));
    EXPECT_TRUE(prompts[2].ends_with("app store marketing material.")) << "a set of one has no suffix";
    // The request carries the key as "Key k-123", the configured 28 steps and a 1290×2796 image
    // size.
    const auto generation = f.service.generations().front();
    EXPECT_EQ(generation.header("Authorization"), "Key k-123");
    const auto body = nlohmann::json::parse(generation.body);
    EXPECT_EQ(body.at("num_inference_steps"), 28);
    EXPECT_EQ(body.at("image_size").at("width"), 1290);
    EXPECT_EQ(body.at("image_size").at("height"), 2796);

    const store::ProjectState& after = f.project().peek();
    // Three images times two targets make six files; the last one is de-DE's Android file under
    // output/, while the three previews point at iOS files under shots().
    ASSERT_EQ(after.output_paths.size(), 6u);
    for (const auto& e : after.output_paths) EXPECT_TRUE(fs::is_regular_file(e.path)) << e.path;
    EXPECT_EQ(after.output_paths[5].path, f.dir() / "output" / "de-DE" / "android_phone.png");
    ASSERT_EQ(after.generated_urls.size(), 3u);
    EXPECT_EQ(after.generated_urls[2],
              platform::local_image_address(f.shots() / "de-DE" / "iPhone 6.7\" Display-01.png"));
    EXPECT_EQ(f.on_disk().output_paths, after.output_paths);
    EXPECT_EQ(f.on_disk().generated_urls, after.generated_urls);
    // The screenshot sits in the frame's grey screen: a pixel in its middle
    // has the source's green, the frame's corner stays dark.
    const RgbaImage shot = testing::decode_file(after.output_paths[0].path);
    // The source is green {10,160,90} and the frame border is {20,24,32}, so the middle pixel must
    // be mostly green and the corner pixel dark.
    const Rgba middle = shot.pixel(shot.width / 2, shot.height / 2);
    EXPECT_GT(middle.g, 120);
    EXPECT_LT(middle.r, 60);
    EXPECT_LT(shot.pixel(2, 2).g, 60);
}

// The second FLUX request gets a 401. The status quotes the code, reason and body, and the log
// ends at the failed request. The first preview stays listed in memory and its file stays on disk,
// but no output paths are recorded, and the disk keeps only what the handler saved.
TEST(AiGeneration, A401ForTheSecondFrameKeepsTheFirstAndSavesNothing) {
    AiFixture f({{"en-US", 2}});
    f.service.script(2, Reply::json(401, R"({"detail":"Unauthorized"})"));
    f.click_ai();
    f.finish();
    EXPECT_EQ(f.status(), GenerationStatus::error("[en-US] Frame generation failed for screen 2: API returned 401 "
                                                  "Unauthorized: {\"detail\":\"Unauthorized\"}"));
    EXPECT_EQ(f.tab(), OutputTab::Progress);
    EXPECT_EQ(f.lines().back(), "[en-US] Generating frame 2/2 via FLUX…");
    EXPECT_EQ(f.project().peek().generated_urls.size(), 1u);
    EXPECT_TRUE(f.project().peek().output_paths.empty());
    EXPECT_TRUE(fs::is_regular_file(f.shots() / "en-US" / "iPhone 6.7\" Display-01.png")) << "first image's files stay";
    EXPECT_TRUE(f.on_disk().output_paths.empty());
    EXPECT_TRUE(f.on_disk().generated_urls.empty()) << "only the handler's save happened";
}

TEST(AiGeneration, EachFailingStepHasItsOwnMessage) {
    struct Case {
        const char* name;
        std::function<void(AiFixture&)> arrange;
        std::string pattern;  // the whole status message
        std::size_t requests;
    };
    // requests counts every request the fake saw: one for the empty answer, two when the POST
    // succeeds and the frame GET follows, and none when the source fails or the service address
    // refuses connections.
    const std::vector<Case> cases = {
        {"no images in the answer", [](AiFixture& f) { f.service.script(1, Reply::json(200, R"({"images":[]})")); },
         R"(\[en-US\] Frame generation failed for screen 1: No images in response)", 1},
        {"an error page at the frame address", [](AiFixture& f) { f.service.frames_fail(); },
         R"(\[en-US\] Failed to decode frame 1: .+)", 2},
        {"a source that is not an image",
         [](AiFixture& f) {
             // Overwrites the first en-US source with text, so reading succeeds but decoding
             // fails.
             std::ofstream(f.project().peek().locale_sources.at("en-US")[0], std::ios::trunc) << "not a png";
         },
         R"(\[en-US\] Failed to decode image 1: .+)", 0},
        {"a source that is gone", [](AiFixture& f) { fs::remove(f.project().peek().locale_sources.at("en-US")[0]); },
         R"(\[en-US\] Failed to read image 1: .+)", 0},
        {"a service that cannot be reached", [](AiFixture& f) { f.set_service(kv::testing::refused_url("")); },
         R"(\[en-US\] Frame generation failed for screen 1: HTTP request failed: .+)", 0},
        {"a compositing job that throws",
         [](AiFixture& f) {
             // The exception leaves the compositing job and comes back as a panic status that
             // names the task, after both the POST and the frame GET.
             f.jobs().composite_ai = [](const AiCompositeJob&) -> ComposeResult { throw std::bad_alloc(); };
         },
         R"(Thread panic: task [0-9]+ panicked with message "std::bad_alloc")", 2},
    };
    // Each case gets a fresh fixture, so generation numbering and scripted replies start over.
    for (const Case& c : cases) {
        AiFixture f({{"en-US", 1}});
        c.arrange(f);
        f.click_ai();
        f.finish();
        ASSERT_TRUE(f.status().is_error()) << c.name;
        // regex_match needs the pattern to cover the whole message, so the trailing ".+" absorbs
        // the underlying error text.
        EXPECT_TRUE(std::regex_match(f.status().message, std::regex(c.pattern)))
            << c.name << ": " << f.status().message;
        EXPECT_EQ(f.service.request_count(), c.requests) << c.name;
        EXPECT_TRUE(f.project().peek().generated_urls.empty()) << c.name;
    }
}

// A locale listed twice runs twice, giving four output paths and a done message for two locales,
// but its single preview address is listed only once.
TEST(AiGeneration, APreviewAlreadyListedIsNotAddedAgain) {
    AiFixture f({{"en-US", 1}});
    f.project().update([](store::ProjectState& s) { s.locales = {"en-US", "en-US"}; });
    f.click_ai();
    f.finish();
    ASSERT_EQ(f.status().kind, Kind::Done) << f.status().message;
    EXPECT_EQ(f.project().peek().generated_urls.size(), 1u);
    EXPECT_EQ(f.project().peek().output_paths.size(), 4u);
    EXPECT_EQ(f.lines().back(), "Done! AI screenshots generated for 2 locale(s).");
}

// With export_ios off, the job gets all-false iOS flags even though the project enables one iOS
// size. Only the Android file is written, and the shots folder for the locale is never created.
TEST(AiGeneration, IosSwitchedOffWritesOnlyAndroidFilesWithoutPreviews) {
    AiFixture f({{"en-US", 1}});
    std::vector<AiCompositeJob> seen;
    f.jobs().composite_ai = [&seen](const AiCompositeJob& job) {
        seen.push_back(job);
        return composite_ai_frame(job);
    };
    f.project().update([](store::ProjectState& s) { s.export_ios = false; });
    f.click_ai();
    f.finish();
    ASSERT_EQ(f.status().kind, Kind::Done) << f.status().message;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].ios_flags, (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(seen[0].source.width, 60u) << "the decoded source goes to the job";
    EXPECT_TRUE(f.project().peek().generated_urls.empty());
    ASSERT_EQ(f.project().peek().output_paths.size(), 1u);
    EXPECT_EQ(f.project().peek().output_paths[0].label, "Android Phone");
    EXPECT_FALSE(fs::exists(f.shots() / "en-US"));
}

// The screen is left after the first step. The FLUX request already sent may finish, but nothing
// after it runs, so the log and status stay at the generating step, at most one request is made
// and nothing reaches disk.
TEST(AiGeneration, LeavingTheScreenStopsAtTheNextWait) {
    AiFixture f({{"en-US", 2}});
    f.click_ai();
    f.step();  // read and decode
    ASSERT_EQ(f.lines().back(), "[en-US] Generating frame 1/2 via FLUX…");
    f.leave_screen();
    f.finish();  // the request already handed over ends, stopped
    EXPECT_EQ(f.lines().back(), "[en-US] Generating frame 1/2 via FLUX…");
    EXPECT_EQ(f.status().kind, Kind::GeneratingAi);
    EXPECT_LE(f.service.request_count(), 1u);
    EXPECT_EQ(f.on_disk().output_paths.size(), 0u);
}

}  // namespace
}  // namespace kv::generate
