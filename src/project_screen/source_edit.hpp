#pragma once

// The rules of a language's source screenshots and their captions, on the
// record alone. Caption i belongs to image i of the same language.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "store/project_state.hpp"

namespace kv::project_screen {

// Appends each picked path not yet listed for the language (paths compared
// component by component, against the growing list, so a file picked twice
// is listed once) and gives every image a caption slot.
void add_source_images(store::ProjectState& state, const std::string& locale,
                       const std::vector<std::filesystem::path>& picked);

enum class CaptionPart : bool { Title, Subtitle };

// Caption i of the language := text, creating the captions up to it. An edit
// of the first project language also goes to the legacy manual_texts entry
// i when there is one (manual_texts never grows).
void set_caption(store::ProjectState& state, const std::string& locale, std::size_t i, CaptionPart part,
                 const std::string& text);

// Removes image i of the language and its caption, and entry i of
// manual_texts (for any language); indexes past a list's end leave it alone.
void remove_source_image(store::ProjectState& state, const std::string& locale, std::size_t i);

}  // namespace kv::project_screen
