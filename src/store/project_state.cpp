/*
 * Converts platform types to their file strings and labels and back, tells which stores a type
 * covers, and builds the default project record with the default colours, the base locale as the
 * only locale and every target enabled.
 */
#include "store/project_state.hpp"

#include <algorithm>
#include <cstddef>

#include "store/constants.hpp"

namespace kv::store {

std::string_view platform_type_file_string(PlatformType type) {
    // The enum value indexes the table directly, so the table's order must match the enum's.
    return PLATFORM_TYPE_FILE_STRINGS[static_cast<std::size_t>(type)];
}

std::string_view platform_type_label(PlatformType type) { return PLATFORM_TYPE_LABELS[static_cast<std::size_t>(type)]; }

std::optional<PlatformType> platform_type_from_file_string(std::string_view text) {
    // Linear search over all types, and text that matches none gives nullopt.
    for (PlatformType type : ALL_PLATFORM_TYPES) {
        if (platform_type_file_string(type) == text) return type;
    }
    return std::nullopt;
}

// Bit 0 marks iOS, and values from 2 up include Android: value 1 is iOS only, 2 is Android only
// and 3 is both.
bool platform_includes_ios(PlatformType type) { return (static_cast<unsigned>(type) & 1u) != 0; }

bool platform_includes_android(PlatformType type) { return static_cast<unsigned>(type) >= 2u; }

std::string default_locale() { return std::string(BASE_LOCALE); }
std::vector<std::string> default_locales() { return {std::string(BASE_LOCALE)}; }
std::vector<bool> default_ios_targets() { return std::vector<bool>(IOS_TARGET_COUNT, true); }
std::vector<bool> default_android_targets() { return std::vector<bool>(ANDROID_TARGET_COUNT, true); }
std::vector<bool> default_desktop_targets() { return std::vector<bool>(DESKTOP_TARGET_COUNT, true); }

ProjectState default_project_state() {
    ProjectState state;
    state.primary_color = std::string(DEFAULT_PRIMARY_COLOR);
    state.secondary_color = std::string(DEFAULT_SECONDARY_COLOR);
    state.locale = default_locale();
    state.locales = default_locales();
    state.ios_targets = default_ios_targets();
    state.android_targets = default_android_targets();
    state.desktop_targets = default_desktop_targets();
    return state;
}

}  // namespace kv::store
