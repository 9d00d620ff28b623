/*
 * Loads korvalinth.json into a ProjectState and brings it to the current shape. The file is read
 * with a byte cap and a bounded parse; a failed read or parse gives the defaults, and lists cut
 * short are reported as warnings. normalize_project_state pads the target flags, puts the base
 * locale first, moves legacy sources and captions under it, and gives every locale a source list
 * and enough captions. load_project_state saves only when legacy sources moved, and the lookup
 * helpers return copies that are empty for an unknown locale.
 */
#include "store/project_load.hpp"

#include <algorithm>
#include <unordered_set>

#include "store/constants.hpp"
#include "store/path_equality.hpp"
#include "store/project_file.hpp"
#include "store/quoted_path.hpp"
#include "store/safe_save.hpp"
#include "store/warning.hpp"

namespace kv::store {
namespace {

// One line for each list that a crafted file made too long to load whole.
void report_dropped(const std::filesystem::path& file, const std::vector<DroppedEntries>& dropped) {
    for (const DroppedEntries& d : dropped) {
        // A per-language limit of zero marks a plain list; for a map, the branches choose by which
        // of the two counts went past its limit.
        if (d.per_language_limit == 0) {
            warn("Project file {}: dropped {} of the {} entries of {} (at most {} are loaded)", quote_path(file),
                 d.dropped, d.total, d.list, d.limit);
        } else if (d.dropped_per_language == 0) {
            warn("Project file {}: dropped {} of the {} languages of {} (at most {} are loaded)", quote_path(file),
                 d.dropped, d.total, d.list, d.limit);
        } else if (d.dropped == 0) {
            warn("Project file {}: dropped {} entries of {} beyond {} per language", quote_path(file),
                 d.dropped_per_language, d.list, d.per_language_limit);
        } else {
            warn(
                "Project file {}: dropped {} of the {} languages of {} (at most {} are loaded) and {} entries beyond "
                "{} per language",
                quote_path(file), d.dropped, d.total, d.list, d.limit, d.dropped_per_language, d.per_language_limit);
        }
    }
}

ProjectState read_project_file(const std::filesystem::path& project_dir) {
    const auto file = project_file_path(project_dir);
    auto read = read_store_file(file, MAX_PROJECT_FILE_BYTES);
    // A failed read and a failed parse both give the defaults with no warning here, so drops are
    // reported only for a file that parsed.
    if (!read) return default_project_state();
    std::vector<DroppedEntries> dropped;
    auto state = deserialize_project_state(read->text, ProjectListLimits{}, dropped);
    if (!state) return default_project_state();
    report_dropped(file, dropped);
    // The file is recorded with its stamp only after it has parsed.
    remember_usable_file(file, read->stamp);
    return std::move(*state);
}

// New flags are filled with true, so added targets start enabled, while a list longer than count
// is cut down to it.
void resize_targets(std::vector<bool>& targets, std::size_t count) { targets.resize(count, true); }

}  // namespace

bool normalize_project_state(ProjectState& state) {
    resize_targets(state.ios_targets, IOS_TARGET_COUNT);
    resize_targets(state.android_targets, ANDROID_TARGET_COUNT);
    resize_targets(state.desktop_targets, DESKTOP_TARGET_COUNT);

    const bool had_legacy_sources = !state.source_paths.empty();
    const std::string base(BASE_LOCALE);

    if (state.locales.empty()) state.locales.push_back(base);
    // Example: locales {"x"} without the base becomes {base, "x"}, and the front entry becomes the
    // current locale further down.
    if (std::find(state.locales.begin(), state.locales.end(), base) == state.locales.end()) {
        state.locales.insert(state.locales.begin(), base);
    }

    if (had_legacy_sources) {
        auto& sources = state.locale_sources[base];
        std::unordered_set<std::string> known;
        known.reserve(sources.size() + state.source_paths.size());
        for (const auto& path : sources) known.insert(path_equality_key(path));
        // A path is skipped when it is already under the base or its path_equality_key equals that
        // of an earlier legacy path, so running the merge twice adds nothing.
        for (auto& path : state.source_paths) {
            if (known.insert(path_equality_key(path)).second) sources.push_back(std::move(path));
        }
        state.source_paths.clear();
    }

    if (!state.manual_texts.empty()) {
        auto found = state.locale_texts.find(base);
        // Legacy captions fill the base only when it has none, and manual_texts itself is left in
        // place.
        if (found == state.locale_texts.end() || found->second.empty()) {
            state.locale_texts[base] = state.manual_texts;
        }
    }

    // Example: a locale with 3 sources and 1 caption gets 2 empty captions, and a locale with no
    // sources still gets an empty source list and an empty caption list.
    for (const auto& locale : state.locales) {
        auto sources = state.locale_sources.find(locale);
        std::size_t count = sources == state.locale_sources.end() ? 0 : sources->second.size();
        ensure_locale_text_slots(state, locale, count);
        state.locale_sources.try_emplace(locale);
    }

    // By this point locales is non-empty and holds the base, so front() is valid.
    state.locale = state.locales.front();

    if (!state.bundle_id.empty()) {
        if (state.ios_bundle_id.empty()) state.ios_bundle_id = state.bundle_id;
        if (state.android_bundle_id.empty()) state.android_bundle_id = state.bundle_id;
    }
    return had_legacy_sources;
}

ProjectState load_project_state(const std::filesystem::path& project_dir) {
    ProjectState state = read_project_file(project_dir);
    // Only moved legacy sources trigger a save, so other normalisation stays in memory until the
    // next save.
    if (normalize_project_state(state)) save_project_state(project_dir, state);
    return state;
}

std::vector<std::filesystem::path> sources_for_locale(const ProjectState& state, const std::string& locale) {
    auto found = state.locale_sources.find(locale);
    return found == state.locale_sources.end() ? std::vector<std::filesystem::path>{} : found->second;
}

std::vector<ScreenshotText> texts_for_locale(const ProjectState& state, const std::string& locale) {
    auto found = state.locale_texts.find(locale);
    return found == state.locale_texts.end() ? std::vector<ScreenshotText>{} : found->second;
}

void ensure_locale_text_slots(ProjectState& state, const std::string& locale, std::size_t min_count) {
    auto& texts = state.locale_texts[locale];
    if (texts.size() < min_count) texts.resize(min_count);
}

}  // namespace kv::store
