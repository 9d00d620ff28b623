/*
 * Checks the screenshots card's language tab bar and its add-language dropdown. It covers markup
 * and tab roles, opening and closing the dropdown, adding, selecting and removing languages, codes
 * missing from the language table, and a removed language coming back with its data. The helpers
 * find a tab by its visible name, and its remove button as the tab's second child. The tests watch
 * the saved file, the in-memory project, and the fixture's active-tab and picker-open signals. The
 * active tab can differ from the saved locale.
 */
#include "project_screen/language_tabs.hpp"

#include <gtest/gtest.h>

#include "card_fixture.hpp"
#include "project_screen/language_edit.hpp"

namespace kv::project_screen {
namespace {

using card_test::CardsFixture;

// Default project with the given locale list; every other field keeps its default.
store::ProjectState with_locales(std::vector<std::string> locales) {
    store::ProjectState s = store::default_project_state();
    s.locales = std::move(locales);
    return s;
}

// The tab with this name.
ui::NodeId tab(CardsFixture& f, std::string_view name) {
    // Matches the text of the tab's first child, its name span; with duplicate names the first tab
    // wins, and with none the test is marked failed and NO_NODE returned.
    for (auto id : f.page().find_by_class("lang-tab")) {
        if (f.h().text(f.page().element_children(id).at(0)) == name) return id;
    }
    ADD_FAILURE() << "no tab " << name;
    return ui::NO_NODE;
}
// The remove button is a tab's second child. The English tab holds only its name, so asking for
// its button fails the check and returns NO_NODE.
ui::NodeId remove_button(CardsFixture& f, std::string_view name) {
    const auto parts = f.page().element_children(tab(f, name));
    EXPECT_EQ(parts.size(), 2u) << name;
    return parts.size() == 2 ? parts[1] : ui::NO_NODE;
}
// Codes listed in the open dropdown, in their shown order.
std::vector<std::string> dropdown_codes(CardsFixture& f) { return f.texts("lang-picker-code"); }

TEST(LanguageTabs, ANewProjectHasOneEnglishTabAndOffersTheOtherNine) {
    CardsFixture f;
    const auto bar = f.h().find("lang-tab-bar");
    // The tab bar's parent is the screenshots card itself.
    EXPECT_EQ(f.page().node(f.page().node(bar)->parent)->id, f.h().find("card-screenshots"));
    // A tab for keyboards and screen readers: only the chosen one is in the Tab order.
    EXPECT_EQ(f.html(tab(f, "English")),
              "<div class=\"lang-tab lang-tab-active\"><span class=\"lang-tab-name\" role=\"tab\" tabindex=\"0\" "
              "aria-selected=\"true\">English</span></div>");
    EXPECT_EQ(f.page().attr(bar, "role"), "tablist");
    const auto add = f.h().find("lang-tab-add");
    EXPECT_EQ(
        f.html(f.h().find("lang-tab-add-wrapper")),
        "<div class=\"lang-tab-add-wrapper\"><button class=\"lang-tab-add\" title=\"Add language\">+</button></div>");
    EXPECT_EQ(f.html(f.h().find("lang-tab-bar-right")),
              "<div class=\"lang-tab-bar-right\"><div class=\"lang-tab-bar-right-inner\"><div "
              "class=\"lang-tab-images-row\"><button class=\"btn btn-sm\">Choose Images…</button></div><p "
              "class=\"lang-tab-images-hint\">Images added here are specific to this language tab.</p></div></div>");
    // Opening the dropdown only toggles a signal, so nothing is saved; the add button gains an
    // open class and a backdrop appears.
    EXPECT_FALSE(f.saves([&] { f.h().click(add); })) << "opening the dropdown saves nothing";
    EXPECT_EQ(f.cls_of(add), "lang-tab-add lang-tab-add-open");
    EXPECT_TRUE(f.h().exists("lang-picker-backdrop"));
    // Every table code except en-US, already present, is offered, ordered by code.
    EXPECT_EQ(dropdown_codes(f),
              (std::vector<std::string>{"ar-SA", "fr-FR", "hi", "id", "ms", "sq", "tr", "ur", "zh-Hans"}));
    EXPECT_EQ(f.texts("lang-picker-name").at(8), "Chinese (Simplified)");
    EXPECT_EQ(f.html(f.page().find_by_class("lang-picker-item").at(0)),
              "<button class=\"lang-picker-item\"><span class=\"lang-picker-name\">Arabic</span><span "
              "class=\"lang-picker-code\">ar-SA</span></button>");
    EXPECT_FALSE(f.h().exists("lang-picker-empty"));
    // A second click on add closes the dropdown, and so does a click on the backdrop, which also
    // clears picker_open.
    f.h().click(add);
    EXPECT_FALSE(f.h().exists("lang-picker-dropdown"));
    f.h().click(add);
    f.h().click(f.h().find("lang-picker-backdrop"));
    EXPECT_FALSE(f.h().exists("lang-picker-dropdown"));
    EXPECT_FALSE(f.h().exists("lang-picker-backdrop"));
    EXPECT_FALSE(f.picker_open.peek());
}

TEST(LanguageTabs, AddingSelectsTheNewTabClosesTheDropdownAndSaves) {
    CardsFixture f;
    f.h().click(f.h().find("lang-tab-add"));
    // Picking a name in the dropdown adds that code and saves.
    EXPECT_TRUE(f.saves([&] { f.h().click(f.h().find_text("French")); }));
    EXPECT_EQ(f.texts("lang-tab-name"), (std::vector<std::string>{"English", "French"}));
    EXPECT_EQ(f.cls_of(tab(f, "French")), "lang-tab lang-tab-active");
    EXPECT_EQ(f.cls_of(tab(f, "English")), "lang-tab");
    EXPECT_EQ(f.html(remove_button(f, "French")),
              "<button class=\"lang-tab-remove\" title=\"Remove language\">×</button>");
    EXPECT_FALSE(f.h().exists("lang-picker-dropdown"));
    EXPECT_EQ(f.cls_of(f.h().find("lang-tab-add")), "lang-tab-add");
    // The saved locale stays the first entry, en-US, while the active tab, held apart in its own
    // signal, moves to French.
    const auto saved = f.on_disk();
    EXPECT_EQ(saved.locales, (std::vector<std::string>{"en-US", "fr-FR"}));
    EXPECT_EQ(saved.locale, "en-US");
    // Adding also creates source and caption entries for the new code in memory.
    EXPECT_TRUE(f.project.peek().locale_sources.contains("fr-FR"));
    EXPECT_TRUE(f.project.peek().locale_texts.contains("fr-FR"));
    EXPECT_EQ(f.active.peek(), "fr-FR");
    f.h().click(f.h().find("lang-tab-add"));
    // French is now present, so one code fewer is offered.
    EXPECT_EQ(dropdown_codes(f).size(), 8u);
    // A tab click closes the dropdown and selects without saving.
    EXPECT_FALSE(f.saves([&] { f.h().click(tab(f, "English")); }));
    EXPECT_FALSE(f.h().exists("lang-picker-dropdown"));
    EXPECT_EQ(f.active.peek(), "en-US");
}

// Each case picks a tab, opens the dropdown, removes one language and checks the result. The
// selection moves to the first remaining tab only when the removed tab was the selected one, and
// in every case the saved locale is the first remaining code. A duplicated code is removed in
// full, and a code outside the table, shown by its code, is removed the same way.
TEST(LanguageTabs, RemovingMovesTheSelectionOnlyOffARemovedTab) {
    struct Case {
        std::vector<std::string> locales;
        std::string selected;
        std::string removed;
        std::vector<std::string> after;
        std::string selected_after;
        std::string locale_after;
    };
    const std::vector<Case> cases = {
        {{"en-US", "fr-FR", "hi"}, "hi", "hi", {"en-US", "fr-FR"}, "en-US", "en-US"},
        {{"en-US", "fr-FR", "hi"}, "en-US", "fr-FR", {"en-US", "hi"}, "en-US", "en-US"},
        {{"en-US", "fr-FR", "hi"}, "hi", "fr-FR", {"en-US", "hi"}, "hi", "en-US"},
        {{"fr-FR", "en-US"}, "fr-FR", "fr-FR", {"en-US"}, "en-US", "en-US"},
        {{"fr-FR", "en-US"}, "en-US", "fr-FR", {"en-US"}, "en-US", "en-US"},
        {{"en-US", "fr-FR", "fr-FR"}, "fr-FR", "fr-FR", {"en-US"}, "en-US", "en-US"},
        {{"en-US", "de-DE"}, "de-DE", "de-DE", {"en-US"}, "en-US", "en-US"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed + " of " + std::to_string(c.locales.size()));
        CardsFixture f(with_locales(c.locales));
        EXPECT_EQ(f.on_disk().locale, c.locales.front());
        // Selects the tab at the position of the selected code's first occurrence; with duplicates
        // std::find stops at the first.
        f.h().click(f.page()
                        .find_by_class("lang-tab")
                        .at(static_cast<std::size_t>(std::find(c.locales.begin(), c.locales.end(), c.selected) -
                                                     c.locales.begin())));
        // The dropdown is opened first so the test can see that removal leaves it open.
        f.h().click(f.h().find("lang-tab-add"));
        // language_name gives the tab's label; for a code outside the table that label is the code
        // itself, as the next test shows.
        const std::string name = std::string(language_name(c.removed));
        EXPECT_TRUE(f.saves([&] { f.h().click(remove_button(f, name)); }));
        EXPECT_EQ(f.on_disk().locales, c.after);
        EXPECT_EQ(f.on_disk().locale, c.locale_after);
        EXPECT_EQ(f.active.peek(), c.selected_after);
        EXPECT_TRUE(f.picker_open.peek()) << "removing leaves the dropdown as it was";
        // Whatever was removed, exactly one tab stays active.
        EXPECT_EQ(f.texts("lang-tab-active").size(), 1u);
    }
}

// de-DE has no table entry. Its tab shows the code and gets a remove button, unlike English. The
// dropdown still offers the same nine codes, so de-DE is never among them.
TEST(LanguageTabs, ACodeOutsideTheTableIsShownByItsCodeAndNeverOffered) {
    CardsFixture f(with_locales({"en-US", "de-DE"}));
    EXPECT_EQ(f.texts("lang-tab-name"), (std::vector<std::string>{"English", "de-DE"}));
    EXPECT_EQ(f.page().find_by_class("lang-tab-remove").size(), 1u);
    f.h().click(f.h().find("lang-tab-add"));
    EXPECT_EQ(dropdown_codes(f).size(), 9u);
}

// With every table code present, the dropdown holds only the note.
TEST(LanguageTabs, AllTenPresentLeavesOnlyTheNote) {
    CardsFixture f(with_locales({"en-US", "ar-SA", "fr-FR", "hi", "id", "ms", "sq", "tr", "ur", "zh-Hans"}));
    f.h().click(f.h().find("lang-tab-add"));
    EXPECT_EQ(f.html(f.h().find("lang-picker-dropdown")),
              "<div class=\"lang-picker-dropdown\"><p class=\"lang-picker-empty\">All languages added</p></div>");
}

// Removing drops the code from locales but keeps its images and captions in the file, so adding it
// again shows them.
TEST(LanguageTabs, ARemovedLanguageComesBackWithItsImagesAndCaptions) {
    store::ProjectState state = with_locales({"en-US", "fr-FR"});
    state.locale_sources["fr-FR"] = {"/shots/a.png"};
    state.locale_texts["fr-FR"] = {{"Bonjour", "Salut"}};
    CardsFixture f(state);
    f.h().click(remove_button(f, "French"));
    EXPECT_EQ(f.on_disk().locale_sources.at("fr-FR").size(), 1u) << "kept in the file";
    f.h().click(f.h().find("lang-tab-add"));
    f.h().click(f.h().find_text("French"));
    EXPECT_EQ(f.texts("source-path"), std::vector<std::string>{"/shots/a.png"});
    EXPECT_EQ(f.page().prop(f.page().find_by_class("small-input").at(0), "value"), "Bonjour");
    // Picking a language already present changes and saves nothing.
    EXPECT_FALSE(f.saves([&] {
        // The pick handler is called directly because French is no longer offered in the dropdown;
        // a pick of a code already present must not save.
        on_language_pick(CardProps{ProjectEditor{f.project, f.dir()}, f.active, f.picker_open}, "fr-FR");
    }));
}

}  // namespace
}  // namespace kv::project_screen
