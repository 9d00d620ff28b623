// Every text field of the five cards under a fast typist: each keystroke is
// stored and saved, none lost, repeated or reordered, and the page's text is
// never written back while typing (so the caret stays where the user put it).

#include <gtest/gtest.h>

#include "card_fixture.hpp"

namespace kv::project_screen {
namespace {

using card_test::CardsFixture;

TEST(CardsTyping, FastTypingIntoEveryFieldLosesNothingAndNeverResetsTheField) {
    store::ProjectState s = store::default_project_state();
    s.locales = {"en-US", "fr-FR"};
    s.locale_sources["en-US"] = {"/a.png", "/b.png"};
    s.locale_sources["fr-FR"] = {"/c.png"};
    CardsFixture f(s);
    const std::string typed = "Ab \"q\" $x \\n\n end";

    struct Field {
        std::string name;
        std::function<ui::NodeId()> find;
        std::function<std::string(const store::ProjectState&)> stored;
    };
    auto nth_text_input = [&f](std::size_t i) { return [&f, i] { return f.nth("text-input", i); }; };
    const std::vector<Field> fields = {
        {"app name", nth_text_input(0), [](const auto& p) { return p.app_name; }},
        {"slug", nth_text_input(1), [](const auto& p) { return p.project_slug; }},
        {"ios bundle", nth_text_input(2), [](const auto& p) { return p.ios_bundle_id; }},
        {"android bundle", nth_text_input(3), [](const auto& p) { return p.android_bundle_id; }},
        {"title 2", [&f] { return f.nth("small-input", 2); },
         [](const auto& p) { return p.locale_texts.at("en-US").at(1).title; }},
        {"subtitle 1", [&f] { return f.nth("small-input", 1); },
         [](const auto& p) { return p.locale_texts.at("en-US").at(0).subtitle; }},
        {"theme", [&f] { return f.h().find("theme-textarea"); }, [](const auto& p) { return p.theme_prompt; }},
    };
    for (const auto& field : fields) {
        const ui::NodeId id = field.find();
        const std::size_t batches = f.page().batches().size();
        f.h().type_fast(id, typed);
        EXPECT_EQ(field.stored(f.project.peek()), typed) << field.name;
        EXPECT_EQ(field.stored(f.on_disk()), typed) << field.name << ": the file holds every key";
        EXPECT_EQ(f.page().prop(id, "value"), typed) << field.name;
        for (std::size_t b = batches; b < f.page().batches().size(); ++b) {
            for (const auto& e : f.page().batches()[b]) {
                EXPECT_FALSE(e.id == id && e.op == ui::EditOp::SetProperty) << field.name << " was written back";
            }
        }
    }
    // The French caption, typed after switching tabs.
    f.h().click(f.nth("lang-tab", 1));
    const auto fr_title = f.nth("small-input", 0);
    f.h().type_fast(fr_title, typed);
    EXPECT_EQ(f.on_disk().locale_texts.at("fr-FR").at(0).title, typed);
    EXPECT_EQ(f.on_disk().locale_texts.at("en-US").at(0).title, "") << "other languages untouched";
}

}  // namespace
}  // namespace kv::project_screen
