/*
 * Checks the Build Config card, the first card on the page. One test checks its markup, with
 * values HTML-escaped. Another checks that every keystroke in each of the four text fields is
 * written to disk exactly as typed. A third checks that the platform buttons set the platform type
 * together with the iOS and Android export switches. Fields are reached by their position among
 * the card's children and by class in document order, so a change in the card's layout shifts what
 * these tests address.
 */
#include "project_screen/build_config_card.hpp"

#include <gtest/gtest.h>

#include "card_fixture.hpp"

namespace kv::project_screen {
namespace {

using card_test::CardsFixture;
using store::PlatformType;

ui::NodeId card(CardsFixture& f) { return f.nth("card", 0); }

TEST(BuildConfigCard, ShowsItsHintFiveLabelledFieldsAndThePlatformButtons) {
    store::ProjectState state = store::default_project_state();
    // Angle brackets and an ampersand show whether the input's value is escaped in the markup.
    state.app_name = "Pelto <&>";
    CardsFixture f(state);
    const auto children = f.page().element_children(card(f));
    // The hint is the second child and the list of fields the third.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(f.html(children[1]),
              "<p class=\"hint card-hint\">Used to generate build scripts for this project. Scripts are created once "
              "in the project folder and never overwritten.</p>");
    const auto fields = f.page().element_children(children[2]);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(
        f.html(fields[0]),
        "<div class=\"build-config-field\"><label class=\"build-config-label\">App Name</label><input "
        "class=\"text-input\" placeholder=\"Pelto\" .value=\"Pelto &lt;&amp;&gt;\"></input><p class=\"settings-hint\">"
        "Display name, e.g. &quot;Pelto&quot;</p></div>");
    struct Row {
        const char* label;
        const char* placeholder;
        const char* hint;
    };
    const std::vector<Row> rows = {
        {"Project Slug", "pelto", "Lowercase dx slug, e.g. \"pelto\""},
        {"iOS Bundle ID", "com.company.app", "iOS bundle ID, e.g. \"com.quendary.gorvane.dalvex\""},
        {"Android Package", "com.company.app", "Android package name, e.g. \"com.quendary.dalvex\""},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Fields 1 to 3 each hold label, input and hint; field 4 is the platform row, checked
        // below.
        const auto parts = f.page().element_children(fields[i + 1]);
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(f.h().text(parts[0]), rows[i].label);
        EXPECT_EQ(f.page().attr(parts[1], "placeholder"), rows[i].placeholder);
        // Only class and placeholder, so these inputs carry no type attribute.
        EXPECT_EQ(f.page().node(parts[1])->attrs.size(), 2u) << "class and placeholder only, no type";
        EXPECT_EQ(f.h().text(parts[2]), rows[i].hint);
    }
    const auto platform = f.page().element_children(fields[4]);
    EXPECT_EQ(f.h().text(platform[0]), "Platform");
    EXPECT_EQ(f.cls_of(platform[1]), "platform-selector");
    EXPECT_EQ(f.h().text(platform[2]), "Controls which export targets are shown below");
    EXPECT_EQ(f.texts("platform-btn"), (std::vector<std::string>{"iOS + Android", "iOS", "Android", "Desktop"}));
    // The default project state selects iOS + Android.
    EXPECT_EQ(f.texts("platform-btn-active"), (std::vector<std::string>{"iOS + Android"}));
}

TEST(BuildConfigCard, EachKeystrokeOfEachFieldIsStoredAsTypedAndSaved) {
    CardsFixture f;
    // Both bundle fields share a placeholder: take them by position.
    const auto inputs = f.page().find_by_class("text-input");
    // Pointers to members let one loop compare each input with its own field on disk; their order
    // must match the inputs' document order.
    const std::vector<std::string store::ProjectState::*> bound = {
        &store::ProjectState::app_name, &store::ProjectState::project_slug, &store::ProjectState::ios_bundle_id,
        &store::ProjectState::android_bundle_id};
    // Leading and trailing spaces, capitals, quotes, a dollar sign and a backslash must all be
    // stored untrimmed and unescaped.
    const std::string typed = " Com.Ex $\"q\" \\ ";
    for (std::size_t i = 0; i < bound.size(); ++i) {
        std::string so_far;
        for (char c : typed) {
            so_far += c;
            EXPECT_TRUE(f.saves([&] { f.h().input(inputs[i], so_far); })) << "every keystroke saves";
            EXPECT_EQ(f.on_disk().*bound[i], so_far);
        }
        // Multi-byte characters are stored byte for byte.
        f.h().input(inputs[i], so_far + "é😀");
        EXPECT_EQ(f.on_disk().*bound[i], so_far + "é😀");
        EXPECT_TRUE(f.saves([&] { f.h().input(inputs[i], ""); }));
        EXPECT_EQ(f.on_disk().*bound[i], "") << "cleared";
    }
}

TEST(BuildConfigCard, PlatformButtonsSetThePlatformAndBothSwitches) {
    CardsFixture f;
    struct Case {
        const char* button;
        PlatformType type;
        bool ios;
        bool android;
    };
    // Desktop comes first, so the first click already moves away from the default iOS + Android.
    const std::vector<Case> cases = {
        {"Desktop", PlatformType::Desktop, false, false},
        {"iOS", PlatformType::Ios, true, false},
        {"Android", PlatformType::Android, false, true},
        {"iOS + Android", PlatformType::IosAndroid, true, true},
    };
    // Export labels share some texts: the buttons are taken from the selector.
    auto button = [&](const std::string& text) {
        // Only platform-btn elements are searched; a text with no button records a failure and
        // gives NO_NODE.
        for (auto id : f.page().find_by_class("platform-btn")) {
            if (f.h().text(id) == text) return id;
        }
        ADD_FAILURE() << text;
        return ui::NO_NODE;
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(f.saves([&] { f.h().click(button(c.button)); }));
        const auto saved = f.on_disk();
        EXPECT_EQ(saved.platform_type, c.type) << c.button;
        EXPECT_EQ(saved.export_ios, c.ios) << c.button;
        EXPECT_EQ(saved.export_android, c.android) << c.button;
        EXPECT_EQ(f.texts("platform-btn-active"), std::vector<std::string>{c.button});
        EXPECT_EQ(f.cls_of(button(c.button)), "platform-btn platform-btn-active");
    }
    // The active button applied again turns a switch back on.
    f.h().set_checked(f.by_attr("input", "id", "chk-android"), false);
    EXPECT_FALSE(f.on_disk().export_android);
    f.h().click(button("iOS + Android"));
    EXPECT_TRUE(f.on_disk().export_android);
}

}  // namespace
}  // namespace kv::project_screen
