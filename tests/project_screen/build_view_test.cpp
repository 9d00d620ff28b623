/*
 * Checks the Build tab of the output panel. Its status row follows the build_status signal, three
 * build buttons sit in iOS and Android groups, and an output box follows build_log. Most tests set
 * those signals directly and run the harness until idle to see the redraw. The refused-build test
 * clicks a button and reads the check's message. The last test runs a real build against stub
 * tools, advancing the fake clock by the build's poll interval until the status stops running.
 */
#include "project_screen/build_view.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "panel_fixture.hpp"
#include "project_screen/shown_text.hpp"
#include "release/build_stub_project.hpp"
#include "release/build_task.hpp"

namespace kv::project_screen {
namespace {

using namespace std::chrono_literals;
using panel_test::Panel;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Pair;

// Panel fixture opened on the Build tab, or on the given signals, with helpers that read the build
// buttons and the status row.
struct BuildPanel : Panel {
    BuildPanel() : Panel(OutputTab::Build) {}
    explicit BuildPanel(ScreenSignals signals) : Panel(std::move(signals)) {}

    // Collects, in group order, the children of each platform group that are buttons, skipping the
    // group titles; index 0 is the IPA build, 1 the AAB and 2 the APK.
    std::vector<ui::NodeId> buttons() const {
        std::vector<ui::NodeId> out;
        for (auto group : h->all("build-platform-group")) {
            for (auto id : children(group)) {
                if (h->page().node(id)->tag == "button") out.push_back(id);
            }
        }
        return out;
    }
    // The status row's children as class and text.
    std::vector<std::pair<std::string, std::string>> status_row() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto id : children(h->find("build-status-row"))) out.emplace_back(cls(id), h->text(id));
        return out;
    }
};

TEST(BuildView, ReadyWithThreeButtonsInTheirGroupsAndNoOutput) {
    BuildPanel p;
    // When idle there is one status element and no spinner.
    EXPECT_THAT(p.status_row(), ElementsAre(Pair("build-status build-idle",
                                                 "Ready — scripts will be created in project folder if missing.")));
    const auto groups = p.h->all("build-platform-group");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(p.cls(p.children(groups[0])[0]), "build-platform-title build-ios-title");
    EXPECT_EQ(p.h->text(p.children(groups[0])[0]), "iOS");
    EXPECT_EQ(p.cls(p.children(groups[1])[0]), "build-platform-title build-android-title");
    EXPECT_EQ(p.h->text(p.children(groups[1])[0]), "Android");
    // The iOS group holds its title and one button; the Android group holds its title and two.
    EXPECT_EQ(p.children(groups[0]).size(), 2u);
    EXPECT_EQ(p.children(groups[1]).size(), 3u);
    const auto buttons = p.buttons();
    ASSERT_EQ(buttons.size(), 3u);
    const std::pair<const char*, const char*> expected[] = {
        {"btn btn-build btn-build-ios", "📱 Build iOS IPA"},
        {"btn btn-build btn-build-android", "📦 Build AAB (Google Play)"},
        {"btn btn-build btn-build-android-secondary", "🐛 Build APK (Test Device)"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(p.cls(buttons[i]), expected[i].first);
        EXPECT_EQ(p.h->text(buttons[i]), expected[i].second);
        EXPECT_FALSE(p.disabled(buttons[i]));
    }
    // An empty log shows no output box at all.
    EXPECT_FALSE(p.h->exists("publish-log"));
    EXPECT_FALSE(p.h->exists("log-scroll"));
}

TEST(BuildView, WhileAScriptRunsEveryButtonIsDisabledAndOnlyItsOwnShowsTheSpinner) {
    struct Case {
        const char* script;
        std::size_t button;
        const char* spinner;
        const char* text;
    };
    const Case cases[] = {
        {"build_ios_distribution.sh", 0, "spinner", " Building IPA…"},
        {"build_android_release.sh", 1, "spinner", " Building AAB…"},
        {"build_apk.sh", 2, "spinner spinner-dark", " Building…"},
    };
    const char* labels[] = {"📱 Build iOS IPA", "📦 Build AAB (Google Play)", "🐛 Build APK (Test Device)"};
    BuildPanel p;
    for (const auto& c : cases) {
        // A running status disables every button; only the button whose script equals the running
        // name trades its label for a spinner child and a short text.
        p.s.build_status.set(BuildStatus::running(c.script));
        p.h->run_until_idle();
        EXPECT_THAT(p.status_row(), ElementsAre(Pair("spinner", ""), Pair("build-status build-running",
                                                                          std::string(" Running ") + c.script + "…")));
        const auto buttons = p.buttons();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(p.disabled(buttons[i])) << c.script << " " << i;
            if (i == c.button) {
                ASSERT_EQ(p.children(buttons[i]).size(), 1u);
                EXPECT_EQ(p.cls(p.children(buttons[i])[0]), c.spinner);
                EXPECT_EQ(p.h->text(buttons[i]), c.text);
            } else {
                EXPECT_TRUE(p.children(buttons[i]).empty());
                EXPECT_EQ(p.h->text(buttons[i]), labels[i]);
            }
        }
    }
    // A name that only contains a button's script is not that script.
    p.s.build_status.set(BuildStatus::running("build_apk.sh.bak"));
    p.h->run_until_idle();
    for (auto id : p.buttons()) {
        EXPECT_TRUE(p.disabled(id));
        EXPECT_TRUE(p.children(id).empty());
    }
}

TEST(BuildView, TheEndOfABuildEnablesTheButtonsAndShowsItsResult) {
    BuildPanel p;
    const std::pair<BuildStatus, std::pair<std::string, std::string>> cases[] = {
        {BuildStatus::success("build_android_release.sh"),
         {"build-status build-success", "✓ build_android_release.sh completed successfully"}},
        {BuildStatus::error("build_apk.sh exited with code 2"),
         {"build-status build-error", "✕ build_apk.sh exited with code 2"}},
    };
    for (const auto& [status, row] : cases) {
        // A running status comes before each result, so the test sees the buttons go from disabled
        // back to enabled.
        p.s.build_status.set(BuildStatus::running("build_apk.sh"));
        p.h->run_until_idle();
        p.s.build_status.set(status);
        p.h->run_until_idle();
        EXPECT_THAT(p.status_row(), ElementsAre(row));
        for (auto id : p.buttons()) EXPECT_FALSE(p.disabled(id));
        // No spinner is left anywhere on the page, the tab header included.
        EXPECT_FALSE(p.h->exists("spinner")) << "nor on the Build tab";
    }
}

TEST(BuildView, ARefusedBuildShowsTheCheckWithTheButtonsEnabled) {
    BuildPanel p;
    // A line from an earlier run shows that a refused build leaves the log as it was.
    p.s.build_log.write()->append("previous run");
    // The default state has no app name, slug or bundle ID, so the iOS button is refused before
    // any script runs.
    p.h->click(p.buttons()[0]);
    EXPECT_THAT(p.status_row(),
                ElementsAre(Pair("build-status build-error",
                                 "✕ App Name, Project Slug, and at least one Bundle ID are required. Fill them in the "
                                 "Build Config card.")));
    for (auto id : p.buttons()) EXPECT_FALSE(p.disabled(id));
    EXPECT_THAT(p.lines("build-log-scroll"), ElementsAre(Pair("log-line", "previous run")));

    p.s.project.update([](store::ProjectState& s) {
        s.app_name = "Quill";
        // A slug with parent-directory steps; the APK button's check turns it down with
        // UNSAFE_SLUG even though the name and Android bundle ID are filled in.
        s.project_slug = "../../elsewhere";
        s.android_bundle_id = "com.quendary.quill";
    });
    // The tab is switched away and back before the click; the refusal keeps the Build tab
    // selected.
    p.s.output_tab.set(OutputTab::Progress);
    p.h->run_until_idle();
    p.s.output_tab.set(OutputTab::Build);
    p.h->run_until_idle();
    p.h->click(p.buttons()[2]);
    EXPECT_THAT(p.status_row(),
                ElementsAre(Pair("build-status build-error", "✕ " + std::string(release::UNSAFE_SLUG))));
    EXPECT_EQ(p.s.output_tab.peek(), OutputTab::Build);
}

TEST(BuildView, AStatusOrALineOfMegabytesReachesThePageCutAndTheStatusIsAnnounced) {
    BuildPanel p;
    EXPECT_EQ(p.h->page().attr(p.h->find("build-status-row"), "role"), "status");
    // 2 MiB of text, far above MAX_SHOWN_TEXT_BYTES.
    const std::string answer(2 * 1024 * 1024, 'x');
    p.s.build_log.write()->append("upload failed: " + answer + " error at the end");
    p.s.build_status.set(BuildStatus::error("HTTP 500: " + answer));
    p.h->run_until_idle();
    const auto status = p.status_row();
    ASSERT_EQ(status.size(), 1u);
    // The shown text may pass the cap by up to 64 bytes, leaving room for the note on how many
    // characters were left out.
    EXPECT_LE(status[0].second.size(), MAX_SHOWN_TEXT_BYTES + 64);
    EXPECT_TRUE(status[0].second.starts_with("✕ HTTP 500: xxx")) << status[0].second.substr(0, 40);
    EXPECT_TRUE(status[0].second.ends_with(" more characters)"));
    const auto lines = p.lines("build-log-scroll");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LE(lines[0].second.size(), MAX_SHOWN_TEXT_BYTES + 64);
    // Within the line, "error" appears only past the cut, so the class comes from the full line
    // and not from the part shown.
    EXPECT_EQ(lines[0].first, "log-line log-error") << "classed by the whole line";
}

TEST(BuildView, TheOutputBoxColoursItsLinesAndAnAppendCostsTheSameAtAnyLength) {
    BuildPanel p;
    // One line per rule: lowercase or capital error and the cross mark give log-error and win over
    // a warning prefix; warnings and the warning sign give log-warn; the check mark and party sign
    // give log-success; anything else stays plain.
    for (const char* line :
         {"▶ Running build_apk.sh…", "error: linking failed", "❌ Keystore not found", "Warning: ERROR in step 2",
          "warning: unused", "⚠️  Incorrect package name", "✅ Icons copied", "🎉 Done", "plain"}) {
        p.s.build_log.write()->append(line);
    }
    p.h->run_until_idle();
    EXPECT_EQ(p.cls(p.h->find("publish-log")), "publish-log");
    EXPECT_EQ(p.h->text(p.h->find("publish-log-label")), "Output:");
    EXPECT_EQ(p.cls(p.h->find("build-log-scroll")), "log-scroll publish-log-scroll build-log-scroll");
    EXPECT_THAT(
        p.lines("build-log-scroll"),
        ElementsAre(
            Pair("log-line", "▶ Running build_apk.sh…"), Pair("log-line log-error", "error: linking failed"),
            Pair("log-line log-error", "❌ Keystore not found"), Pair("log-line log-error", "Warning: ERROR in step 2"),
            Pair("log-line log-warn", "warning: unused"), Pair("log-line log-warn", "⚠️  Incorrect package name"),
            Pair("log-line log-success", "✅ Icons copied"), Pair("log-line log-success", "🎉 Done"),
            Pair("log-line", "plain")));

    // Counts the page edits that one appended line causes; equal counts with 10 lines and with
    // 5010 lines show that the box adds lines instead of redrawing them.
    auto edits_of_one_append = [&] {
        const std::size_t before = p.h->page().batches().size();
        p.s.build_log.write()->append("one more line");
        p.h->run_until_idle();
        return p.edits_since(before);
    };
    const std::size_t short_log = edits_of_one_append();
    for (int i = 0; i < 5000; ++i) p.s.build_log.write()->append("line " + std::to_string(i));
    p.h->run_until_idle();
    EXPECT_EQ(edits_of_one_append(), short_log);
    // Nine coloured lines, two single appends and 5000 numbered lines make 5011.
    EXPECT_EQ(p.children(p.h->find("build-log-scroll")).size(), 5011u);

    // A new build clears it: the box goes until its first line.
    p.s.build_log.write()->clear();
    p.h->run_until_idle();
    EXPECT_FALSE(p.h->exists("publish-log"));
    p.s.build_log.write()->append("📝 Created build_apk.sh");
    p.h->run_until_idle();
    EXPECT_THAT(p.lines("build-log-scroll"), ElementsAre(Pair("log-line", "📝 Created build_apk.sh")));
}

// A real build of a project whose .env puts the stub tools first on bash's PATH.
TEST(BuildView, ABuildGoesOnWhileOtherTabsAreShownAndEndsInTheView) {
    const auto inputs = release::stubs::sample_inputs();
    release::stubs::StubProject stub(inputs);
    const auto stubs = release::stubs::stub_dir().string();
    // The .env puts the stub directory first on PATH and sets a scratch HOME. It also passes the
    // stub directory, log path, slug and old package name as STUB_ variables.
    release::stubs::write_text(stub.project() / ".env",
                               "PATH=" + stubs + ":/usr/bin:/bin\nHOME=" + stub.home().string() + "\nSTUB_DIR=" +
                                   stubs + "\nSTUB_LOG=" + stub.log().string() + "\nSTUB_SLUG=" + inputs.project_slug +
                                   "\nSTUB_OLD_PACKAGE=" + release::old_package(inputs.project_slug) + "\n");
    ScreenSignals s = panel_test::fresh_signals(OutputTab::Build);
    s.project_dir = stub.project();
    s.project.update([&](store::ProjectState& state) {
        state.app_name = inputs.app_name;
        state.project_slug = inputs.project_slug;
        state.android_bundle_id = inputs.android_bundle_id;
    });
    BuildPanel p(s);
    // The APK button needs only the name, slug and Android bundle ID set above.
    p.h->click(p.buttons()[2]);
    ASSERT_EQ(p.s.build_status.peek(), BuildStatus::running("build_apk.sh"));
    const OutputTab elsewhere[] = {OutputTab::Progress, OutputTab::Publish, OutputTab::SavedScreenshots};
    int pass = 0;
    // A ten-minute wall-clock limit ends the loop if the build hangs; the status check after the
    // loop then fails.
    const auto deadline = std::chrono::steady_clock::now() + 600s;
    while (p.s.build_status.peek().is_running() && std::chrono::steady_clock::now() < deadline) {
        // Another tab every few passes, the Build tab's spinner showing meanwhile.
        if (pass % 4 == 0) {
            // Every fourth pass cycles through the three other tabs, using the enum's value as the
            // tab's position.
            p.h->click(p.tab(static_cast<std::size_t>(elsewhere[(pass / 4) % 3])));
            if (p.s.build_status.peek().is_running()) {
                // While the build runs on another tab, the spinner sits in the header of tab 4,
                // the Build tab.
                EXPECT_EQ(p.h->page().node(p.h->find("spinner"))->parent, p.tab(4));
            }
        }
        ++pass;
        // The real sleep gives the bash process time to work; advancing the fake clock by the poll
        // interval lets the view poll the build.
        std::this_thread::sleep_for(5ms);
        p.h->advance(release::BUILD_POLL_INTERVAL);
        p.h->run_until_idle();
    }
    EXPECT_EQ(p.s.build_status.peek(), BuildStatus::success("build_apk.sh"));
    p.h->click(p.tab(4));
    EXPECT_THAT(p.status_row(),
                ElementsAre(Pair("build-status build-success", "✓ build_apk.sh completed successfully")));
    std::vector<std::string> texts;
    for (const auto& line : p.lines("build-log-scroll")) texts.push_back(line.second);
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[3], "📝 Created build_apk.sh") << "no logo, so the scripts come first";
    EXPECT_EQ(texts[4], "▶ Running build_apk.sh…");
    EXPECT_THAT(texts, Contains("📦 APK copied to: ./quill-debug.apk"));
    // The view shows exactly the items of build_log, and the stub build leaves the APK in the
    // project folder.
    EXPECT_EQ(texts, p.s.build_log.peek().items());
    EXPECT_TRUE(std::filesystem::exists(stub.project() / "quill-debug.apk"));
}

}  // namespace
}  // namespace kv::project_screen
