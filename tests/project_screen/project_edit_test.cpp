/*
 * Tests ProjectEditor, which hands out input and change callbacks bound to one ProjectState field
 * through a member pointer. Each callback writes the change into the project signal and saves the
 * whole record into the project folder. Card mounts these callbacks on inputs as the screen's
 * cards do. Fixture loads the state from an empty temp folder and reloads it from disk for
 * comparison. The tests cover saving on each keystroke, how checkbox values become flags, an index
 * past the list, and a save that cannot succeed.
 */
#include "project_screen/project_edit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/project_load.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::project_screen {
namespace {

using store::ProjectState;
using ui_test::UiHarness;

// Equality is defaulted, so two CardProps compare by their ProjectEditor.
struct CardProps {
    ProjectEditor editor;
    bool operator==(const CardProps&) const = default;
};

// A card as the project screen's cards are written.
ui::Node Card(const CardProps& p) {
    const auto& editor = p.editor;
    // Reading through read() makes the card a reader of the project signal, so an edit re-renders
    // the heading and the fields.
    const ProjectState& s = editor.project.read();
    // The ios-9 box sets no checked state, since at(9) would be read on a list without that entry;
    // only its handler targets index 9.
    return ui::el("div").cls("card").add(
        ui::el("h2").cls("shown-name").add(s.app_name),
        ui::el("input").cls("app-name").value(s.app_name).on_input(editor.text(&ProjectState::app_name)),
        ui::el("input")
            .cls("export-ios")
            .attr("type", "checkbox")
            .checked(s.export_ios)
            .on_change(editor.flag(&ProjectState::export_ios)),
        ui::el("input")
            .cls("ios-2")
            .attr("type", "checkbox")
            .checked(s.ios_targets.at(2))
            .on_change(editor.flag_at(&ProjectState::ios_targets, 2)),
        ui::el("input").cls("ios-9").attr("type", "checkbox").on_change(editor.flag_at(&ProjectState::ios_targets, 9)));
}

struct Fixture {
    testing::TempDir dir;
    // The folder has no project file yet, so this loads the defaults; project is declared before h
    // because h's editor is built from it, and members initialise in declaration order.
    ProjectSignal project{store::load_project_state(dir.path())};
    UiHarness h{ui::component(Card, CardProps{ProjectEditor{project, dir.path()}})};

    ProjectState on_disk() const { return store::load_project_state(dir.path()); }
    // True once any change has been handled, even one that leaves the state as it was.
    bool saved() const { return std::filesystem::exists(dir / "korvalinth.json"); }
};

TEST(ProjectEditor, EveryKeystrokeIsStoredAsTypedAndSaved) {
    Fixture f;
    ASSERT_FALSE(f.saved());
    std::string typed;
    // Typed one character at a time, so each prefix, with its leading and trailing spaces and
    // quotes, is checked in memory, on disk and on screen.
    for (char c : std::string(" My \"App\" $x ")) {
        typed += c;
        f.h.input(f.h.find("app-name"), typed);
        EXPECT_EQ(f.project.peek().app_name, typed);
        EXPECT_EQ(f.on_disk().app_name, typed) << "saved at once, untrimmed";
        EXPECT_EQ(f.h.text(f.h.find("shown-name")), typed) << "readers render the change";
    }
    EXPECT_EQ(f.on_disk(), f.project.peek()) << "the whole record is saved";
}

TEST(ProjectEditor, FlagsAreOnOnlyForTrueAndAnIndexPastTheListStillSaves) {
    Fixture f;
    struct Case {
        const char* control;
        std::string value;
        bool export_ios;
        bool ios_2;
    };
    // Only the exact text "true" turns a flag on: "on" and "TRUE" read as false. Each row also
    // checks that the other box kept its value, and ios_targets[2] starts out true.
    const std::vector<Case> cases = {
        {"export-ios", "false", false, true}, {"export-ios", "true", true, true}, {"export-ios", "on", false, true},
        {"ios-2", "false", false, false},     {"ios-2", "true", false, true},     {"ios-2", "TRUE", false, false},
    };
    for (const auto& c : cases) {
        f.h.change(f.h.find(c.control), c.value);
        EXPECT_EQ(f.on_disk().export_ios, c.export_ios) << c.control << " " << c.value;
        EXPECT_EQ(f.on_disk().ios_targets.at(2), c.ios_2) << c.control << " " << c.value;
    }

    // Removing the file first shows that the out-of-range change still writes it.
    std::filesystem::remove(f.dir / "korvalinth.json");
    const ProjectState before = f.project.peek();
    f.h.change(f.h.find("ios-9"), "true");
    EXPECT_EQ(f.project.peek(), before) << "no entry 9: nothing changes";
    EXPECT_TRUE(f.saved()) << "and the record is saved all the same";
}

TEST(ProjectEditor, AFailedSaveKeepsTheChangeOnScreenAndInMemory) {
    testing::TempDir dir;
    const auto gone = dir / "removed-project";
    // The state lives only in memory and the folder gone is never created, so every save fails.
    ProjectSignal project{store::default_project_state()};
    UiHarness h(ui::component(Card, CardProps{ProjectEditor{project, gone}}));
    h.input(h.find("app-name"), "Offline");
    EXPECT_EQ(project.peek().app_name, "Offline");
    EXPECT_EQ(h.text(h.find("shown-name")), "Offline");
    // The failed save neither throws nor creates the folder.
    EXPECT_FALSE(std::filesystem::exists(gone));
}

}  // namespace
}  // namespace kv::project_screen
