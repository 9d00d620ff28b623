/*
 * Tests the source list of the screenshots card, which shows each language's source images as
 * cards with title and description inputs. CardsFixture clicks, answers file dialogs and types.
 * `on_disk` reads back the saved project, and `saves` reports whether an action wrote it. Each
 * locale has its own `locale_sources` and `locale_texts`, kept in step by index. The first
 * language's captions are also mirrored into `manual_texts`, but only into entries that already
 * exist.
 */
#include "project_screen/source_list.hpp"

#include <gtest/gtest.h>

#include "card_fixture.hpp"

namespace kv::project_screen {
namespace {

using card_test::CardsFixture;
namespace fs = std::filesystem;

// A default project with two languages, en-US listed first.
store::ProjectState two_languages() {
    store::ProjectState s = store::default_project_state();
    s.locales = {"en-US", "fr-FR"};
    return s;
}

// A locale that has no entry in `locale_sources` reads as an empty list.
std::vector<fs::path> sources(const store::ProjectState& s, const std::string& locale) {
    auto it = s.locale_sources.find(locale);
    return it == s.locale_sources.end() ? std::vector<fs::path>{} : it->second;
}

// Opens the file dialog with the pick button and answers it with the given paths; an empty list
// stands for a cancelled dialog.
void choose(CardsFixture& f, std::vector<fs::path> picked) {
    f.h().click(f.h().find_text("Choose Images…"));
    f.h().answer_paths(std::move(picked));
}

TEST(SourceList, PickingListsEachFileOnceWithItsCaptionSlots) {
    CardsFixture f;
    EXPECT_EQ(f.html(f.h().find("source-empty")),
              "<p class=\"source-empty\">Add source screenshots for this language tab to get started.</p>");
    EXPECT_FALSE(f.h().exists("source-count"));
    f.h().click(f.h().find_text("Choose Images…"));
    ASSERT_EQ(f.h().services().dialogs_opened.size(), 1u);
    const auto& dialog = f.h().services().dialogs_opened[0];
    EXPECT_EQ(f.h().services().dialogs.front().kind, ui_test::FakeServices::DialogKind::OpenFiles);
    EXPECT_EQ(dialog.title, "") << "no title";
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, "Images");
    EXPECT_EQ(dialog.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg"}));
    // "/s//a.png" names the same file as "/s/a.png" and is dropped, leaving two sources and two
    // caption slots.
    EXPECT_TRUE(f.saves([&] { f.h().answer_paths({"/s/a.png", "/s/b.png", "/s//a.png"}); }));
    EXPECT_EQ(sources(f.on_disk(), "en-US"), (std::vector<fs::path>{"/s/a.png", "/s/b.png"}));
    EXPECT_EQ(f.on_disk().locale_texts.at("en-US").size(), 2u);
    EXPECT_EQ(f.h().text(f.h().find("source-count")), "2 image(s)");
    EXPECT_EQ(f.texts("source-index"), (std::vector<std::string>{"1.", "2."}));
    // "/s/c.png" is added once even though it was picked twice, and the already known "/s/a.png"
    // is not added again.
    EXPECT_TRUE(f.saves([&] { choose(f, {"/s/a.png", "/s/c.png", "/s/c.png"}); })) << "saved even for known files";
    EXPECT_EQ(sources(f.on_disk(), "en-US"), (std::vector<fs::path>{"/s/a.png", "/s/b.png", "/s/c.png"}));
    EXPECT_TRUE(f.saves([&] { choose(f, {"/s/b.png"}); })) << "every pick saves once";
    EXPECT_EQ(f.h().text(f.h().find("source-count")), "3 image(s)");
    // A cancelled dialog answers with no paths and saves nothing.
    EXPECT_FALSE(f.saves([&] { choose(f, {}); })) << "cancelled";
}

TEST(SourceList, ACardShowsItsThumbnailNumberPathCaptionsAndRemoveButton) {
    store::ProjectState s = store::default_project_state();
    s.locale_sources["en-US"] = {"/Shots/a b é.png"};
    s.locale_texts["en-US"] = {{"Welcome <b>", "Plan"}};
    CardsFixture f(s);
    // The thumbnail URL is "/localimg/" followed by the whole percent-encoded path. The path is
    // split into a folder part and a file name, and the caption value is HTML-escaped.
    EXPECT_EQ(f.html(f.h().find("source-list")),
              "<div class=\"source-list\"><div class=\"source-item\"><img class=\"source-thumb\" "
              "src=\"/localimg/%2FShots%2Fa%20b%20%C3%A9.png\"></img><div class=\"source-item-right\"><div "
              "class=\"source-info\"><span class=\"source-index\">1.</span><span class=\"source-path\" "
              "title=\"/Shots/a b é.png\"><span class=\"path-folder\">/Shots/</span><span "
              "class=\"path-name\">a b é.png</span></span></div><div class=\"manual-inputs\"><input "
              "class=\"text-input small-input\" placeholder=\"Title (e.g. Welcome)\" .value=\"Welcome "
              "&lt;b&gt;\"></input><input class=\"text-input small-input\" placeholder=\"Short description…\" "
              ".value=\"Plan\"></input></div><button class=\"btn-remove\" title=\"Remove "
              "image\">✕</button></div></div></div>");
    EXPECT_EQ(f.h().text(f.h().find("source-count")), "1 image(s)");
}

TEST(SourceList, RemovingACardKeepsCaptionsWithTheirImages) {
    store::ProjectState s = two_languages();
    s.locale_sources["en-US"] = {"/a", "/b", "/c"};
    s.locale_texts["en-US"] = {{"A", "a"}, {"B", "b"}, {"C", "c"}};
    s.locale_sources["fr-FR"] = {"/f1", "/f2"};
    s.manual_texts = {{"M1", ""}, {"M2", ""}, {"M3", ""}};
    CardsFixture f(s);
    // Removes the second card, "/b", which must also drop its caption and `manual_texts` entry 1.
    EXPECT_TRUE(f.saves([&] { f.h().click(f.page().find_by_class("btn-remove").at(1)); }));
    auto saved = f.on_disk();
    EXPECT_EQ(sources(saved, "en-US"), (std::vector<fs::path>{"/a", "/c"}));
    EXPECT_EQ(saved.locale_texts.at("en-US"), (std::vector<store::ScreenshotText>{{"A", "a"}, {"C", "c"}}));
    EXPECT_EQ(saved.manual_texts.size(), 2u);
    EXPECT_EQ(f.texts("source-index"), (std::vector<std::string>{"1.", "2."}));
    EXPECT_EQ(f.texts("source-path"), (std::vector<std::string>{"/a", "/c"}));
    // Input 2 is the title field of the second card, now "/c", so it holds "C".
    EXPECT_EQ(f.page().prop(f.page().find_by_class("small-input").at(2), "value"), "C");
    // Another language's removal takes manual_texts entry i too.
    f.h().click(f.page().find_by_class("lang-tab").at(1));
    // Removing fr-FR's first card drops `manual_texts` entry 0, leaving only M3 after M2 went
    // earlier.
    f.h().click(f.page().find_by_class("btn-remove").at(0));
    saved = f.on_disk();
    EXPECT_EQ(sources(saved, "fr-FR"), std::vector<fs::path>{"/f2"});
    EXPECT_EQ(saved.manual_texts, (std::vector<store::ScreenshotText>{{"M3", ""}}));
    EXPECT_EQ(sources(saved, "en-US").size(), 2u);
}

TEST(SourceList, CaptionEditsMirrorIntoManualTextsOnlyForTheFirstLanguageAndExistingEntries) {
    struct Case {
        std::size_t manual_count;
        std::size_t tab;   // 0: en-US (first), 1: fr-FR
        std::size_t card;  // 0-based
        bool mirrored;
    };
    // Each case is {manual_texts size, tab, card, mirrored}. With a single manual entry, card 1 is
    // past its end. fr-FR never mirrors. Both first-language cases that fall within the manual
    // entries do mirror.
    const std::vector<Case> cases = {{1, 0, 1, false}, {3, 0, 1, true}, {3, 1, 1, false}, {3, 0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.manual_count) + "/" + std::to_string(c.tab) + "/" + std::to_string(c.card));
        store::ProjectState s = two_languages();
        s.locale_sources["en-US"] = {"/a", "/b"};
        s.locale_sources["fr-FR"] = {"/x", "/y"};
        s.locale_texts["en-US"] = {{"A", ""}, {"B", ""}};
        s.locale_texts["fr-FR"] = {{"X", ""}, {"Y", ""}};
        s.manual_texts.assign(c.manual_count, store::ScreenshotText{"M", "m"});
        CardsFixture f(s);
        f.h().click(f.page().find_by_class("lang-tab").at(c.tab));
        const std::string locale = c.tab == 0 ? "en-US" : "fr-FR";
        const auto inputs = f.page().find_by_class("small-input");
        // Each card has two inputs, the title at card*2 and the description at card*2+1.
        f.h().input(inputs.at(c.card * 2), "New");
        f.h().input(inputs.at(c.card * 2 + 1), "sub");
        const auto saved = f.on_disk();
        EXPECT_EQ(saved.locale_texts.at(locale).at(c.card), (store::ScreenshotText{"New", "sub"}));
        ASSERT_EQ(saved.manual_texts.size(), c.manual_count) << "never lengthened";
        if (c.card < c.manual_count) {
            const store::ScreenshotText expected =
                c.mirrored ? store::ScreenshotText{"New", "sub"} : store::ScreenshotText{"M", "m"};
            EXPECT_EQ(saved.manual_texts[c.card], expected);
        }
    }
}

TEST(SourceList, AShortCaptionListShowsEmptyFieldsAndTypingCreatesTheCaptionsUpToIt) {
    store::ProjectState s = store::default_project_state();
    s.locale_sources["en-US"] = {"/a", "/b", "/c"};
    CardsFixture f(s);
    // Written after the fixture is built, with fewer captions than sources; `run_until_idle`
    // renders the change.
    f.project.write()->locale_texts["en-US"] = {{"A", "a"}};  // as an older file held it
    f.h().run_until_idle();
    const auto inputs = f.page().find_by_class("small-input");
    // Three cards with two inputs each; the third card's fields show empty.
    ASSERT_EQ(inputs.size(), 6u);
    EXPECT_EQ(f.page().prop(inputs[4], "value"), "");
    // Typing into the third title fills the missing second caption with empties so the index lines
    // up.
    f.h().type_fast(inputs[4], "Third");
    EXPECT_EQ(f.on_disk().locale_texts.at("en-US"),
              (std::vector<store::ScreenshotText>{{"A", "a"}, {"", ""}, {"Third", ""}}));
}

TEST(SourceList, APickGoesToTheLanguageSelectedAtTheClick) {
    CardsFixture f(two_languages());
    // The dialog opened on en-US keeps that language as its target even after the tab is switched
    // before the answer arrives.
    f.h().click(f.h().find_text("Choose Images…"));  // for en-US
    f.h().click(f.page().find_by_class("lang-tab").at(1));
    f.h().answer_paths({"/en.png"});
    EXPECT_EQ(sources(f.on_disk(), "en-US"), std::vector<fs::path>{"/en.png"});
    EXPECT_TRUE(sources(f.on_disk(), "fr-FR").empty());
    EXPECT_TRUE(f.h().exists("source-empty")) << "the French tab shows its own empty list";

    // The language removed while its dialog is open still gets the files.
    f.h().click(f.h().find_text("Choose Images…"));  // for fr-FR
    // fr-FR is removed while its dialog is open. The files still go under fr-FR in
    // `locale_sources`, with a caption slot, although fr-FR has left `locales`.
    f.h().click(f.h().find("lang-tab-remove"));
    f.h().answer_paths({"/fr.png"});
    const auto saved = f.on_disk();
    EXPECT_EQ(saved.locales, std::vector<std::string>{"en-US"});
    EXPECT_EQ(sources(saved, "fr-FR"), std::vector<fs::path>{"/fr.png"});
    EXPECT_EQ(saved.locale_texts.at("fr-FR").size(), 1u);
}

TEST(SourceList, ASwitchOfTabsRendersOnlyTheNewList) {
    store::ProjectState s = two_languages();
    s.locale_sources["en-US"] = {"/a", "/b"};
    s.locale_sources["fr-FR"] = {"/x", "/y"};
    CardsFixture f(s);
    const auto batches_before = f.page().batches().size();
    // The first card's node must not be touched by the tab switch.
    const auto title_node = f.page().find_by_class("card").at(0);
    f.h().click(f.page().find_by_class("lang-tab").at(1));
    // The switch must produce exactly one batch of page edits.
    ASSERT_EQ(f.page().batches().size(), batches_before + 1);
    for (const auto& e : f.page().batches().back()) {
        EXPECT_NE(e.id, title_node);
        const auto* n = f.page().node(e.id);
        ASSERT_NE(n, nullptr);
        // Every edit lands inside the screenshots card.
        auto id = e.id;
        // Walks up the parents until it reaches the screenshots card or runs out of nodes at
        // NO_NODE.
        while (id != ui::NO_NODE && f.page().attr(id, "class") != "card card-screenshots")
            id = f.page().node(id)->parent;
        EXPECT_NE(id, ui::NO_NODE) << static_cast<int>(e.op) << " " << e.name << " " << e.value;
    }
    EXPECT_EQ(f.texts("source-path"), (std::vector<std::string>{"/x", "/y"}));
}

TEST(SourceList, AnEditElsewhereLeavesTheListAsBuilt) {
    store::ProjectState s = store::default_project_state();
    s.locale_sources["en-US"] = {"/a", "/b"};
    CardsFixture f(s);
    const auto before = f.page().find_by_class("source-item");
    f.h().input(f.nth("text-input", 0), "Name");
    f.h().input(f.nth("small-input", 0), "Title");
    // Editing the name and a caption keeps the same source-item node IDs, so the list is not
    // rebuilt.
    EXPECT_EQ(f.page().find_by_class("source-item"), before);
    EXPECT_EQ(f.on_disk().locale_texts.at("en-US").at(0).title, "Title");
}

}  // namespace
}  // namespace kv::project_screen
