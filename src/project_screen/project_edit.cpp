/*
 * Builds event handlers that each write one field of the project record through edit, so every
 * event both changes and saves it.
 */
#include "project_screen/project_edit.hpp"

namespace kv::project_screen {

ui::Handler ProjectEditor::text(std::string store::ProjectState::*field) const {
    // The editor is copied into the handler, which then needs nothing from the card that made it.
    return
        [editor = *this, field](ui::Event& e) { editor.edit([&](store::ProjectState& s) { s.*field = e.value(); }); };
}

ui::Handler ProjectEditor::flag(bool store::ProjectState::*field) const {
    return [editor = *this, field](ui::Event& e) {
        // Any other text, "false" or "on" alike, stores false.
        editor.edit([&](store::ProjectState& s) { s.*field = e.value() == "true"; });
    };
}

ui::Handler ProjectEditor::flag_at(std::vector<bool> store::ProjectState::*list, std::size_t i) const {
    return [editor = *this, list, i](ui::Event& e) {
        editor.edit([&](store::ProjectState& s) {
            auto& flags = s.*list;
            if (i < flags.size()) flags[i] = e.value() == "true";
        });
    };
}

}  // namespace kv::project_screen
