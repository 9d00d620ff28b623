/*
 * Checks the export settings card through the shared card fixture. It covers which platform
 * sections and target rows appear for each platform type and pair of store switches, how each
 * target row's checkbox writes one entry of its store's flag list, and how the two colour fields
 * take text. Each test builds a fresh fixture from a project state, reads the rendered page by
 * class or id, and acts through the harness. It then compares the in-memory project and the saved
 * file. accepted_hex_color is also tested on its own, apart from any page.
 */
#include "project_screen/export_settings_card.hpp"

#include <gtest/gtest.h>

#include "card_fixture.hpp"
#include "project_screen/hex_color_input.hpp"

namespace kv::project_screen {
namespace {

using card_test::CardsFixture;
using store::PlatformType;

// Each case fixes the platform type and the two switches, then lists the section headers and
// row-box ids expected. Read together, the cases show that a store's section appears when the
// platform includes that store or its switch is on, while its rows appear only with the switch on.
// Desktop rows show whenever the type is Desktop. For example, IosAndroid with iOS off gives both
// headers but only the two Android rows.
TEST(ExportSettingsCard, SectionsFollowThePlatformAndTheSwitches) {
    struct Case {
        PlatformType type;
        bool ios;
        bool android;
        std::vector<std::string> headers;  // texts of the section headers, in order
        std::vector<std::string> rows;     // ids of the row boxes shown
    };
    const std::vector<std::string> desktop_rows = {"chk-desktop-0", "chk-desktop-1", "chk-desktop-2"};
    const std::vector<std::string> ios_rows = {"chk-ios-0", "chk-ios-1", "chk-ios-2", "chk-ios-3"};
    const std::vector<std::string> android_rows = {"chk-android-0", "chk-android-1"};
    // Concatenates row lists in the given order, for the case that shows all three sections.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<Case> cases = {
        {PlatformType::Desktop, false, false, {"🖥  Desktop"}, desktop_rows},
        {PlatformType::IosAndroid, false, true, {"iOS", "Android"}, android_rows},
        {PlatformType::Android, false, true, {"Android"}, android_rows},
        {PlatformType::Desktop,
         true,
         true,
         {"🖥  Desktop", "iOS", "Android"},
         join({desktop_rows, ios_rows, android_rows})},
        {PlatformType::Ios, true, false, {"iOS"}, ios_rows},
        {PlatformType::Ios, false, true, {"iOS", "Android"}, android_rows},
    };
    for (const auto& c : cases) {
        store::ProjectState state = store::default_project_state();
        state.platform_type = c.type;
        state.export_ios = c.ios;
        state.export_android = c.android;
        CardsFixture f(state);
        // Tags failures with one number per case: the enum's integer value in the hundreds, then
        // one digit for each switch, so a type numbered 2 with only Android on reads 201.
        SCOPED_TRACE(static_cast<int>(c.type) * 100 + c.ios * 10 + c.android);
        std::vector<std::string> headers;
        for (auto id : f.page().find_by_class("export-platform-header")) headers.push_back(f.h().text(id));
        EXPECT_EQ(headers, c.headers);
        std::vector<std::string> rows;
        for (auto id : f.page().find_by_class("export-target-row")) {
            // A row's id is taken from its first element child, the checkbox; a row without one
            // records "?" so the mismatch shows up in the list.
            rows.push_back(f.page().attr(f.page().element_children(id).at(0), "id").value_or("?"));
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(f.texts("export-section-label"), std::vector<std::string>{"Colors"}) << "always";
        // The hint must exist, with this exact text in its last instance, exactly when the type is
        // Desktop; for any other type the left side must come out false, which a missing hint or
        // other text both give.
        EXPECT_EQ(f.h().exists("settings-hint") && f.h().text(f.page().find_by_class("settings-hint").back()) ==
                                                       "Run your desktop app and take a screenshot, then add the "
                                                       "screenshot as a source image above.",
                  c.type == PlatformType::Desktop);
    }
}

// With a Desktop type and the default switches all nine rows show, so names and sizes list the
// three desktop, four iOS and two Android targets in that order.
TEST(ExportSettingsCard, RowsShowTheTablesAndWriteTheirFlag) {
    store::ProjectState state = store::default_project_state();
    state.platform_type = PlatformType::Desktop;
    CardsFixture f(state);
    EXPECT_EQ(f.texts("export-target-name"),
              (std::vector<std::string>{"macOS (1280×800)", "Windows (1280×720)", "Widescreen (1920×1080)",
                                        "iPhone 6.9\" Display", "iPhone 6.7\" Display", "iPhone 6.5\" Display",
                                        "iPad Pro (12.9-inch)", "Android Phone", "Android Feature"}));
    EXPECT_EQ(f.texts("export-target-dim"),
              (std::vector<std::string>{"1280×800", "1280×720", "1920×1080", "1320×2868", "1290×2796", "1242×2688",
                                        "2048×2732", "1080×2340", "1024×500"}));
    // Index 5 is the third iOS row: three desktop rows come first, so 5 - 3 = 2 gives chk-ios-2,
    // which starts out checked.
    const auto row = f.page().find_by_class("export-target-row").at(5);
    EXPECT_EQ(
        f.html(row),
        "<div class=\"export-target-row\"><input type=\"checkbox\" id=\"chk-ios-2\" .checked=\"true\"></input><label "
        "for=\"chk-ios-2\" class=\"export-target-label\"><span class=\"export-target-name\">iPhone 6.5&quot; "
        "Display</span><span class=\"export-target-dim\">1242×2688</span></label></div>");
    const auto box = f.by_attr("input", "id", "chk-ios-2");
    // Unchecking clears only entry 2 of ios_targets and saves; checking it again sets that entry
    // back without touching the others.
    EXPECT_TRUE(f.saves([&] { f.h().set_checked(box, false); }));
    EXPECT_EQ(f.on_disk().ios_targets, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(f.page().prop(box, "checked"), "false");
    f.h().set_checked(box, true);
    EXPECT_EQ(f.on_disk().ios_targets, (std::vector<bool>{true, true, true, true}));
    // Each store keeps its own list: desktop box 1 and Android box 0 each clear just their own
    // entry.
    f.h().set_checked(f.by_attr("input", "id", "chk-desktop-1"), false);
    f.h().set_checked(f.by_attr("input", "id", "chk-android-0"), false);
    EXPECT_EQ(f.on_disk().desktop_targets, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(f.on_disk().android_targets, (std::vector<bool>{false, true}));
}

// The default platform covers both stores, so turning iOS off keeps the iOS section and its switch
// but drops its four rows.
TEST(ExportSettingsCard, TurningASwitchOffHidesItsRowsOrItsWholeSection) {
    CardsFixture f;  // iOS + Android
    f.h().set_checked(f.by_attr("input", "id", "chk-ios"), false);
    EXPECT_FALSE(f.on_disk().export_ios);
    EXPECT_EQ(f.texts("export-platform-label").size(), 2u) << "the section stays with its switch";
    EXPECT_EQ(f.page().find_by_class("export-target-row").size(), 2u) << "Android keeps its rows";
    EXPECT_EQ(f.page().prop(f.by_attr("input", "id", "chk-ios"), "checked"), "false");
    // With Android alone and the iOS switch off, nothing keeps the iOS section, so only Android's
    // label is left.
    f.h().click(f.nth("platform-btn", 2));  // Android
    EXPECT_EQ(f.texts("export-platform-label"), std::vector<std::string>{"Android"});

    store::ProjectState desktop = store::default_project_state();
    desktop.platform_type = PlatformType::Desktop;
    CardsFixture g(desktop);
    // On Desktop the iOS section rests on its switch alone, so turning the switch off removes the
    // section.
    g.h().set_checked(g.by_attr("input", "id", "chk-ios"), false);
    EXPECT_EQ(g.texts("export-platform-label"), (std::vector<std::string>{"🖥  Desktop", "Android"}))
        << "on a platform without that store the whole section goes";
    // Going by the table's cases, only iOS on with Android off gives a lone iOS section with four
    // rows, which is the state expected after picking iOS.
    g.h().click(g.nth("platform-btn", 1));  // iOS
    EXPECT_EQ(g.texts("export-platform-label"), std::vector<std::string>{"iOS"});
    EXPECT_EQ(g.page().find_by_class("export-target-row").size(), 4u);
}

// Six hex digits in upper, lower or mixed case, with at most one leading hash, are accepted and
// returned with a single hash in front and their case kept. Any other length, a non-hex letter, a
// second hash, a space, a non-ASCII letter or an embedded NUL is rejected. The NUL case is built
// with an explicit length of 7 so the string keeps its bytes past the NUL.
TEST(HexColorInput, AcceptsSixHexDigitsWithOrWithoutTheHash) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"3b82f6", "#3b82f6"},
        {"#3B82F6", "#3B82F6"},
        {"#aBcDeF", "#aBcDeF"},
        {"000000", "#000000"},
        {"#3B82F", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"##3B82F", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#3B82F6A", std::nullopt},
        {"3B82F6A", std::nullopt},
        {" 3B82F6", std::nullopt},
        {"#ééé", std::nullopt},
        {"#12 456", std::nullopt},
        {std::string("#12\0"
                     "456",
                     7),
         std::nullopt},
    };
    for (const auto& [typed, stored] : cases) EXPECT_EQ(accepted_hex_color(typed), stored) << typed;
}

// Each colour pairs a picker with a text field limited to seven characters. The text field stores
// only what accepted_hex_color accepts, while the picker's value is stored as given.
TEST(ExportSettingsCard, HexFieldsStoreOnlyAcceptedTextAndPickersStoreAnything) {
    CardsFixture f;
    const auto hex = f.page().find_by_class("hex-input");
    ASSERT_EQ(hex.size(), 2u);
    // The picker comes first in the row, which is why the swatch lookups below take child 0 of the
    // text field's parent.
    EXPECT_EQ(f.html(f.page().node(hex[0])->parent),
              "<div class=\"color-picker-row\"><input type=\"color\" .value=\"#3B82F6\"></input><input type=\"text\" "
              "class=\"hex-input\" placeholder=\"#3B82F6\" maxlength=\"7\" .value=\"#3B82F6\"></input></div>");
    EXPECT_EQ(f.page().attr(hex[1], "placeholder"), "#FFFFFF");
    EXPECT_EQ(f.texts("color-field").size(), 2u);
    // Rejected text saves nothing and leaves the stored colour as it was.
    for (const char* rejected : {"#3B82F", "#GGGGGG", "##3B82F", ""}) {
        EXPECT_FALSE(f.saves([&] { f.h().input(hex[0], rejected); })) << rejected;
    }
    EXPECT_EQ(f.project.peek().primary_color, "#3B82F6");
    EXPECT_TRUE(f.saves([&] { f.h().input(hex[0], "3b82f6"); }));
    // A missing hash is added and the typed lower case is kept.
    EXPECT_EQ(f.on_disk().primary_color, "#3b82f6");
    // Typed one key at a time: only the full colour is stored, and the field
    // keeps what was typed.
    f.h().input(hex[1], "");
    // After clearing, each prefix of up to five digits is rejected, so only the sixth key stores a
    // colour, while the field shows every key.
    f.h().type_fast(hex[1], "1e293b");
    EXPECT_EQ(f.on_disk().secondary_color, "#1e293b");
    const auto secondary_picker = f.page().element_children(f.page().node(hex[1])->parent).at(0);
    EXPECT_EQ(f.page().prop(secondary_picker, "value"), "#1e293b") << "the swatch follows";
    EXPECT_TRUE(f.saves([&] { f.h().input(f.page().element_children(f.page().node(hex[0])->parent).at(0), "red"); }));
    EXPECT_EQ(f.on_disk().primary_color, "red") << "no check on the picker's text";
}

}  // namespace
}  // namespace kv::project_screen
