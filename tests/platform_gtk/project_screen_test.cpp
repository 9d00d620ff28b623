// The project screen in the real window, driven through the page: a project
// of two languages with two source PNGs each, a manual run, AI runs against
// the fake image service (one held in flight, one refused with 401, one that
// succeeds), going back and reopening. Each test opens its own window. Saves
// build/test-artifacts/project-*.png at two widths.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include "app_launch.hpp"
#include "generate/png_encode.hpp"
#include "page_driver.hpp"
#include "platform/gtk/desktop_window_probe.hpp"
#include "project_screen/project_view.hpp"
#include "shell/desktop_app.hpp"
#include "store/project_file.hpp"
#include "store/project_load.hpp"
#include "store/settings.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "ui/hooks.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv::testing;

// What the test's picker opens and where the AI runs go.
fs::path g_project;
std::string g_service;
// While set, a manual composition waits before it starts.
std::atomic<bool> g_hold_manual{false};

// Renders only an open button for the picker screen; the click hands the shell whatever g_project
// holds at that moment, so the path must be set before the button is pressed.
kv::ui::Node TestPicker(const kv::shell::ProjectPickerProps& props) {
    auto on_open = props.on_open;
    return kv::ui::el("div")
        .cls("picker-screen")
        .add(kv::ui::el("button").cls("btn btn-primary test-open").add("Open project").on_click([on_open] {
            on_open(g_project);
        }));
}

// Wraps the real ProjectView. It first provides a GenerationServices context that points AI runs
// at the fake service's URL. It also supplies a manual compose job that polls g_hold_manual every
// 20 ms and only then calls the real compose_manual_screenshot.
kv::ui::Node ProjectAgainstFake(const kv::shell::ProjectViewProps& props) {
    kv::generate::GenerationJobs jobs;
    jobs.compose_manual = [](const kv::generate::ManualComposeJob& job) {
        while (g_hold_manual) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return kv::generate::compose_manual_screenshot(job);
    };
    kv::ui::provide_context(kv::project_screen::GenerationServices{.image_service_url = g_service, .jobs = jobs});
    return kv::ui::component(kv::project_screen::ProjectView, props);
}

// Builds an RGBA buffer row by row, 4 bytes per pixel, and encodes it as PNG. Pixel (x, y) starts
// at byte (y·w + x)·4, so in a 300-wide image pixel (2, 1) starts at byte 1208. The size is
// computed in std::size_t before multiplying. value() throws if encoding fails, which aborts the
// test.
std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h,
                                 const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& at) {
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto c = at(x, y);
            std::copy(c.begin(), c.end(), pixels.begin() + (std::size_t{y} * w + x) * 4);
        }
    return kv::generate::encode_png(pixels, w, h, kv::generate::PngColour::Rgba).value();
}

// A phone frame: a dark bezel around a grey screen with rounded corners, on a violet ground.
std::string frame_png() {
    // The generated frame is 430 by 932 pixels.
    auto png = png_of(430, 932, [](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
        const int X = static_cast<int>(x), Y = static_cast<int>(y);
        // Tests whether a pixel lies in the half-open box [x0, x1) × [y0, y1) with corners rounded
        // to radius r. dx and dy measure how far the pixel sits past the inner corner square. For
        // the screen's corner pixel (75, 90) with r = 30, dx = dy = 30, and 1800 > 900, so that
        // corner is cut off.
        auto inside = [&](int x0, int y0, int x1, int y1, int r) {
            if (X < x0 || X >= x1 || Y < y0 || Y >= y1) return false;
            const int dx = std::max({x0 + r - X, X - (x1 - 1 - r), 0});
            const int dy = std::max({y0 + r - Y, Y - (y1 - 1 - r), 0});
            return dx * dx + dy * dy <= r * r;
        };
        // The screen lies inside the bezel, so it has to be tested first; otherwise the bezel
        // colour would cover it.
        if (inside(75, 90, 355, 842, 30)) return {128, 128, 128, 255};
        if (inside(60, 75, 370, 857, 44)) return {24, 24, 32, 255};
        // The ground is a gradient: red goes up to 90 + 931/12 = 167 and blue up to 170 + 429/8 =
        // 223, so neither channel leaves the byte range.
        return {static_cast<std::uint8_t>(90 + y / 12), 60, static_cast<std::uint8_t>(170 + x / 8), 255};
    });
    return {png.begin(), png.end()};
}

// The image service: each generation request answers with a frame on the
// same server, unless the test holds it or refuses it.
class ImageService {
public:
    // Huge: a 200 MB answer (chunked, so its size shows only while it is read);
    // HugeFrame: a frame address whose download is 200 MB.
    // HugeRefusal: a 2 MB error page, read whole and quoted in part.
    enum class Mode { Answer, Hang, Unauthorized, Huge, HugeFrame, HugeRefusal };
    // The size of every huge streamed body: 200 million bytes.
    static constexpr std::size_t HUGE_BYTES = 200'000'000;
    ImageService() {
        // Only POSTs to the generation path and GETs of frames or of /huge.png are answered here;
        // anything else returns nullopt and is left to FakeServer.
        server_.on_any([this](const RecordedRequest& r) -> std::optional<Reply> {
            if (r.method == "POST" && r.path == "/fal-ai/flux/dev") {
                // Counts every generation request, including held and refused ones. The count is
                // never reset, so it keeps rising across tests.
                ++generations_;
                switch (mode_.load()) {
                    case Mode::Hang:
                        return Reply::hang();
                    case Mode::Unauthorized:
                        return Reply::json(401, R"({"detail":"Invalid API key"})");
                    case Mode::Huge:
                        return Reply::stream(200, HUGE_BYTES, R"({"images":[{"url":")", 'a', true);
                    case Mode::HugeRefusal:
                        return Reply::stream(401, 2'000'000, "", 'x', false, "text/html");
                    case Mode::HugeFrame:
                        return Reply::json(200,
                                           nlohmann::json{{"images", {{{"url", server_.url("/huge.png")}}}}}.dump());
                    case Mode::Answer:
                        break;
                }
                // Each answer names a different frame URL by using the running count, but every
                // /frames/ path serves the same bytes.
                const std::string url = server_.url("/frames/" + std::to_string(generations_.load()) + ".png");
                return Reply::json(200, nlohmann::json{{"images", {{{"url", url}}}}}.dump());
            }
            if (r.method == "GET" && r.path.starts_with("/frames/")) return Reply::text(200, frame_, "image/png");
            if (r.method == "GET" && r.path == "/huge.png") {
                return Reply::stream(200, HUGE_BYTES, "\x89PNG", 'a', false, "image/png");
            }
            return std::nullopt;
        });
    }
    // Takes effect from the next request onward; mode_ is atomic because the server's handler
    // reads it on another thread.
    void set(Mode m) { mode_ = m; }
    // Lets go of the requests held while in Hang mode.
    void release() { server_.release_hangs(); }
    std::string base_url() const { return server_.base_url(); }
    std::size_t streamed_bytes() const { return server_.streamed_bytes(); }

private:
    // Shared between the test thread, which sets it, and the server callback, which reads it.
    std::atomic<Mode> mode_{Mode::Answer};
    std::atomic<int> generations_{0};
    // Members are built in declaration order, so frame_ exists before server_ and its handler.
    // server_ is declared last, so it is destroyed first, before the state its handler uses.
    std::string frame_ = frame_png();
    FakeServer server_;
};

class ProjectScreenWindow : public ::testing::Test {
protected:
    // One app, one fake service and one temp directory serve every test in the suite. The service
    // mode, the saved project file and the window therefore carry over from one test to the next.
    // Anything a test changes has to be restored by that test.
    static void SetUpTestSuite() {
        ::setenv("GSETTINGS_BACKEND", "memory", 0);
        // Raw pointers are used because these objects must outlive the individual tests; they are
        // freed in TearDownTestSuite.
        root_ = new TempDir;
        service_ = new ImageService;
        // Both globals must be set before launch, since the picker and the project component read
        // them whenever they run.
        g_service = service_->base_url();
        g_project = *root_ / "Sunrise Notes";
        settings_file_ = *root_ / "config" / "settings.json";
        fs::create_directories(settings_file_.parent_path());
        kv::store::Settings settings = kv::store::default_settings();
        // ManualRunEndToEnd later reads this key back out of the settings popup's password field.
        settings.fal_key = "fal-test-key";
        kv::store::save_settings_to(settings_file_, settings);

        kv::store::ProjectState state = kv::store::default_project_state();
        state.app_name = "Sunrise Notes";
        state.locales = {"en-US", "de-DE"};
        state.theme_prompt = "Misty mountain sunrise";
        state.secondary_color = "#1E293B";
        // Four source colours, one per source image; k runs from 0 to 3 across two locales of two
        // images each.
        const std::array<std::array<std::uint8_t, 3>, 4> colours{
            {{236, 72, 153}, {16, 185, 129}, {245, 158, 11}, {99, 102, 241}}};
        int k = 0;
        for (const std::string& locale : state.locales) {
            for (int i = 1; i <= 2; ++i, ++k) {
                const fs::path file = g_project / "shots" / (locale + "-" + std::to_string(i) + ".png");
                fs::create_directories(file.parent_path());
                const auto c = colours[k];
                // Each source is 300 by 650 pixels: white for the first 90 rows and the source
                // colour below that.
                auto png = png_of(300, 650, [&](std::uint32_t, std::uint32_t y) -> std::array<std::uint8_t, 4> {
                    return y < 90 ? std::array<std::uint8_t, 4>{255, 255, 255, 255}
                                  : std::array<std::uint8_t, 4>{c[0], c[1], c[2], 255};
                });
                std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
                state.locale_sources[locale].push_back(file);
                // Every source gets its own pair of texts, so each locale ends up with two entries
                // aligned with its two sources.
                state.locale_texts[locale].push_back({"Notes " + std::to_string(i), "Plan your " + locale + " day"});
            }
        }
        // The project is saved before launch, so opening it through the picker loads this state.
        kv::store::save_project_state(g_project, state);

        kv::shell::AppEnv env;
        env.picker = TestPicker;
        env.project = ProjectAgainstFake;
        // If the launch fails, ASSERT_TRUE returns from this static function and app_ stays null.
        auto app = launch_loaded(with_settings_file(env, settings_file_));
        ASSERT_TRUE(app) << app.error();
        // release() hands ownership to app_, which TearDownTestSuite deletes.
        app_ = app->release();
    }
    // The app and window go first, then the service they talk to, and last the directory holding
    // the project files.
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
        delete service_;
        delete root_;
    }

    static kv::gtk::DesktopWindow& window() { return app_->window(); }
    static kv::gtk::DesktopWindowProbe probe() { return kv::gtk::DesktopWindowProbe(window()); }
    static std::string eval(const std::string& script) { return eval_text(window(), script); }
    // Returns the last value the script gave, so when it times out the failure message shows the
    // actual value next to the expected one.
    static std::string until(const std::string& script, const std::string& expected,
                             std::chrono::milliseconds timeout = 30s) {
        return eval_until(window(), script, expected, timeout);
    }
    // Returns a script rather than a number; callers pass it to eval or until.
    static std::string count(const std::string& selector) { return count_js(selector); }
    static void click(const std::string& selector) { EXPECT_TRUE(click_first(window(), selector)) << selector; }
    // The texts of every element matching selector.
    static std::vector<std::string> texts(const std::string& selector) {
        return eval_strings(window(),
                            "[...document.querySelectorAll(" + js_string(selector) + ")].map(e => e.textContent)");
    }
    static void open_project() { open_test_project(window(), 30s); }
    static void select_tab(int i) { select_output_tab(window(), i, 30s); }
    // Every preview decoded by the page, none broken.
    static std::string previews_loaded(std::size_t n) {
        // Requires exactly n preview images, and each one both complete and decoded with a
        // non-zero width.
        return until("(() => { const imgs = [...document.querySelectorAll('.preview-img')]; return imgs.length === " +
                         std::to_string(n) + " && imgs.every(i => i.complete && i.naturalWidth > 0); })()",
                     "true");
    }

    // At each size: nothing wider than the page, then a screenshot to look
    // at. From 1020 px on the work stands beside the cards and the page is
    // shown from its top; narrower, scrolled so that `top` (when given)
    // starts the view. With `running`, the output panel must stay in view
    // beside the cards however the page is scrolled.
    static void screenshots(const std::string& name, const std::string& top = {}, bool running = false) {
        // The artifacts go under the build directory given by the KV_BINARY_DIR definition.
        const auto dir = fs::path(KV_BINARY_DIR) / "test-artifacts";
        fs::create_directories(dir);
        for (const auto [width, height] : SCREENSHOT_SIZES) {
            ASSERT_TRUE(resize_page_and_wait(window(), width, height, 30s)) << width;
            EXPECT_EQ(eval(LAYOUT_FITS_WIDTH_JS), "true") << name << " at " << width;
            if (width >= 1020) {
                if (running) EXPECT_EQ(where_output_panel_leaves_view(window()), "") << name << " at " << width;
                eval("document.scrollingElement.scrollTop = 0");
            } else if (!top.empty()) {
                eval("document.querySelector('" + top + "').scrollIntoView({block: 'start'})");
            }
            settle_for_screenshot(window());
            EXPECT_EQ(eval("document.documentElement.scrollWidth <= innerWidth"), "true")
                << name << " at " << width << " pushes the page sideways";
            EXPECT_EQ(eval(OVERFLOWING_ELEMENTS_JS), "\"\"") << name << " at " << width;
            // The layout checks above still run at every size; only the saved image is skipped
            // when the screen does not show the page.
            if (!screen_shows_page(window(), {width, height})) continue;
            const auto drawn =
                save_drawn_screenshot(window(), dir / ("project-" + name + "-" + std::to_string(width) + ".png"));
            ASSERT_TRUE(drawn) << drawn.error();
        }
        // Ends at 1020 by 860, the size the following steps expect; the until call waits until the
        // page itself reports the new width.
        probe().resize_page(1020, 860);
        until("innerWidth", "1020");
    }

    static inline kv::shell::DesktopApp* app_ = nullptr;
    static inline TempDir* root_ = nullptr;
    static inline ImageService* service_ = nullptr;
    static inline fs::path settings_file_;
};

TEST_F(ProjectScreenWindow, ManualRunEndToEnd) {
    open_project();
    EXPECT_EQ(eval("document.querySelector('.app-container h1').textContent"), "\"Sunrise Notes\"");
    // Before the popup opens, the body has no overflow style; the test checks again after closing
    // it that the empty value comes back.
    EXPECT_EQ(eval("document.body.style.overflow"), "\"\"");
    screenshots("idle");

    // The popup keeps the page from scrolling behind it.
    click(".header-row > .btn-icon");
    EXPECT_EQ(until(count(".settings-popup"), "1"), "1");
    EXPECT_EQ(until("document.body.style.overflow", "\"hidden\""), "\"hidden\"");
    EXPECT_EQ(eval("document.querySelector('.settings-popup input[type=password]').value"), "\"fal-test-key\"")
        << "the real popup, over the settings App loaded";
    EXPECT_EQ(eval("document.querySelector('.settings-path').textContent"),
              js_string("Config: " + settings_file_.string()));
    screenshots("settings");
    click(".settings-backdrop");
    EXPECT_EQ(until("document.body.style.overflow", "\"\""), "\"\"");
    EXPECT_EQ(eval(count(".settings-popup")), "0");

    // Started from the top of a narrow page, the run comes into view.
    g_hold_manual = true;
    // The hold is set before the click, so the running state lasts long enough to be checked and
    // captured. At 720 px the output panel sits below the cards instead of beside them.
    ASSERT_TRUE(resize_page_and_wait(window(), 720, 860, 30s));
    eval("document.scrollingElement.scrollTop = 0");
    // The panel must start out of view; otherwise the check after the click would not prove that
    // the page scrolled.
    EXPECT_EQ(eval(inside_viewport_js(".output-panel")), "false");
    click(".btn-manual");
    EXPECT_EQ(until(count(".btn-manual .spinner.spinner-dark"), "1"), "1");
    EXPECT_EQ(until(inside_viewport_js(".output-panel"), "true"), "true") << "scrolled into view";
    screenshots("manual-running", ".generate-row", true);
    EXPECT_EQ(
        eval("document.querySelector('.btn-manual').disabled && document.querySelector('.btn-generate').disabled"),
        "true");
    EXPECT_EQ(eval("document.querySelector('.btn-manual').textContent"), "\" Generating…\"");
    EXPECT_EQ(eval("document.querySelector('.btn-primary').textContent"), "\"✦ Generate AI Screenshots\"");
    // Releasing the hold lets the waiting composition carry on to the end.
    g_hold_manual = false;

    // The wait is long because four sources are composed into all their outputs before the run
    // finishes.
    ASSERT_EQ(until("document.querySelector('.output-tabs > button:nth-child(2)').classList.contains('active')", "true",
                    120s),
              "true")
        << "the run ends on Generated Images";
    EXPECT_EQ(eval("document.querySelector('.btn-manual').disabled"), "false");
    EXPECT_EQ(previews_loaded(4), "true");
    EXPECT_EQ(texts(".preview-label"), (std::vector<std::string>{"Screen 1", "Screen 2", "Screen 3", "Screen 4"}));
    screenshots("manual-done", ".generate-row");

    select_tab(0);
    screenshots("manual-done-progress", ".generate-row");
    const auto lines = texts(".log-scroll .log-line");
    // 31 lines: 15 for each of the two locales plus the final Done line, which fits de-DE starting
    // at index 15 and Done at index 30.
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_EQ(lines[0], "─── Generating locale: en-US (2 image(s)) ───");
    EXPECT_EQ(lines[1], "[en-US] Processing image 1/2…");
    EXPECT_EQ(lines[2], "Saved: iOS iPhone 6.9\" Display [en-US] #1");
    EXPECT_EQ(lines[7], "Saved: Screen 1 → Android Feature");
    EXPECT_EQ(lines[15], "─── Generating locale: de-DE (2 image(s)) ───");
    EXPECT_EQ(lines[30], "Done! Manual screenshots generated for 2 locale(s).");
    // The box follows its newest line: on a narrow page, where the log
    // overflows its box (beside the cards it has room for all of it).
    ASSERT_TRUE(resize_page_and_wait(window(), 720, 860, 30s));
    // Leaving the Progress tab and coming back shows the log again at the narrow width before its
    // scroll position is checked.
    select_tab(1);
    select_tab(0);
    // The log must really overflow and be scrolled to its bottom, within 1 px to allow for
    // rounding.
    EXPECT_EQ(until("(() => { const b = document.querySelector('.log-scroll'); return b.scrollHeight > b.clientHeight "
                    "&& b.scrollTop + b.clientHeight >= b.scrollHeight - 1; })()",
                    "true"),
              "true");
    ASSERT_TRUE(resize_page_and_wait(window(), 1020, 860, 30s));

    select_tab(2);
    screenshots("manual-done-saved", ".generate-row");
    const auto labels = texts(".output-row .output-label");
    const auto paths = texts(".output-row .output-path");
    // 24 outputs, which is six for each of the four sources.
    ASSERT_EQ(labels.size(), 24u);
    const auto saved = kv::store::load_project_state(g_project);
    ASSERT_EQ(saved.output_paths.size(), 24u);
    // The rows on the page must follow the same order as output_paths in the saved state, and
    // every listed file must exist on disk.
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(labels[i], saved.output_paths[i].label);
        EXPECT_EQ(paths[i], saved.output_paths[i].path.string());
        EXPECT_TRUE(fs::is_regular_file(saved.output_paths[i].path)) << paths[i];
    }
    EXPECT_EQ(saved.output_paths[23].path, g_project / "output" / "de-DE" / "screen_2_android_feature.png");
    // One generated image URL for each source.
    EXPECT_EQ(saved.generated_urls.size(), 4u);

    // Back to the picker and in again: the saved outputs are there.
    click(".btn-back");
    // The picker is showing again and the project container is gone.
    ASSERT_EQ(until(count(".test-open"), "1"), "1");
    EXPECT_EQ(eval(count(".app-container")), "0");
    open_project();
    EXPECT_EQ(eval("document.querySelector('.output-tabs > button:nth-child(1)').textContent"), "\"Progress\"");
    // Each tab label has its count appended directly, with no space, so the texts read Generated
    // Images4 and Saved Screenshots24.
    EXPECT_EQ(eval("document.querySelector('.output-tabs > button:nth-child(2)').textContent"),
              "\"Generated Images4\"");
    EXPECT_EQ(eval("document.querySelector('.output-tabs > button:nth-child(3)').textContent"),
              "\"Saved Screenshots24\"");
    select_tab(1);
    EXPECT_EQ(previews_loaded(4), "true");
}

TEST_F(ProjectScreenWindow, AiRunsHeldRefusedAndDone) {
    open_project();
    // Hang is set before the click, so the first generation request is held and the run stays in
    // progress.
    service_->set(ImageService::Mode::Hang);
    click(".btn-primary");
    EXPECT_EQ(until(count(".btn-primary .spinner"), "1"), "1");
    EXPECT_EQ(eval("document.querySelector('.btn-primary').disabled && document.querySelector('.btn-manual').disabled"),
              "true");
    EXPECT_EQ(eval("document.querySelector('.btn-primary').textContent"), "\" Generating AI…\"");
    // Waits until the newest log line shows the first frame request under way.
    EXPECT_EQ(until("[...document.querySelectorAll('.log-line')].pop().textContent",
                    "\"[en-US] Generating frame 1/2 via FLUX…\""),
              "\"[en-US] Generating frame 1/2 via FLUX…\"");
    screenshots("ai-running", ".generate-row", true);
    // The failure comes into view on a narrow page scrolled to its top.
    ASSERT_TRUE(resize_page_and_wait(window(), 720, 860, 30s));
    eval("document.scrollingElement.scrollTop = 0");
    // The mode is changed before the held request is let go, so requests that follow are refused
    // with 401.
    service_->set(ImageService::Mode::Unauthorized);
    service_->release();
    EXPECT_EQ(until(count(".error-card"), "1"), "1");
    EXPECT_EQ(until(inside_viewport_js(".error-card"), "true"), "true") << "scrolled into view";
    // This resize is not checked, unlike the others.
    resize_page_and_wait(window(), 1020, 860, 30s);
    click(".btn-dismiss");
    EXPECT_EQ(until(count(".error-card"), "0"), "0");

    // A second run against the refusing service must fail. The test checks the whole error text,
    // including the quoted JSON body, and that the button is enabled again.
    click(".btn-primary");
    EXPECT_EQ(until(count(".error-card"), "1"), "1");
    EXPECT_EQ(eval("document.querySelector('.error-card p').textContent"),
              js_string("⚠ [en-US] Frame generation failed for screen 1: API returned 401 Unauthorized: "
                        "{\"detail\":\"Invalid API key\"}"));
    EXPECT_EQ(eval("document.querySelector('.btn-primary').disabled"), "false");
    screenshots("error", ".generate-row");
    click(".btn-dismiss");
    EXPECT_EQ(until(count(".error-card"), "0"), "0");

    // With Answer mode the run goes through, and each frame is fetched back from the same server.
    service_->set(ImageService::Mode::Answer);
    click(".btn-primary");
    ASSERT_EQ(until("document.querySelector('.output-tabs > button:nth-child(2)').classList.contains('active')", "true",
                    120s),
              "true");
    EXPECT_EQ(previews_loaded(4), "true");
    screenshots("ai-done", ".generate-row");
    const auto saved = kv::store::load_project_state(g_project);
    ASSERT_EQ(saved.output_paths.size(), 24u);
    for (const auto& e : saved.output_paths) EXPECT_TRUE(fs::is_regular_file(e.path)) << e.path;
    // The prompt appears once in the theme history even after three AI runs.
    EXPECT_EQ(saved.theme_history, (std::vector<std::string>{"Misty mountain sunrise"}));
}

// 200 MB from the service ends the run with a short status; the window keeps
// answering the page throughout and after.
TEST_F(ProjectScreenWindow, HugeAnswersEndInAShortStatus) {
    open_project();
    struct Case {
        ImageService::Mode mode;
        std::string status;
    };
    // The first two cases hit reading limits of 4 MiB for the generation answer and 32 MiB for the
    // frame download. The third quotes 300 bytes of a 2,000,000-byte page and counts the rest:
    // 2,000,000 − 300 = 1,999,700.
    const Case cases[] = {
        {ImageService::Mode::Huge,
         "⚠ [en-US] Frame generation failed for screen 1: Failed to parse response: the answer is larger than 4 MiB, "
         "the most this request reads"},
        {ImageService::Mode::HugeFrame,
         "⚠ [en-US] Download failed for frame 1: Read bytes failed: the answer is larger than 32 MiB, the most this "
         "request reads"},
        {ImageService::Mode::HugeRefusal,
         "⚠ [en-US] Frame generation failed for screen 1: API returned 401 "
         "Unauthorized: " +
             std::string(300, 'x') + "… (1999700 more bytes)"},
    };
    for (const auto& c : cases) {
        service_->set(c.mode);
        click(".btn-primary");
        // The page is asked while the run goes on and answers each time.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(eval("document.querySelectorAll('.output-tabs > button').length"), "5");
        ASSERT_EQ(until(count(".error-card"), "1"), "1");
        EXPECT_EQ(eval("document.querySelector('.error-card p').textContent"), js_string(c.status));
        EXPECT_EQ(eval("document.querySelector('.btn-primary').disabled"), "false");
        if (c.mode == ImageService::Mode::HugeRefusal) screenshots("huge-refusal", ".generate-row");
        // Visiting the third tab and going back to Progress checks that the tabs still respond
        // after a failed run.
        select_tab(2);
        select_tab(0);
        click(".btn-dismiss");
        EXPECT_EQ(until(count(".error-card"), "0"), "0");
    }
    // Two cases offer 200 MB each, yet fewer than 100 MB in total left the server.
    EXPECT_LT(service_->streamed_bytes(), 100'000'000u) << "the rest of the answers was never read";
    // Back to Answer, since the service is shared with the other tests in the suite.
    service_->set(ImageService::Mode::Answer);
}

}  // namespace
