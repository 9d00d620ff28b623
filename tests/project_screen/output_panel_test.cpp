/*
 * Checks the output panel's five tabs against the screen signals. It covers tab labels and count
 * badges, the active tab, the empty texts, the progress log, previews with a versioned address,
 * saved output rows and the build spinner. It also checks that unrelated project edits send no
 * page edits. Panel holds fresh signals starting on the Progress tab, a run version of 7, and a
 * harness that renders the panel from both. The log_line_class test at the end checks how the
 * Build, App Store Connect and Google Play logs colour a line.
 */
#include "project_screen/output_panel.hpp"

#include <gtest/gtest.h>

#include "panel_fixture.hpp"
#include "platform/process_lines.hpp"
#include "project_screen/log_line_class.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::project_screen {
namespace {

using ui_test::UiHarness;

// Members are built in declaration order, so both signals exist before the harness renders the
// panel that reads them.
struct Panel {
    ScreenSignals s = panel_test::fresh_signals(OutputTab::Progress);
    ui::Signal<std::uint64_t> version{7};
    UiHarness h{ui::component(OutputPanel, OutputPanelProps{s, version})};

    // Class strings of each tab, in bar order.
    std::vector<std::string> tab_classes() {
        std::vector<std::string> out;
        for (auto id : h.page().element_children(h.find("output-tabs"))) out.push_back(*h.page().attr(id, "class"));
        return out;
    }
    std::vector<std::string> tab_texts() {
        std::vector<std::string> out;
        for (auto id : h.page().element_children(h.find("output-tabs"))) out.push_back(h.text(id));
        return out;
    }
    ui::NodeId tab(std::size_t i) { return h.page().element_children(h.find("output-tabs")).at(i); }
    std::size_t batches() { return h.page().batches().size(); }
    // Counts the page edits in every batch from the given index onward, so a count taken before an
    // action measures only what that action sent.
    std::size_t edits_since(std::size_t batch) {
        std::size_t n = 0;
        for (std::size_t b = batch; b < batches(); ++b) n += h.page().batches()[b].size();
        return n;
    }
};

// With every list empty, no tab has a badge and each of the first three views holds only its empty
// text.
TEST(OutputPanel, EmptyListsShowNoBadgesAndTheEmptyTexts) {
    Panel p;
    EXPECT_EQ(p.tab_texts(),
              (std::vector<std::string>{"Progress", "Generated Images", "Saved Screenshots", "🚀 Publish", "🔨 Build"}));
    EXPECT_FALSE(p.h.exists("tab-badge"));
    EXPECT_FALSE(p.h.exists("spinner"));
    const std::pair<std::size_t, const char*> views[] = {
        {0, "Progress will appear here when you generate screenshots."},
        {1, "Generated previews will appear here."},
        {2, "Saved file paths will appear here."},
    };
    for (const auto& [i, text] : views) {
        p.h.click(p.tab(i));
        EXPECT_EQ(p.h.text(p.h.find("output-empty")), text);
        EXPECT_EQ(p.h.page().element_children(p.h.find("output-content")).size(), 1u);
    }
}

// Each row is the class list after selecting that tab. "active" is added to the chosen tab and
// placed before the Publish and Build tabs' own classes, which they keep.
TEST(OutputPanel, ExactlyOneTabIsActiveAndThePublishAndBuildClassesStay) {
    Panel p;
    const std::vector<std::vector<std::string>> expected{
        {"output-tab active", "output-tab", "output-tab", "output-tab output-tab-publish",
         "output-tab output-tab-build"},
        {"output-tab", "output-tab active", "output-tab", "output-tab output-tab-publish",
         "output-tab output-tab-build"},
        {"output-tab", "output-tab", "output-tab active", "output-tab output-tab-publish",
         "output-tab output-tab-build"},
        {"output-tab", "output-tab", "output-tab", "output-tab active output-tab-publish",
         "output-tab output-tab-build"},
        {"output-tab", "output-tab", "output-tab", "output-tab output-tab-publish",
         "output-tab active output-tab-build"},
    };
    EXPECT_EQ(p.tab_classes(), expected[0]);
    // The visiting order ends on tab 0, so the later click is on the tab already selected; the
    // signal's value equals the tab's index.
    for (std::size_t i : {3u, 1u, 4u, 2u, 0u}) {
        p.h.click(p.tab(i));
        EXPECT_EQ(p.s.output_tab.peek(), static_cast<OutputTab>(i));
        EXPECT_EQ(p.tab_classes(), expected[i]);
    }
    // Clicking the selected tab keeps it and changes nothing in the page.
    const auto before = p.batches();
    p.h.click(p.tab(0));
    EXPECT_EQ(p.tab_classes(), expected[0]);
    EXPECT_EQ(p.edits_since(before), 0u);
    // The Publish and Build tabs swap in their own panels.
    p.h.click(p.tab(3));
    EXPECT_TRUE(p.h.exists("publish-panel"));
    p.h.click(p.tab(4));
    EXPECT_TRUE(p.h.exists("build-panel"));
}

TEST(OutputPanel, BadgesCountTheirListsAndTheBuildSpinnerFollowsTheBuild) {
    Panel p;
    p.s.progress_log.write()->append("one line");
    p.s.project.update([](store::ProjectState& s) {
        for (int i = 0; i < 12; ++i) s.generated_urls.push_back("/localimg/%2Fp" + std::to_string(i));
        s.output_paths = {{"Android Phone", "/p/output/en-US/android_phone.png"}};
    });
    p.h.run_until_idle();
    // A badge is appended to a tab's text only for a non-empty list, so Progress1 means one log
    // line; Publish and Build show none here.
    EXPECT_EQ(p.tab_texts(), (std::vector<std::string>{"Progress1", "Generated Images12", "Saved Screenshots1",
                                                       "🚀 Publish", "🔨 Build"}));
    p.h.click(p.tab(2));
    // The build runs while the Saved tab is shown, to check that the spinner sits on the Build tab
    // anyway.
    p.s.build_status.set(BuildStatus::running("build_apk.sh"));
    p.h.run_until_idle();
    const auto spinner = p.h.find("spinner");
    EXPECT_EQ(*p.h.page().attr(spinner, "class"), "spinner spinner-dark");
    EXPECT_EQ(p.h.page().node(spinner)->parent, p.tab(4)) << "on the Build tab while another is shown";
    // A finished build removes the spinner.
    p.s.build_status.set(BuildStatus::success("build_apk.sh"));
    p.h.run_until_idle();
    EXPECT_FALSE(p.h.exists("spinner"));
}

// In the progress view every line gets only the base class, even lines that start with an error or
// success mark.
TEST(OutputPanel, ProgressLinesArePlainAndInOrder) {
    Panel p;
    for (const char* line : {"─── Generating locale: en-US (1 image(s)) ───", "❌ error", "✅ Saved"}) {
        p.s.progress_log.write()->append(line);
    }
    p.h.run_until_idle();
    const auto box = p.h.find("log-scroll");
    std::vector<std::string> texts;
    for (auto id : p.h.page().element_children(box)) {
        EXPECT_EQ(*p.h.page().attr(id, "class"), "log-line");
        texts.push_back(p.h.text(id));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"─── Generating locale: en-US (1 image(s)) ───", "❌ error", "✅ Saved"}));
    // A clear brings the empty text back; the next line a fresh box.
    p.s.progress_log.write()->clear();
    p.h.run_until_idle();
    EXPECT_TRUE(p.h.exists("output-empty"));
    p.s.progress_log.write()->append("again");
    p.h.run_until_idle();
    EXPECT_EQ(p.h.text(p.h.find("log-scroll")), "again");
}

// Three images for each of two languages are numbered 1 to 6 in list order, not per language, and
// every address gets the version signal as a query.
TEST(OutputPanel, PreviewsAreNumberedOverAllLanguagesWithTheirVersionedAddress) {
    Panel p;
    p.s.project.update([](store::ProjectState& s) {
        for (const char* l : {"en-US", "de-DE"})
            for (int i = 1; i <= 3; ++i)
                s.generated_urls.push_back("/localimg/%2Fp%2F" + std::string(l) + std::to_string(i) + ".png");
    });
    p.h.click(p.tab(1));
    const auto items = p.h.all("preview-item");
    ASSERT_EQ(items.size(), 6u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto kids = p.h.page().element_children(items[i]);
        ASSERT_EQ(kids.size(), 2u);
        EXPECT_EQ(*p.h.page().attr(kids[0], "class"), "preview-label");
        EXPECT_EQ(p.h.text(kids[0]), "Screen " + std::to_string(i + 1));
        EXPECT_EQ(*p.h.page().attr(kids[1], "class"), "preview-img");
        EXPECT_EQ(p.h.page().node(kids[1])->tag, "img");
    }
    // Index 3 is the first de-DE image, shown with version 7.
    EXPECT_EQ(*p.h.page().attr(p.h.all("preview-img")[3], "src"), "/localimg/%2Fp%2Fde-DE1.png?v=7");
    // A new run's version gives every image a new address.
    p.s.project.update([](store::ProjectState&) {});
    p.version.set(8);
    p.h.run_until_idle();
    // After the version changes to 8, the first address carries the new value.
    EXPECT_EQ(*p.h.page().attr(p.h.all("preview-img")[0], "src"), "/localimg/%2Fp%2Fen-US1.png?v=8");
}

// Each saved path becomes a row of label and path text; a path byte that is not valid UTF-8 is
// shown as the replacement character.
TEST(OutputPanel, SavedRowsSitInTheContentAreaWithTheirPathsAsText) {
    Panel p;
    p.s.project.update([](store::ProjectState& s) {
        s.output_paths = {{"iOS iPhone 6.7\" Display [en-US] #1", "/p/fastlane/screenshots/ios/en-US/a.png"},
                          {"Android Phone", std::filesystem::path("/p/caf\xE9/android_phone.png")}};
    });
    p.h.click(p.tab(2));
    const auto rows = p.h.page().element_children(p.h.find("output-content"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*p.h.page().attr(rows[0], "class"), "output-row");
    EXPECT_EQ(p.h.text(p.h.all("output-label")[0]), "iOS iPhone 6.7\" Display [en-US] #1");
    EXPECT_EQ(p.h.text(p.h.all("output-path")[1]), "/p/caf\uFFFD/android_phone.png");
}

// Large lists are loaded first. Then, on each of three views, a change to app_name, which none of
// them shows, must send zero page edits.
TEST(OutputPanel, AnEditElsewhereInTheProjectSendsNoEdits) {
    Panel p;
    p.s.project.update([](store::ProjectState& s) {
        for (int i = 0; i < 100; ++i) s.generated_urls.push_back("/localimg/%2Fp" + std::to_string(i));
        for (int i = 0; i < 600; ++i) s.output_paths.push_back({"label", "/p/" + std::to_string(i)});
    });
    for (std::size_t tab : {1u, 2u, 0u}) {
        p.h.click(p.tab(tab));
        const auto before = p.batches();
        p.s.project.write()->app_name += "x";
        p.h.run_until_idle();
        EXPECT_EQ(p.edits_since(before), 0u) << tab;
    }
}

TEST(LogLineClass, EachLogHasItsOwnTests) {
    using L = LogList;
    struct Case {
        const char* line;
        const char* build;
        const char* asc;
        const char* gplay;
    };
    const Case cases[] = {
        {"Warning: ERROR in step 2", "log-line log-error", "log-line log-error", "log-line log-error"},
        {"⚠️ skipped", "log-line log-warn", "log-line log-warn", "log-line"},
        {"🎉 Done", "log-line log-success", "log-line", "log-line log-success"},
        {"✅ Uploaded", "log-line log-success", "log-line", "log-line log-success"},
        {"✗ failed", "log-line", "log-line log-error", "log-line log-error"},
        {"❌ failed", "log-line log-error", "log-line", "log-line"},
        {"✅ No errors found", "log-line log-error", "log-line log-error", "log-line log-error"},
        {"3 Errors, no terror", "log-line log-error", "log-line log-error", "log-line log-error"},
        {"WARNİNG: dotted capital I", "log-line", "log-line", "log-line"},
        {"a WARNING", "log-line log-warn", "log-line log-warn", "log-line"},
        {" ✅ indented", "log-line", "log-line", "log-line"},
        {"\xE2\x9C", "log-line", "log-line", "log-line"},
        {"", "log-line", "log-line", "log-line"},
        {"plain", "log-line", "log-line", "log-line"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log_line_class(L::Build, c.line), c.build) << c.line;
        EXPECT_EQ(log_line_class(L::AppStoreConnect, c.line), c.asc) << c.line;
        EXPECT_EQ(log_line_class(L::GooglePlay, c.line), c.gplay) << c.line;
    }
    // A line cut short keeps the colour of what was kept: the note adds no word of its own.
    EXPECT_EQ(log_line_class(L::Build, "✅ built" + platform::cut_note(123456)), "log-line log-success");
    EXPECT_EQ(log_line_class(L::Build, "plain" + platform::cut_note(1)), "log-line");
}

}  // namespace
}  // namespace kv::project_screen
