#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "store/project_state.hpp"

namespace kv::store {

// Never fails: a missing or broken file gives the defaults. The result is
// normalised and migrated; the file is rewritten only when legacy sources moved.
ProjectState load_project_state(const std::filesystem::path& project_dir);

// Normalisation and migration on a record in memory. Returns whether legacy
// sources were moved (the caller then saves).
bool normalize_project_state(ProjectState& state);

std::vector<std::filesystem::path> sources_for_locale(const ProjectState& state, const std::string& locale);
std::vector<ScreenshotText> texts_for_locale(const ProjectState& state, const std::string& locale);

// Creates the caption list of `locale` when absent and pads it with empty
// captions up to `min_count`. Never shortens, never saves.
void ensure_locale_text_slots(ProjectState& state, const std::string& locale, std::size_t min_count);

}  // namespace kv::store
