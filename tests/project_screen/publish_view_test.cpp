/*
 * Tests the publish panel, which has one section for App Store Connect and one for Google Play,
 * each with a description, a status row and an upload button, plus a log box that appears only
 * once that store's log has lines. The PublishPanel fixture builds on the shared Panel and reads
 * nodes by class name through the harness `h`. Most tests set the screen signals (`asc_status`,
 * `gplay_status`, `asc_log`, `gplay_log`) and call `run_until_idle` to render. Others click
 * buttons and run the queued jobs. The last test passes StoreServices to the panel through a
 * wrapper so the upload goes to a local FakeServer.
 */
#include "project_screen/publish_view.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "panel_fixture.hpp"
#include "release/test_keys.hpp"
#include "support/fake_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kv::project_screen {
namespace {

using panel_test::Panel;
using ::testing::ElementsAre;
using ::testing::Pair;

// Fixture for the publish panel: the default constructor opens the Publish tab, and the second
// constructor takes prepared signals and a wrapper that may place context around the panel.
struct PublishPanel : Panel {
    PublishPanel() : Panel(OutputTab::Publish) {}
    PublishPanel(ScreenSignals signals, const std::function<ui::Node(ui::Node)>& wrap)
        : Panel(std::move(signals), wrap) {}

    // Both buttons carry the class "btn-publish", the Android one included, so the App Store
    // Connect button is taken as the first match in page order.
    ui::NodeId asc_button() const { return h->all("btn-publish").at(0); }
    ui::NodeId play_button() const { return h->find("btn-publish-android"); }
    // Returns (class, text) pairs for the children of one store's status row, where index 0 is App
    // Store Connect and index 1 is Google Play.
    std::vector<std::pair<std::string, std::string>> status_row(std::size_t store) const {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto id : children(h->all("publish-status-row").at(store))) out.emplace_back(cls(id), h->text(id));
        return out;
    }
    // The lines of each log box, in page order.
    std::vector<std::vector<std::pair<std::string, std::string>>> boxes() const {
        std::vector<std::vector<std::pair<std::string, std::string>>> out;
        for (auto box : h->all("publish-log-scroll")) {
            auto& lines = out.emplace_back();
            for (auto id : children(box)) lines.emplace_back(cls(id), h->text(id));
        }
        return out;
    }
};

TEST(PublishView, BothStoresReadyWithTheirDescriptionsAndNoLogs) {
    PublishPanel p;
    const auto panel = p.h->find("publish-panel");
    std::vector<std::string> classes;
    for (auto id : p.children(panel)) classes.push_back(p.cls(id));
    // With both logs empty the panel has exactly these five children, in this order, and no log
    // boxes.
    EXPECT_THAT(classes, ElementsAre("publish-info", "btn btn-publish", "publish-divider", "publish-info",
                                     "btn btn-publish btn-publish-android"));
    EXPECT_EQ(p.h->page().node(p.h->find("publish-divider"))->tag, "hr");
    const auto descriptions = p.h->all("publish-desc");
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(p.h->text(descriptions[0]),
              "Upload screenshots to App Store Connect via fastlane upload_screenshots. Make sure you have generated "
              "screenshots first and set APP_STORE_CONNECT_API_KEY_* environment variables.");
    EXPECT_EQ(p.h->text(descriptions[1]),
              "Upload Android screenshots to Google Play via androidpublisher v3. Set GOOGLE_PLAY_JSON_KEY (path to "
              "service-account JSON) in fastlane/.env or the environment.");
    std::vector<std::string> marked;
    for (auto d : descriptions) {
        for (auto id : p.children(d)) marked.push_back(p.h->page().node(id)->tag + ":" + p.h->text(id));
    }
    EXPECT_THAT(marked, ElementsAre("strong:fastlane upload_screenshots", "code:APP_STORE_CONNECT_API_KEY_*",
                                    "strong:androidpublisher v3", "code:GOOGLE_PLAY_JSON_KEY", "code:fastlane/.env"));
    // Each store starts with a single idle child that reads "Ready".
    for (std::size_t store : {0u, 1u}) {
        EXPECT_THAT(p.status_row(store), ElementsAre(Pair("publish-status publish-idle", "Ready")));
    }
    EXPECT_EQ(p.h->text(p.asc_button()), "🚀 Upload to App Store Connect");
    EXPECT_EQ(p.h->text(p.play_button()), "🤖 Upload to Google Play");
    EXPECT_FALSE(p.disabled(p.asc_button()));
    EXPECT_FALSE(p.disabled(p.play_button()));
    EXPECT_FALSE(p.h->exists("publish-log"));
}

TEST(PublishView, EachButtonFollowsOnlyItsOwnUpload) {
    using Row = std::vector<std::pair<std::string, std::string>>;
    const Row ready = {{"publish-status publish-idle", "Ready"}};
    // While uploading, the row holds two children: a spinner with no text, followed by status text
    // that begins with a space.
    const Row uploading = {{"spinner", ""}, {"publish-status publish-running", " Uploading…"}};
    const Row uploaded = {{"publish-status publish-success", "✓ Uploaded successfully"}};
    struct Case {
        PublishStatus asc, play;
        Row asc_row, play_row;
        bool asc_disabled, play_disabled;
    };
    // Each case sets both statuses at once. The error messages, newline included, must appear
    // verbatim after "✕ ".
    const Case cases[] = {
        {PublishStatus::uploading(), PublishStatus::idle(), uploading, ready, true, false},
        {PublishStatus::idle(), PublishStatus::uploading(), ready, uploading, false, true},
        {PublishStatus::uploading(), PublishStatus::uploading(), uploading, uploading, true, true},
        {PublishStatus::error("App lookup failed: App with bundle ID 'com.x' not found in App Store Connect"),
         PublishStatus::uploading(),
         {{"publish-status publish-error",
           "✕ App lookup failed: App with bundle ID 'com.x' not found in App Store Connect"}},
         uploading,
         false,
         true},
        {PublishStatus::uploaded(),
         PublishStatus::error("Missing GOOGLE_PLAY_JSON_KEY env var.\nSet it"),
         uploaded,
         {{"publish-status publish-error", "✕ Missing GOOGLE_PLAY_JSON_KEY env var.\nSet it"}},
         false,
         false},
    };
    // One panel serves every case, so each case also checks the change from the previous case's
    // state.
    PublishPanel p;
    for (const auto& c : cases) {
        p.s.asc_status.set(c.asc);
        p.s.gplay_status.set(c.play);
        p.h->run_until_idle();
        EXPECT_EQ(p.status_row(0), c.asc_row);
        EXPECT_EQ(p.status_row(1), c.play_row);
        EXPECT_EQ(p.disabled(p.asc_button()), c.asc_disabled);
        EXPECT_EQ(p.disabled(p.play_button()), c.play_disabled);
        // The label follows the disabled state. Only an uploading status disables a button; an
        // error or an uploaded status leaves it enabled, as the last two cases show.
        EXPECT_EQ(p.h->text(p.asc_button()),
                  c.asc_disabled ? " Uploading to App Store Connect…" : "🚀 Upload to App Store Connect");
        EXPECT_EQ(p.h->text(p.play_button()),
                  c.play_disabled ? " Uploading to Google Play…" : "🤖 Upload to Google Play");
        // A disabled button has exactly one child node, and an enabled one has none.
        EXPECT_EQ(p.children(p.asc_button()).size(), c.asc_disabled ? 1u : 0u);
        EXPECT_EQ(p.children(p.play_button()).size(), c.play_disabled ? 1u : 0u);
    }
}

TEST(PublishView, EachLogBoxComesWithItsFirstLineAndColoursByItsStoresRule) {
    PublishPanel p;
    const char* lines[] = {"Warning: ERROR in step 2", "⚠️ skipped", "🎉 Done", "✗ failed", "❌ failed",
                           "✅ Authenticated",          "   Edit ID: 42"};
    // Only the Google Play log gets lines at first, so only its box should exist.
    for (const char* line : lines) p.s.gplay_log.write()->append(line);
    p.h->run_until_idle();
    // Only the Google Play box, below its button.
    ASSERT_EQ(p.h->all("publish-log").size(), 1u);
    const auto panel_children = p.children(p.h->find("publish-panel"));
    // The Google Play box is the panel's last child, placed after the Play button.
    EXPECT_EQ(panel_children.back(), p.h->find("publish-log"));
    EXPECT_EQ(p.h->text(p.h->find("publish-log-label")), "androidpublisher output:");
    EXPECT_EQ(p.cls(p.h->find("publish-log-scroll")), "log-scroll publish-log-scroll");

    for (const char* line : lines) p.s.asc_log.write()->append(line);
    p.h->run_until_idle();
    const auto labels = p.h->all("publish-log-label");
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(p.h->text(labels[0]), "fastlane output:");
    // Children 0 and 1 are the App Store Connect info and button, so index 2 is directly below
    // that button.
    EXPECT_EQ(p.children(p.h->find("publish-panel"))[2], p.h->all("publish-log")[0]) << "below its button";
    // Boxes are listed in page order, fastlane first. Both boxes mark the "ERROR" line and the "✗"
    // line as errors and leave "❌" plain. Only fastlane marks "⚠️" as a warning. Only
    // androidpublisher marks "🎉" and "✅" as successes.
    EXPECT_THAT(
        p.boxes(),
        ElementsAre(ElementsAre(Pair("log-line log-error", "Warning: ERROR in step 2"),
                                Pair("log-line log-warn", "⚠️ skipped"), Pair("log-line", "🎉 Done"),
                                Pair("log-line log-error", "✗ failed"), Pair("log-line", "❌ failed"),
                                Pair("log-line", "✅ Authenticated"), Pair("log-line", "   Edit ID: 42")),
                    ElementsAre(Pair("log-line log-error", "Warning: ERROR in step 2"),
                                Pair("log-line", "⚠️ skipped"), Pair("log-line log-success", "🎉 Done"),
                                Pair("log-line log-error", "✗ failed"), Pair("log-line", "❌ failed"),
                                Pair("log-line log-success", "✅ Authenticated"), Pair("log-line", "   Edit ID: 42"))));
}

// No keys anywhere: each upload ends on its first check, also when another tab is shown meanwhile.
TEST(PublishView, BothUploadsStartFromTheirButtonsAndEndWhileAnotherTabIsShown) {
    // Unsets every App Store Connect and Google Play key variable for the duration of the test, so
    // no key is found in the environment.
    testing::ScopedEnv clear[] = {{"APP_STORE_CONNECT_API_KEY_KEY_ID", nullptr},
                                  {"APP_STORE_CONNECT_API_KEY_ISSUER_ID", nullptr},
                                  {"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", nullptr},
                                  {"GOOGLE_PLAY_JSON_KEY", nullptr}};
    testing::TempDir dir;
    ScreenSignals s = panel_test::fresh_signals(OutputTab::Publish);
    // An empty temporary project directory holds no .env file either.
    s.project_dir = dir.path();
    // This old line must be cleared by the click, as checked below.
    s.asc_log.write()->append("last run");
    PublishPanel p(s, {});
    // With automatic running off, the upload jobs stay queued until run_jobs is called, so the
    // uploading state can be observed.
    p.h->services().auto_run_jobs = false;
    // The panel is built while another tab is shown; tab 3 then brings the publish panel into
    // view.
    p.s.output_tab.set(OutputTab::Progress);
    p.h->run_until_idle();
    p.h->click(p.tab(3));

    // The click sets the status to uploading and empties the old log at once, so no log box is
    // left.
    p.h->click(p.asc_button());
    EXPECT_EQ(p.s.asc_status.peek(), PublishStatus::uploading());
    EXPECT_TRUE(p.s.asc_log.peek().empty());
    EXPECT_FALSE(p.h->exists("publish-log"));
    EXPECT_TRUE(p.disabled(p.asc_button()));
    EXPECT_FALSE(p.disabled(p.play_button()));
    p.h->click(p.play_button());
    EXPECT_TRUE(p.disabled(p.play_button()));

    // Tab 4 replaces the publish panel with the build panel before the jobs run.
    p.h->click(p.tab(4));
    EXPECT_TRUE(p.h->exists("build-panel"));
    // Two rounds of queued jobs run while the publish panel is hidden; the results must still
    // reach the signals.
    p.h->run_jobs();
    p.h->run_jobs();
    // The App Store Connect upload stops at its first missing key, the key ID.
    EXPECT_EQ(p.s.asc_status.peek(), PublishStatus::error("Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env"));
    EXPECT_EQ(p.s.gplay_status.peek().kind, PublishStatus::Kind::Error);
    EXPECT_TRUE(p.s.gplay_status.peek().message.starts_with("Missing GOOGLE_PLAY_JSON_KEY env var."));

    // On return, both buttons are enabled again and the error is rendered from the signals.
    p.h->click(p.tab(3));
    EXPECT_FALSE(p.disabled(p.asc_button()));
    EXPECT_FALSE(p.disabled(p.play_button()));
    EXPECT_THAT(p.status_row(0), ElementsAre(Pair("publish-status publish-error",
                                                  "✕ Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env")));
}

// The uploads go where an ancestor says: here a plain server on 127.0.0.1 that records them.
TEST(PublishView, TheStoreAddressesComeFromTheProvidedServices) {
    testing::TempDir dir;
    const auto key = release::testkeys::ec_key();
    {
        // Writes a PKCS#8 EC private key and a .env file that names the key ID, the issuer ID and
        // the key's path, so the key check passes.
        std::ofstream(dir / "AuthKey.p8") << release::testkeys::pem(key.get(), release::testkeys::Form::Pkcs8);
        std::ofstream(dir / ".env") << "APP_STORE_CONNECT_API_KEY_KEY_ID=KV7ABC1234\n"
                                       "APP_STORE_CONNECT_API_KEY_ISSUER_ID=57246542-96fe-1a63-e053-0824d011072a\n"
                                       "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH="
                                    << (dir / "AuthKey.p8").string() << "\n";
    }
    // The fake store answers the app lookup with an empty data list, so no app matches the bundle
    // ID.
    testing::FakeServer store;
    store.on("GET", "/v1/apps", testing::Reply::json(200, R"({"data":[]})"));
    ScreenSignals s = panel_test::fresh_signals(OutputTab::Publish);
    s.project_dir = dir.path();
    s.project.update([](store::ProjectState& state) { state.ios_bundle_id = "com.quendary.quill"; });
    // A static variable lets the lambda below reach the address without a capture.
    static std::string address;
    address = store.base_url();
    // The wrapper provides StoreServices as context around the panel, pointing the App Store
    // Connect endpoint at the fake server.
    PublishPanel p(s, [](ui::Node panel) {
        StoreServices services;
        services.endpoints.app_store_connect = address;
        return ui_test::with_context(services, std::move(panel));
    });
    p.h->click(p.asc_button());
    // The upload runs off the UI thread. The loop polls up to 200 times, 5 ms apart, rendering
    // each time until the status leaves uploading.
    for (int i = 0; i < 200 && p.s.asc_status.peek().is_uploading(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        p.h->run_until_idle();
    }
    EXPECT_EQ(p.s.asc_status.peek(), PublishStatus::error("App lookup failed: App with bundle ID 'com.quendary.quill' "
                                                          "not found in App Store Connect"));
    // Exactly one request reaches the server: "✅ Authenticated" is logged before any request is
    // sent.
    ASSERT_EQ(store.requests().size(), 1u);
    EXPECT_EQ(store.requests()[0].path, "/v1/apps");
    // None of these three lines matches a fastlane colouring rule, so each has the plain class.
    EXPECT_THAT(p.boxes(), ElementsAre(ElementsAre(Pair("log-line", "🔑 Authenticating with App Store Connect…"),
                                                   Pair("log-line", "✅ Authenticated"),
                                                   Pair("log-line", "🔍 Looking up app: com.quendary.quill"))));
}

}  // namespace
}  // namespace kv::project_screen
