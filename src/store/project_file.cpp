#include "store/project_file.hpp"

namespace kv::store {

std::filesystem::path project_file_path(const std::filesystem::path& project_dir) {
    return project_dir / "korvalinth.json";
}

}  // namespace kv::store

namespace kv::store {
std::expected<std::string, std::string> serialize_project_state(const ProjectState&) {
    return std::unexpected("not yet");
}
std::expected<ProjectState, std::string> deserialize_project_state(std::string_view) {
    return std::unexpected("not yet");
}
void save_project_state(const std::filesystem::path&, const ProjectState&) {}
}  // namespace kv::store
