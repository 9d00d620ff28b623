#pragma once

// The rules of the project's languages, on the record alone. Codes compare
// as exact bytes everywhere.

#include <string>
#include <string_view>
#include <vector>

#include "project_screen/constants.hpp"
#include "store/project_state.hpp"

namespace kv::project_screen {

// The name of the LANGUAGES row with this code, else the code itself.
std::string_view language_name(std::string_view code);

// The LANGUAGES rows not yet among the project's languages, in table order.
std::vector<Language> languages_to_add(const store::ProjectState& state);

// Appends code to locales with empty source and caption lists (an entry kept
// from an earlier removal stays as it was), and locale := the first
// language. False, with nothing changed, when code already is a language.
bool add_language(store::ProjectState& state, const std::string& code);

// Removes every entry equal to code from locales (its sources and captions
// stay in the record for a later add) and locale := the first language.
// Gives the tab to select afterwards: `active` while it still is a language,
// else the first one.
std::string remove_language(store::ProjectState& state, const std::string& code, const std::string& active);

}  // namespace kv::project_screen
