/*
 * Drives the whole project screen as App would show it. Shell mounts ProjectView while an
 * open-folder signal holds a path. Screen builds that shell in a UiHarness under settings,
 * settings-file, observer and generation-services contexts. Both compose jobs are replaced by
 * fake_entries, so manual runs write no images, while AI runs talk to a FakeServer. Jobs queue
 * instead of running, so a test steps through them or drains them with finish(). The observer
 * copies out the mounted screen's signals, so tests can set statuses and logs directly.
 */
#include "project_screen/project_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "generate/png_encode.hpp"
#include "platform/local_image_address.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/page_effects.hpp"
#include "project_screen/screen_state.hpp"
#include "shell/screen_props.hpp"
#include "store/project_file.hpp"
#include "store/project_load.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::project_screen {
namespace {

namespace fs = std::filesystem;
using kv::testing::FakeServer;
using kv::testing::Reply;
using ui_test::UiHarness;
using ui_test::with_context;

// A composition that writes nothing and answers like the real one.
generate::ComposeResult fake_entries(std::string_view locale, std::size_t index, const fs::path& shots) {
    // One entry per call, labelled with the locale and index and placed under shots/locale; locale
    // en-US with index 1 gives ".../en-US/iPhone 6.7\" Display-01.png".
    generate::ComposeOutput out;
    out.entries = {{"iOS iPhone 6.7\" Display [" + std::string(locale) + "] #" + std::to_string(index),
                    shots / locale / ("iPhone 6.7\" Display-0" + std::to_string(index) + ".png")}};
    // The preview is built from these entries with preview_of.
    out.preview = generate::preview_of(out.entries);
    return out;
}

struct ShellProps {
    ui::Signal<std::optional<fs::path>> open;
    bool operator==(const ShellProps&) const = default;
};

// Shows the screen while a folder is open, as App does; its back button
// closes the folder.
ui::Node Shell(const ShellProps& p) {
    // use_hook keeps one callback across renders; it captures the open signal by value, so
    // clicking back sets that same signal to nullopt and the screen unmounts.
    auto& back = ui::use_hook([open = p.open] { return ui::Callback<>([open] { open.set(std::nullopt); }); });
    const auto& folder = p.open.read();
    // With no folder open nothing is rendered, which is how close() and the back button remove the
    // screen.
    return folder ? ui::component(ProjectView, shell::ProjectViewProps{*folder, back}) : ui::none();
}

class Screen {
public:
    // A given state is saved into the folder before mounting, so the screen loads it. An empty
    // folder argument means a new "My App" folder inside a temp dir; any other folder is used as
    // given, without creating it.
    explicit Screen(std::optional<store::ProjectState> state = std::nullopt, const fs::path& folder = {},
                    std::string service_url = "http://127.0.0.1:9") {
        services_.image_service_url = std::move(service_url);
        dir_ = folder.empty() ? tmp_.path() / "My App" : folder;
        if (folder.empty()) fs::create_directories(dir_);
        if (state) store::save_project_state(dir_, *state);
        // Both jobs answer with fake entries built from the job's locale, index and screenshots
        // folder, so no source image is decoded for composition.
        services_.jobs.compose_manual = [](const generate::ManualComposeJob& j) {
            return fake_entries(j.locale, j.index, j.screenshots_dir);
        };
        services_.jobs.composite_ai = [](const generate::AiCompositeJob& j) {
            return fake_entries(j.locale, j.index, j.screenshots_dir);
        };
        // Set before the harness is built, so the first render already shows the screen.
        open_.set(dir_);
        // The popup saves through the file App would give it, never the user's own.
        const shell::SettingsFile file{
            .save = [saves = saved_settings_](const store::Settings& st) { saves->push_back(st); },
            .path = [] { return fs::path("/config/korvalinth/settings.json"); }};
        // Each report overwrites the shared signals_, so after a reopen signals() holds the new
        // screen's signals.
        const ScreenObserver observer{[seen = signals_](const ScreenSignals& sig) { *seen = sig; }};
        // Settings is the outermost context, then the settings file, the observer and the
        // services, with Shell innermost.
        h_ = std::make_unique<UiHarness>(with_context(
            settings_,
            with_context(file,
                         with_context(observer, with_context(services_, ui::component(Shell, ShellProps{open_}))))));
        // From here on, queued jobs wait until a test runs them, so a test can inspect the busy
        // state between steps.
        h_->services().auto_run_jobs = false;
    }

    UiHarness& h() { return *h_; }
    const fs::path& dir() const { return dir_; }
    SettingsSignal& settings() { return settings_; }
    const std::vector<store::Settings>& saved_settings() const { return *saved_settings_; }
    // The signals of the screen mounted last.
    const ScreenSignals& signals() const { return *signals_; }
    // run_until_idle lets the unmount and its effects finish before the test reads the page.
    void close() {
        open_.set(std::nullopt);
        h_->run_until_idle();
    }
    // Closing first unmounts the old screen, so the new one starts from the saved file with fresh
    // signals.
    void reopen() {
        close();
        open_.set(dir_);
        h_->run_until_idle();
    }
    // Loops until the queue is empty, so jobs that earlier jobs enqueue also run.
    void finish() {
        while (!h_->services().jobs.empty()) h_->run_jobs();
    }
    bool disabled(std::string_view cls) { return h_->page().attr(h_->find(cls), "disabled").has_value(); }
    std::string html(std::string_view cls) { return h_->page().html(h_->find(cls)); }
    // The class of each element child, in page order, or an empty string for a child without one.
    std::vector<std::string> child_classes(std::string_view cls) {
        std::vector<std::string> out;
        for (auto id : h_->page().element_children(h_->find(cls)))
            out.push_back(h_->page().attr(id, "class").value_or(""));
        return out;
    }
    ui::NodeId tab(std::size_t i) { return h_->page().element_children(h_->find("output-tabs")).at(i); }

private:
    kv::testing::TempDir tmp_;
    fs::path dir_;
    SettingsSignal settings_{store::Settings{}};
    // Shared with the save callback given to the popup, so saves are recorded here and no settings
    // file is written.
    std::shared_ptr<std::vector<store::Settings>> saved_settings_ = std::make_shared<std::vector<store::Settings>>();
    std::shared_ptr<ScreenSignals> signals_ = std::make_shared<ScreenSignals>();
    GenerationServices services_;
    ui::Signal<std::optional<fs::path>> open_{std::nullopt};
    // Declared last, so it is destroyed first, before the signals, services and temp folder it
    // uses.
    std::unique_ptr<UiHarness> h_;
};

// Replaces the default locales with the listed ones, in order, and gives each n sources named
// /src/<locale><i>.png. With n = 0 the locale gets no entry in locale_sources:
// {{"en-US",0},{"ja",1}} gives en-US nothing and ja "/src/ja1.png". The files are never created,
// which the fake jobs allow.
store::ProjectState with_sources(const std::vector<std::pair<std::string, int>>& images) {
    store::ProjectState s = store::default_project_state();
    s.locales.clear();
    for (const auto& [locale, n] : images) {
        s.locales.push_back(locale);
        for (int i = 1; i <= n; ++i)
            s.locale_sources[locale].emplace_back("/src/" + locale + std::to_string(i) + ".png");
    }
    return s;
}

TEST(ProjectView, AFreshFolderShowsTheWholeFrameInOrder) {
    Screen s;
    // Header row, five cards and the generate row, then the output panel; a fresh folder shows no
    // error card and no popup among them.
    EXPECT_EQ(s.child_classes("app-container"),
              (std::vector<std::string>{"header-row", "card", "card", "card export-settings-card",
                                        "card card-screenshots", "card", "generate-row", "card output-panel"}));
    std::vector<std::string> headings;
    for (auto id : s.h().page().find_by_tag("h2")) headings.push_back(s.h().text(id));
    // Only four h2 headings are found; the screenshots card adds none to this list.
    EXPECT_EQ(headings, (std::vector<std::string>{"1. Build Config", "2. App Logo (optional)", "3. Export Settings",
                                                  "5. AI Theme"}));
    EXPECT_EQ(s.html("generate-row"),
              "<div class=\"generate-row\"><button class=\"btn btn-primary btn-generate\">✦ Generate AI "
              "Screenshots</button><button class=\"btn btn-generate btn-manual\">⬛ Generate Manual "
              "Screenshots</button></div>");
    EXPECT_FALSE(s.h().exists("error-card"));
    EXPECT_FALSE(s.h().exists("settings-popup"));
    EXPECT_EQ(*s.h().page().attr(s.tab(0), "class"), "output-tab active");
    EXPECT_FALSE(s.h().exists("tab-badge"));
    EXPECT_EQ(s.h().text(s.h().find("output-empty")), PROGRESS_EMPTY);
    EXPECT_FALSE(fs::exists(s.dir() / "korvalinth.json")) << "opening writes nothing";
}

TEST(ProjectView, TheHooksStartFromTheLoadedProjectAndTheSettingsContext) {
    Screen fresh;
    EXPECT_EQ(fresh.signals().active_locale.peek(), "en-US") << "a folder without a project file";
    EXPECT_EQ(fresh.signals().project.peek().locales, (std::vector<std::string>{"en-US"}));

    store::ProjectState state = store::default_project_state();
    state.locales = {"en-US", "ja"};
    state.app_name = "Sunrise";
    state.generated_urls = {"/localimg/a.png"};
    Screen s(state);
    const ScreenSignals sig = s.signals();  // a copy: reopening replaces what signals() holds
    EXPECT_EQ(sig.settings, s.settings()) << "the context's signal itself, not a copy";
    EXPECT_EQ(sig.project_dir, s.dir());
    EXPECT_EQ(sig.project.peek().app_name, "Sunrise");
    EXPECT_EQ(sig.project.peek().generated_urls, state.generated_urls);
    EXPECT_EQ(sig.gen_status.peek(), generate::GenerationStatus::idle());
    EXPECT_TRUE(sig.progress_log.peek().items().empty());
    EXPECT_FALSE(sig.show_settings.peek());
    EXPECT_EQ(sig.output_tab.peek(), OutputTab::Progress);
    EXPECT_EQ(sig.active_locale.peek(), "en-US");
    EXPECT_FALSE(sig.lang_picker_open.peek());
    EXPECT_EQ(sig.asc_status.peek(), PublishStatus::idle());
    EXPECT_EQ(sig.gplay_status.peek(), PublishStatus::idle());
    EXPECT_EQ(sig.build_status.peek(), BuildStatus::idle());
    EXPECT_TRUE(sig.asc_log.peek().items().empty());
    EXPECT_TRUE(sig.gplay_log.peek().items().empty());
    EXPECT_TRUE(sig.build_log.peek().items().empty());

    // The upload logs and statuses are not read while their tab is hidden;
    // every log still scrolls its box, and the started upload is brought
    // into view.
    auto batches = s.h().page().batches().size();
    auto scripts = s.h().scripts().size();
    // Returns the scripts emitted since the mark in scripts, which is moved forward before each
    // step.
    const auto new_scripts = [&] {
        return std::vector<std::string>(s.h().scripts().begin() + static_cast<std::ptrdiff_t>(scripts),
                                        s.h().scripts().end());
    };
    sig.asc_log.write()->append("Signing in");
    sig.gplay_log.write()->append("Token");
    sig.asc_status.set(PublishStatus::uploading());
    s.h().run_until_idle();
    // Hidden upload logs and statuses cause no page edit at all.
    EXPECT_EQ(s.h().page().batches().size(), batches) << "nothing on the page changed";
    // Both appends land in one idle pass, so they produce a single autoscroll, and the upload
    // start adds one panel reveal.
    EXPECT_EQ(new_scripts(),
              (std::vector<std::string>{std::string(LOG_AUTOSCROLL_SCRIPT), reveal_script(RevealTarget::OutputPanel)}))
        << "one autoscroll for both appends";

    // What every render reads: the progress badge and the Build spinner.
    scripts = s.h().scripts().size();
    sig.progress_log.write()->append("line");
    sig.build_status.set(BuildStatus::running("build_apk.sh"));
    s.h().run_until_idle();
    // The log's count follows the label in the tab's text, so one appended line reads "Progress1".
    EXPECT_EQ(s.h().text(s.tab(0)), "Progress1");
    EXPECT_TRUE(s.h().exists("spinner"));
    EXPECT_EQ(new_scripts(),
              (std::vector<std::string>{std::string(LOG_AUTOSCROLL_SCRIPT), reveal_script(RevealTarget::OutputPanel)}));

    // Reopening starts again from the file.
    s.reopen();
    EXPECT_TRUE(s.signals().progress_log.peek().items().empty());
    EXPECT_EQ(s.signals().build_status.peek(), BuildStatus::idle());
    // Signals compare as the same handle, so a new screen's project signal differs from the saved
    // copy.
    EXPECT_NE(s.signals().project, sig.project) << "a new screen, new signals";
}

TEST(ProjectView, TheHeaderNamesTheFolderAndItsScreenshotsFolder) {
    Screen s;
    const auto back = s.h().find("btn-back");
    EXPECT_EQ(*s.h().page().attr(back, "class"), "btn btn-icon btn-back");
    EXPECT_EQ(*s.h().page().attr(back, "title"), "Back to project picker");
    EXPECT_EQ(s.h().text(back), "‹");
    // The heading is the folder's last component; the subtitle is the folder plus
    // fastlane/screenshots/ios.
    EXPECT_EQ(s.h().text(s.h().page().find_by_tag("h1").at(0)), "My App");
    EXPECT_EQ(s.h().text(s.h().find("subtitle")), (s.dir() / "fastlane" / "screenshots" / "ios").string());
    const auto svg = s.h().page().find_by_tag("svg").at(0);
    // The gear button is the svg's parent node.
    const auto* gear = s.h().page().node(s.h().page().node(svg)->parent);
    EXPECT_EQ(*s.h().page().attr(gear->id, "class"), "btn btn-icon");
    EXPECT_EQ(*s.h().page().attr(gear->id, "title"), "Settings");
    EXPECT_EQ(s.h().page().node(svg)->ns, ui::SVG_NAMESPACE);
    for (auto [name, value] :
         {std::pair{"width", "20"}, {"height", "20"}, {"viewBox", "0 0 20 20"}, {"fill", "currentColor"}}) {
        EXPECT_EQ(s.h().page().attr(svg, name), value) << name;
    }
    const auto paths = s.h().page().element_children(svg);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(s.h().page().node(paths[0])->tag, "path");

    Screen root(std::nullopt, "/");
    // "/" has no last component, so the heading is empty while the subtitle still appends the
    // fixed subpath.
    EXPECT_EQ(root.h().text(root.h().page().find_by_tag("h1").at(0)), "") << "a path without a last component";
    EXPECT_EQ(root.h().text(root.h().find("subtitle")), "/fastlane/screenshots/ios");
}

TEST(ProjectView, BothEffectsRunAfterTheFirstRenderAndFollowTheirSignals) {
    Screen s;
    const std::vector<std::string> first(s.h().scripts().begin(), s.h().scripts().end());
    ASSERT_EQ(first.size(), 2u);
    // The first render runs both effects: the body overflow reset and the log autoscroll.
    EXPECT_EQ(first[0], "document.body.style.overflow = '';");
    std::vector<std::string> lines;
    std::istringstream in(first[1]);
    // Leading spaces are stripped and blank lines skipped, so only the statements are compared,
    // not their indentation.
    for (std::string line; std::getline(in, line);) {
        const auto b = line.find_first_not_of(' ');
        if (b != std::string::npos) lines.push_back(line.substr(b));
    }
    EXPECT_TRUE(first[1].starts_with("\n")) << "the stored text begins with a line break";
    EXPECT_EQ(lines,
              (std::vector<std::string>{"setTimeout(() => {", "let els = document.querySelectorAll('.log-scroll');",
                                        "for (let el of els) {", "el.scrollTop = el.scrollHeight;", "}", "}, 50);"}));

    const auto gear = s.h().page().node(s.h().page().find_by_tag("svg").at(0))->parent;
    s.h().click(gear);
    EXPECT_TRUE(s.h().exists("settings-popup"));
    EXPECT_EQ(s.h().scripts().back(), "document.body.style.overflow = 'hidden';");
    // Three scripts: the two from the first render plus the overflow one, since opening the popup
    // changes no log.
    EXPECT_EQ(s.h().scripts().size(), 3u) << "no autoscroll without a log change";
    // The gear, the backdrop and the ✕ button each close the popup, and each restores the body
    // overflow.
    s.h().click(gear);
    EXPECT_FALSE(s.h().exists("settings-popup"));
    EXPECT_EQ(s.h().scripts().back(), "document.body.style.overflow = '';");
    s.h().click(gear);
    s.h().click(s.h().find("settings-backdrop"));
    EXPECT_FALSE(s.h().exists("settings-popup"));
    EXPECT_EQ(s.h().scripts().back(), "document.body.style.overflow = '';");
    s.h().click(gear);
    s.h().click(s.h().find_text("✕"));
    EXPECT_FALSE(s.h().exists("settings-popup"));
    EXPECT_EQ(s.h().scripts().back(), "document.body.style.overflow = '';");
}

TEST(ProjectView, TheGearOpensTheSettingsPopupWhoseKeyTheNextAiRunSends) {
    FakeServer server;
    // Every frame request is answered with 401, so the run fails at its first request.
    server.on("POST", "/fal-ai/flux/dev", Reply::json(401, "{\"detail\":\"Invalid API key\"}"));
    kv::testing::TempDir sources;
    store::ProjectState state = store::default_project_state();
    state.theme_prompt = "Forest";
    state.locale_sources["en-US"] = {sources / "a.png"};
    {
        // A real 4×4 PNG, so reading the source succeeds and the run reaches the server.
        const std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
        auto png = generate::encode_png(pixels, 4, 4, generate::PngColour::Rgba).value();
        std::ofstream(sources / "a.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    }
    Screen s(state, {}, server.base_url());
    const auto gear = s.h().page().node(s.h().page().find_by_tag("svg").at(0))->parent;
    s.h().click(gear);
    // The backdrop and popup are inserted right after the header row.
    EXPECT_EQ(s.child_classes("app-container")[1], "settings-backdrop") << "right below the header";
    EXPECT_EQ(s.child_classes("app-container")[2], "settings-popup settings-popup-wide");
    EXPECT_EQ(s.h().text(s.h().find("settings-path")), "Config: /config/korvalinth/settings.json");
    const auto key_field = s.h().page().find_by_tag("input").at(0);
    ASSERT_EQ(s.h().page().attr(key_field, "type"), "password");
    s.h().input(key_field, "typed-key");
    // Each input event saves once, through the test's file rather than the user's.
    ASSERT_EQ(s.saved_settings().size(), 1u);
    EXPECT_EQ(s.saved_settings().back().fal_key, "typed-key");
    s.h().click(s.h().find("settings-backdrop"));
    EXPECT_FALSE(s.h().exists("settings-popup"));

    s.h().click(s.h().find("btn-primary"));
    s.finish();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The key typed into the popup is what the request sends, prefixed with "Key ".
    EXPECT_EQ(requests[0].header("Authorization"), "Key typed-key");
    // The card's text is the message followed by the Dismiss button's label.
    EXPECT_EQ(s.h().text(s.h().find("error-card")),
              "⚠ [en-US] Frame generation failed for screen 1: API returned 401 Unauthorized: "
              "{\"detail\":\"Invalid API key\"}Dismiss");
}

TEST(ProjectView, AManualRunThroughTheButtonsShowsItsStatesAndOutputs) {
    Screen s(with_sources({{"en-US", 2}, {"fr-FR", 1}}));
    // The Saved Screenshots tab is selected first, so the check below shows that the run switches
    // back to Progress.
    s.h().click(s.tab(2));
    const auto scripts_before = s.h().scripts().size();
    s.h().click(s.h().find("btn-manual"));
    EXPECT_TRUE(s.disabled("btn-manual"));
    EXPECT_TRUE(s.disabled("btn-primary"));
    EXPECT_EQ(s.html("btn-manual"),
              "<button class=\"btn btn-generate btn-manual\" disabled=\"\"><span class=\"spinner spinner-dark\"></span>"
              " Generating…</button>");
    EXPECT_EQ(s.h().text(s.h().find("btn-primary")), "✦ Generate AI Screenshots") << "label kept, disabled";
    // Only the running kind's button holds a spinner; the AI button keeps its label but is
    // disabled.
    EXPECT_EQ(s.h().all("spinner").size(), 1u) << "only on the running kind's button";
    EXPECT_EQ(*s.h().page().attr(s.tab(0), "class"), "output-tab active") << "the run selects Progress";
    EXPECT_EQ(s.h().text(s.tab(0)), "Progress2");
    const std::vector<std::string> started(s.h().scripts().begin() + static_cast<std::ptrdiff_t>(scripts_before),
                                           s.h().scripts().end());
    EXPECT_EQ(std::count(started.begin(), started.end(), LOG_AUTOSCROLL_SCRIPT), 1)
        << "log changes scroll the log boxes";
    EXPECT_EQ(std::count(started.begin(), started.end(), reveal_script(RevealTarget::OutputPanel)), 1)
        << "the run is brought into view";
    // A tab change shows another log box: it is scrolled to its end as well.
    const auto before_tab = s.h().scripts().size();
    s.h().click(s.tab(3));
    EXPECT_EQ(s.h().scripts().size(), before_tab + 1);
    EXPECT_EQ(s.h().scripts().back(), LOG_AUTOSCROLL_SCRIPT);
    s.h().click(s.tab(0));

    // After the jobs finish, Generated Images becomes the active tab.
    s.finish();
    EXPECT_FALSE(s.disabled("btn-manual"));
    EXPECT_FALSE(s.disabled("btn-primary"));
    EXPECT_EQ(s.h().text(s.h().find("btn-manual")), "⬛ Generate Manual Screenshots");
    EXPECT_EQ(*s.h().page().attr(s.tab(1), "class"), "output-tab active");
    // Three outputs: two en-US sources plus one fr-FR source.
    EXPECT_EQ(s.h().text(s.tab(1)), "Generated Images3");
    EXPECT_EQ(s.h().text(s.tab(2)), "Saved Screenshots3");
    const auto imgs = s.h().all("preview-img");
    ASSERT_EQ(imgs.size(), 3u);
    const std::string first = *s.h().page().attr(imgs[0], "src");
    const std::string address =
        platform::local_image_address(s.dir() / "fastlane/screenshots/ios/en-US/iPhone 6.7\" Display-01.png");
    // The preview address carries a ?v= suffix; a second run gives a new suffix for the same file,
    // as checked below.
    EXPECT_TRUE(first.starts_with(address + "?v=")) << first;
    EXPECT_FALSE(s.h().exists("error-card")) << "Done shows no card";
    // The three output paths are also saved to the project file.
    EXPECT_EQ(store::load_project_state(s.dir()).output_paths.size(), 3u);

    // A second run writes the same files again: the previews get new addresses.
    s.h().click(s.h().find("btn-manual"));
    s.finish();
    const std::string again = *s.h().page().attr(s.h().all("preview-img")[0], "src");
    EXPECT_TRUE(again.starts_with(address + "?v="));
    EXPECT_NE(again, first);
}

TEST(ProjectView, TheAiButtonKeepsItsSpinnerWhileCompositing) {
    FakeServer server;
    // The frame request answers with an image URL on the same server, which then serves the bytes
    // for the download step.
    server.on("POST", "/fal-ai/flux/dev",
              Reply::json(200, "{\"images\":[{\"url\":\"" + server.url("/f.png") + "\"}]}"));
    server.on("GET", "/f.png", Reply::text(200, "frame bytes", "image/png"));
    kv::testing::TempDir sources;
    store::ProjectState state = store::default_project_state();
    state.theme_prompt = "Forest";
    state.locale_sources["en-US"] = {sources / "a.png"};
    {
        // The source is read and decoded for real.
        const std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
        auto png = generate::encode_png(pixels, 4, 4, generate::PngColour::Rgba).value();
        std::ofstream(sources / "a.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    }
    Screen s(state, {}, server.base_url());
    // The key is set before the click so the run gets past its key check.
    s.settings().update([](store::Settings& st) { st.fal_key = "key"; });
    s.h().click(s.h().find("btn-primary"));
    const std::string busy_ai =
        "<button class=\"btn btn-primary btn-generate\" disabled=\"\"><span class=\"spinner\"></span> Generating "
        "AI…</button>";
    // Runs one job at a time and checks, before each, that the AI button shows its busy markup and
    // the manual button stays disabled.
    std::size_t steps = 0;
    while (!s.h().services().jobs.empty()) {
        EXPECT_EQ(s.html("btn-primary"), busy_ai);
        EXPECT_TRUE(s.disabled("btn-manual"));
        EXPECT_EQ(s.h().text(s.h().find("btn-manual")), "⬛ Generate Manual Screenshots");
        ++steps;
        auto job = std::move(s.h().services().jobs.front());
        s.h().services().jobs.pop_front();
        job();
        s.h().run_until_idle();
    }
    EXPECT_EQ(steps, 4u) << "read, request, download, composite";
    EXPECT_EQ(s.h().text(s.h().find("btn-primary")), "✦ Generate AI Screenshots");
    EXPECT_EQ(s.h().text(s.tab(1)), "Generated Images1");
    // A completed AI run adds its prompt to the saved theme history.
    EXPECT_EQ(store::load_project_state(s.dir()).theme_history, (std::vector<std::string>{"Forest"}));
}

TEST(ProjectView, TheErrorCardShowsTheMessageUntilDismissedOrReplaced) {
    // en-US has no sources, so the run's check fails before any job is queued, and the manual
    // button stays enabled.
    Screen s(with_sources({{"en-US", 0}, {"ja", 1}}));
    s.h().click(s.h().find("btn-manual"));
    EXPECT_EQ(s.html("error-card"),
              "<div class=\"card error-card\"><p>⚠ No images for locale(s): en-US. Add images in each language "
              "tab.</p><button class=\"btn btn-dismiss\">Dismiss</button></div>");
    // Index 7 puts the card after the generate row and before the output panel.
    EXPECT_EQ(s.child_classes("app-container")[7], "card error-card") << "between the generate row and the panel";
    EXPECT_FALSE(s.disabled("btn-manual"));
    s.h().click(s.h().find("btn-dismiss"));
    EXPECT_FALSE(s.h().exists("error-card"));
    EXPECT_FALSE(s.disabled("btn-primary"));
    // The AI button runs the same source check and brings the same message back.
    s.h().click(s.h().find("btn-primary"));
    EXPECT_EQ(s.h().text(s.h().find("error-card")),
              "⚠ No images for locale(s): en-US. Add images in each language tab.Dismiss");
}

// The page is asked to bring the work into view when a task starts or
// fails, and to keep the open language dropdown inside its width; not for
// anything else.
TEST(ProjectView, StartsAndFailuresComeIntoViewAndTheDropdownStaysInside) {
    Screen s(with_sources({{"en-US", 0}, {"ja", 1}}));
    const auto scripts_after = [&](const std::function<void()>& act) {
        const auto before = static_cast<std::ptrdiff_t>(s.h().scripts().size());
        act();
        s.h().run_until_idle();
        return std::vector<std::string>(s.h().scripts().begin() + before, s.h().scripts().end());
    };
    const auto reveals = [](const std::vector<std::string>& scripts) {
        std::vector<std::string> out;
        for (const auto& script : scripts)
            if (script.find("scrollIntoView") != std::string::npos) out.push_back(script);
        return out;
    };
    const std::vector<std::string> error_card{reveal_script(RevealTarget::ErrorCard)};
    const std::vector<std::string> panel{reveal_script(RevealTarget::OutputPanel)};
    // The first failure reveals the card; the same message a second time reveals nothing, and
    // neither does dismissing.
    EXPECT_EQ(reveals(scripts_after([&] { s.h().click(s.h().find("btn-manual")); })), error_card);
    EXPECT_EQ(reveals(scripts_after([&] { s.h().click(s.h().find("btn-manual")); })), std::vector<std::string>{})
        << "the same message again: the card has been shown";
    EXPECT_EQ(reveals(scripts_after([&] { s.h().click(s.h().find("btn-dismiss")); })), std::vector<std::string>{});
    // After the dismiss the state is idle, so the same message counts as new and is revealed
    // again.
    EXPECT_EQ(reveals(scripts_after([&] { s.h().click(s.h().find("btn-primary")); })), error_card);
    // A build start reveals the panel, while a build success reveals nothing.
    EXPECT_EQ(reveals(scripts_after([&] { s.signals().build_status.set(BuildStatus::running("build_apk.sh")); })),
              panel);
    EXPECT_EQ(reveals(scripts_after([&] { s.signals().build_status.set(BuildStatus::success("build_apk.sh")); })),
              std::vector<std::string>{});

    // Opening the language picker emits exactly one script, which targets the dropdown; closing it
    // through the backdrop emits none.
    const auto opened = scripts_after([&] { s.h().click(s.h().find("lang-tab-add")); });
    ASSERT_TRUE(s.h().exists("lang-picker-dropdown"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("querySelector('.lang-picker-dropdown')"), std::string::npos);
    EXPECT_EQ(scripts_after([&] { s.h().click(s.h().find("lang-picker-backdrop")); }), std::vector<std::string>{});
}

TEST(ProjectView, AFastDoubleClickStartsOneRun) {
    Screen s(with_sources({{"en-US", 1}}));
    const auto id = s.h().find("btn-manual");
    // Both clicks are dispatched before the page settles, so the second lands while the first run
    // is starting; only one job is queued.
    s.h().runtime().dispatch(ui::PageEvent{id, ui::EventKind::Click, {}});
    s.h().runtime().dispatch(ui::PageEvent{id, ui::EventKind::Click, {}});
    s.h().run_until_idle();
    EXPECT_EQ(s.h().services().jobs.size(), 1u);
    s.finish();
    EXPECT_EQ(s.h().text(s.tab(1)), "Generated Images1");
}

TEST(ProjectView, GoingBackDuringARunDropsItAndReopeningShowsWhatWasSaved) {
    Screen s(with_sources({{"en-US", 2}}));
    s.h().click(s.h().find("btn-manual"));
    // Going back unmounts the screen while its job is still queued.
    s.h().click(s.h().find("btn-back"));
    EXPECT_FALSE(s.h().exists("app-container")) << "on_back closed the project";
    // The queued job still runs, but nothing from it reaches the project file.
    s.finish();
    EXPECT_TRUE(store::load_project_state(s.dir()).output_paths.empty()) << "the file as last saved";

    s.reopen();
    // The reopened screen starts idle, with empty logs and so no badge.
    EXPECT_EQ(s.h().text(s.h().find("btn-manual")), "⬛ Generate Manual Screenshots") << "Idle again";
    EXPECT_FALSE(s.h().exists("tab-badge")) << "empty logs";
    s.h().click(s.h().find("btn-manual"));
    s.finish();
    s.reopen();
    // After a finished run and a reopen, Progress is active again with an empty log. The output
    // tabs count the two outputs loaded from the file.
    EXPECT_EQ(*s.h().page().attr(s.tab(0), "class"), "output-tab active");
    EXPECT_EQ(s.h().text(s.tab(0)), "Progress");
    EXPECT_EQ(s.h().text(s.tab(1)), "Generated Images2") << "the saved outputs";
    EXPECT_EQ(s.h().text(s.tab(2)), "Saved Screenshots2");
}

}  // namespace
}  // namespace kv::project_screen
