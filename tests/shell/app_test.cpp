/*
 * Drives the app's root component in a UI harness, with a fake asset host and injected settings
 * load and save, to check the startup picker, the recent list saved when a folder is opened before
 * the project screen appears, the way back, and opening after a save that does nothing. FakeHost
 * keeps the registered handler names and queues blocking jobs until run_jobs. The fixture counts
 * settings loads and keeps each saved list, plus whether the project view existed during that
 * save, while CountingProject counts project mounts. A last test shows serve_local_image answering
 * only from queued jobs.
 */
#include "shell/app.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "generate/png_encode.hpp"
#include "platform/local_image_address.hpp"
#include "shell/serve_local_image.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"
#include "ui/hooks.hpp"

namespace {

namespace fs = std::filesystem;

// Records each handler name and keeps the last handler; blocking jobs are queued, not run, until
// run_jobs.
class FakeHost final : public kv::shell::AssetHost {
public:
    void register_asset_handler(std::string name, kv::shell::AssetHandler handler) override {
        names.push_back(name);
        this->handler = std::move(handler);
    }
    void run_blocking(std::move_only_function<void()> job) override { jobs.push_back(std::move(job)); }
    // Runs jobs first in, first out; each job is moved out before it is erased, and the loop
    // checks for emptiness on every turn, so a job that queues another also gets run.
    void run_jobs() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.erase(jobs.begin());
            job();
        }
    }
    std::vector<std::string> names;
    kv::shell::AssetHandler handler;
    std::vector<std::move_only_function<void()>> jobs;
};

// SetUp resets this; CountingProject raises it when its hook value is created, which the tests
// read as one per project screen mount.
int project_mounts = 0;

kv::ui::Node CountingProject(const kv::shell::ProjectViewProps& props) {
    kv::ui::use_hook([] { return ++project_mounts; });
    return kv::shell::ProjectPlaceholder(props);
}

struct AppFixture : ::testing::Test {
    void SetUp() override {
        project_mounts = 0;
        env.host = &host;
        env.project = CountingProject;
        // Every load returns the same two recent projects, and loads counts how often settings are
        // read.
        env.load_settings = [this] {
            ++loads;
            kv::store::Settings s;
            s.recent_projects = {"/p/a", "/p/b"};
            return s;
        };
        env.save_settings = [this](const kv::store::Settings& s) {
            saved.push_back(s.recent_projects);
            // Before start there is no harness, so the flag is false; after start it tells whether
            // the project screen already existed when the save ran.
            project_shown_at_save.push_back(harness && harness->exists("app-container"));
        };
    }
    void start() {
        harness = std::make_unique<kv::ui_test::UiHarness>(kv::ui::component(kv::shell::AppRoot, env));
        harness->run_until_idle();
    }
    // Through "Open Existing…" and its folder dialog.
    void open(const std::string& path) {
        // The folder dialog opened by the button is answered with the given path.
        harness->click(harness->find("picker-open-btn"));
        harness->answer_path(fs::path(path));
    }

    FakeHost host;
    kv::shell::AppEnv env;
    int loads = 0;
    std::vector<std::vector<fs::path>> saved;
    std::vector<bool> project_shown_at_save;
    std::unique_ptr<kv::ui_test::UiHarness> harness;
};

TEST_F(AppFixture, StartsOnThePickerWithTheStylesheetAndLocalimg) {
    start();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(host.names, (std::vector<std::string>{"localimg"}));
    auto links = harness->page().find_by_tag("link");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(harness->page().attr(links[0], "rel"), "stylesheet");
    EXPECT_EQ(harness->page().attr(links[0], "href"), kv::shell::main_css_address());
    EXPECT_TRUE(harness->exists("picker-screen"));
    EXPECT_EQ(harness->all("picker-recent-item").size(), 2u);
    EXPECT_TRUE(harness->page().errors().empty());
}

TEST_F(AppFixture, OpeningSavesTheRecentListBeforeTheScreenChanges) {
    start();
    open("/p/b/");
    // Opening saves once, with the new folder first; the older "/p/b" entry is gone even though
    // the new path has a trailing slash, so the list stays at two.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], (std::vector<fs::path>{"/p/b/", "/p/a"}));
    // The save ran while the picker was still showing.
    EXPECT_EQ(project_shown_at_save, (std::vector<bool>{false}));
    EXPECT_TRUE(harness->exists("app-container"));
    EXPECT_FALSE(harness->exists("picker-screen"));
    EXPECT_EQ(harness->text(harness->find("project-title")), "/p/b/");
    EXPECT_EQ(loads, 1) << "settings are read once per run";
}

TEST_F(AppFixture, BackReturnsToThePickerWithoutSaving) {
    start();
    open("/p/c");
    harness->click(harness->find("btn-back"));
    harness->run_until_idle();
    EXPECT_TRUE(harness->exists("picker-screen"));
    // Going back adds no save; the only save came from opening.
    EXPECT_EQ(saved.size(), 1u);
    auto items = harness->all("picker-recent-item");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(harness->text(harness->all("picker-recent-path")[0]), "/p/c");

    // The same folder again: a fresh project screen.
    harness->click(items[0]);
    harness->run_until_idle();
    // A mount count of two shows the project view was built fresh, not kept from the first visit.
    EXPECT_EQ(project_mounts, 2);
    // Reopening saves again even though the order does not change.
    EXPECT_EQ(saved.back(), (std::vector<fs::path>{"/p/c", "/p/a", "/p/b"}));
    // Moving between screens does not register the localimg handler a second time.
    EXPECT_EQ(host.names.size(), 1u) << "registered once";
}

TEST_F(AppFixture, AFailingSaveStillOpensTheProject) {
    // A save that silently does nothing must not stop the screen change or the recent list held in
    // memory.
    env.save_settings = [](const kv::store::Settings&) { /* the disk refused; nothing is reported */ };
    start();
    open("/nowhere/at/all");
    EXPECT_TRUE(harness->exists("app-container"));
    harness->click(harness->find("btn-back"));
    harness->run_until_idle();
    // The recent list shown on return comes from memory, since nothing was written.
    EXPECT_EQ(harness->text(harness->all("picker-recent-path").at(0)), "/nowhere/at/all");
}

// serve_local_image only queues work on the host; both answers arrive when the jobs run, in the
// order they were queued.
TEST(ServeLocalImage, AnswersFromTheBlockingPoolOnly) {
    kv::testing::TempDir dir;
    // A PNG under a WebP name: the type goes by the name, the check by the content.
    fs::path file = dir / "shot.webp";
    const std::vector<std::uint8_t> rgba(4, 255);
    const auto png = kv::generate::encode_png(rgba, 1, 1, kv::generate::PngColour::Rgba).value();
    const std::string bytes(png.begin(), png.end());
    std::ofstream(file, std::ios::binary) << bytes;
    FakeHost host;

    std::vector<kv::platform::PageResponse> answers;
    // The query after the address does not get in the way of finding the file.
    kv::shell::serve_local_image(host, "korvalinth://app" + kv::platform::local_image_address(file) + "?v=2",
                                 [&](kv::platform::PageResponse r) { answers.push_back(std::move(r)); });
    kv::shell::serve_local_image(host, "korvalinth://app/localimg/%FF",
                                 [&](kv::platform::PageResponse r) { answers.push_back(std::move(r)); });
    EXPECT_TRUE(answers.empty()) << "the handler never answers itself";
    ASSERT_EQ(host.jobs.size(), 2u);
    host.run_jobs();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].headers.at(0).second, "image/webp");
    EXPECT_EQ(answers[0].body, bytes);
    // An address whose decoding fails is answered 404 with no headers.
    EXPECT_EQ(answers[1].status, 404);
    EXPECT_TRUE(answers[1].headers.empty());
}

}  // namespace
