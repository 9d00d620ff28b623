#include "store/key_protection.hpp"

namespace kv::store {
std::expected<std::string, std::string> protect_key(std::string_view, const std::filesystem::path&) {
    return std::unexpected("not yet");
}
std::string unprotect_key(std::string_view, const std::filesystem::path&) { return {}; }
}  // namespace kv::store
