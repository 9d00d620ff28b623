#include "store/settings.hpp"

namespace kv::store {
Settings default_settings() { return {}; }
std::filesystem::path settings_path() { return "settings.json"; }
std::filesystem::path settings_key_path(const std::filesystem::path& f) {
    return f.parent_path() / "settings.key";
}
Settings load_settings() { return default_settings(); }
void save_settings(const Settings&) {}
Settings load_settings_from(const std::filesystem::path&) { return default_settings(); }
bool save_settings_to(const std::filesystem::path&, const Settings&) { return false; }
std::string serialize_settings(const Settings&, std::string_view) { return {}; }
std::expected<Settings, std::string> deserialize_settings(std::string_view) {
    return std::unexpected("not yet");
}
}  // namespace kv::store
