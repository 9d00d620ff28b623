/*
 * Applies the rules of the project's language list to a ProjectState. It looks up display names in
 * LANGUAGES and lists the rows not yet added. Adding and removing both reset locale to the first
 * entry of locales.
 */
#include "project_screen/language_edit.hpp"

#include <algorithm>

#include "store/project_load.hpp"

namespace kv::project_screen {

std::string_view language_name(std::string_view code) {
    for (const Language& l : LANGUAGES) {
        if (l.code == code) return l.name;
    }
    return code;
}

std::vector<Language> languages_to_add(const store::ProjectState& state) {
    std::vector<Language> out;
    for (const Language& l : LANGUAGES) {
        if (std::find(state.locales.begin(), state.locales.end(), l.code) == state.locales.end()) out.push_back(l);
    }
    return out;
}

bool add_language(store::ProjectState& state, const std::string& code) {
    if (std::find(state.locales.begin(), state.locales.end(), code) != state.locales.end()) return false;
    state.locales.push_back(code);
    // try_emplace leaves an existing entry untouched, so the sources kept from an earlier removal
    // come back with the language.
    state.locale_sources.try_emplace(code);
    store::ensure_locale_text_slots(state, code, 0);
    state.locale = state.locales.front();
    return true;
}

std::string remove_language(store::ProjectState& state, const std::string& code, const std::string& active) {
    std::erase(state.locales, code);
    // When the last language is removed, locale is left as it was and active is returned
    // unchanged.
    if (state.locales.empty()) return active;
    state.locale = state.locales.front();
    if (std::find(state.locales.begin(), state.locales.end(), active) != state.locales.end()) return active;
    return state.locales.front();
}

}  // namespace kv::project_screen
