#include "store/project_load.hpp"

namespace kv::store {
ProjectState load_project_state(const std::filesystem::path&) { return default_project_state(); }
bool normalize_project_state(ProjectState&) { return false; }
std::vector<std::filesystem::path> sources_for_locale(const ProjectState&, const std::string&) {
    return {};
}
std::vector<ScreenshotText> texts_for_locale(const ProjectState&, const std::string&) {
    return {};
}
void ensure_locale_text_slots(ProjectState&, const std::string&, std::size_t) {}
}  // namespace kv::store
