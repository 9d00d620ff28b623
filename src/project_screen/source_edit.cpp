/*
 * Edits a project record's per-language source images and captions in place, keeping image i and
 * caption i of a language at the same index.
 */
#include "project_screen/source_edit.hpp"

#include <algorithm>

#include "store/path_equality.hpp"
#include "store/project_load.hpp"

namespace kv::project_screen {

namespace {

template <class T>
void erase_at(std::vector<T>& list, std::size_t i) {
    // An index past the end leaves the list as it is.
    if (i < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string& part_of(store::ScreenshotText& caption, CaptionPart part) {
    return part == CaptionPart::Title ? caption.title : caption.subtitle;
}

}  // namespace

void add_source_images(store::ProjectState& state, const std::string& locale,
                       const std::vector<std::filesystem::path>& picked) {
    // operator[] creates an empty list for a language seen for the first time.
    auto& list = state.locale_sources[locale];
    for (const auto& path : picked) {
        // Checked against the list as it grows, so picking a, b, a onto [b] gives [b, a].
        const bool listed =
            std::any_of(list.begin(), list.end(), [&](const auto& p) { return store::paths_equal(p, path); });
        if (!listed) list.push_back(path);
    }
    store::ensure_locale_text_slots(state, locale, list.size());
}

void set_caption(store::ProjectState& state, const std::string& locale, std::size_t i, CaptionPart part,
                 const std::string& text) {
    // Grows the captions first so that index i exists before it is written.
    store::ensure_locale_text_slots(state, locale, i + 1);
    part_of(state.locale_texts[locale][i], part) = text;
    if (!state.locales.empty() && state.locales.front() == locale && i < state.manual_texts.size()) {
        part_of(state.manual_texts[i], part) = text;
    }
}

void remove_source_image(store::ProjectState& state, const std::string& locale, std::size_t i) {
    // find, not operator[], so removing from a language without lists creates none.
    if (auto it = state.locale_sources.find(locale); it != state.locale_sources.end()) erase_at(it->second, i);
    erase_at(state.manual_texts, i);
    if (auto it = state.locale_texts.find(locale); it != state.locale_texts.end()) erase_at(it->second, i);
}

}  // namespace kv::project_screen
