#pragma once

#include <string>

#include "project_screen/project_edit.hpp"
#include "ui/signal.hpp"

namespace kv::project_screen {

// What the body of every card gets: the editor (the project signal and the
// folder it is saved to) and the two signals of the screenshots card. A body
// renders again only on the signals it reads itself.
struct CardProps {
    ProjectEditor editor;
    ui::Signal<std::string> active_locale;
    ui::Signal<bool> lang_picker_open;
    bool operator==(const CardProps&) const = default;
};

}  // namespace kv::project_screen
