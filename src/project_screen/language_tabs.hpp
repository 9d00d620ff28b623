#pragma once

#include <string>
#include <vector>

#include "project_screen/card_props.hpp"
#include "store/project_state.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The tab bar of the screenshots card: one tab per project language, the "+"
// button with its dropdown of the languages still to add, and on the right
// the source-image controls of the selected language.
ui::Node LanguageTabBar(const CardProps& props);

// The tabs, in the order of locales; the selected one is "lang-tab lang-tab-active".
std::vector<ui::Node> language_tabs(const CardProps& props, const std::vector<std::string>& locales,
                                    const std::string& active);
// One button per LANGUAGES row not yet a project language.
std::vector<ui::Node> language_picker_items(const CardProps& props, const store::ProjectState& state);

// Adds the language (saved when it is new), selects its tab and closes the dropdown.
void on_language_pick(const CardProps& props, const std::string& code);
// Removes the language and saves; the selection moves to the first language
// only when the removed tab was selected. The dropdown stays as it was.
void on_remove_language_click(const CardProps& props, const std::string& code);

}  // namespace kv::project_screen
