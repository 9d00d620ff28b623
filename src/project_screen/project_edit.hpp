#pragma once

// The one way the project screen changes the open project: take the project
// signal for writing, change the field, save the whole record while the write
// is still held, then let it go (readers render again). Every call saves once:
// each keystroke, with no delay and no comparison with the old value. Text is
// stored exactly as delivered; checks belong where the values are used.
//
//   const ProjectEditor editor{project, project_dir};   // a card's prop
//   el("input").cls("text-input").value(state.app_name).on_input(editor.text(&store::ProjectState::app_name))
//   el("input").attr("type",
//   "checkbox").checked(state.export_ios).on_change(editor.flag(&store::ProjectState::export_ios))
//   editor.edit([type](store::ProjectState& s) { s.platform_type = type; });
//
// An edit that may be refused (a colour's hexadecimal text) checks first and
// calls edit() only for what it accepts, so a refused text neither writes nor saves.

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "store/project_file.hpp"
#include "store/project_state.hpp"
#include "ui/node.hpp"
#include "ui/signal.hpp"

namespace kv::project_screen {

using ProjectSignal = ui::Signal<store::ProjectState>;

struct ProjectEditor {
    ProjectSignal project;
    std::filesystem::path project_dir;

    // change(state) edits the record; it is saved before the write ends. A
    // failed save is reported by the store and the change stays in memory.
    template <class F>
    void edit(F&& change) const {
        auto write = project.write();
        std::forward<F>(change)(*write);
        store::save_project_state(project_dir, *write);
    }

    // An input handler: the field := the event's text.
    ui::Handler text(std::string store::ProjectState::*field) const;
    // A checkbox's change handler: the field := (the event's text is exactly "true").
    ui::Handler flag(bool store::ProjectState::*field) const;
    // The same for entry i of a list of flags; an i past its end changes
    // nothing, and the record is saved all the same.
    ui::Handler flag_at(std::vector<bool> store::ProjectState::*list, std::size_t i) const;

    bool operator==(const ProjectEditor&) const = default;
};

}  // namespace kv::project_screen
