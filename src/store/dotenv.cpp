#include "store/dotenv.hpp"

namespace kv::store {
DotenvMap parse_dotenv(const std::filesystem::path&) { return {}; }
DotenvMap parse_dotenv_text(std::string_view) { return {}; }
DotenvMap collect_dotenv(const std::vector<std::filesystem::path>&) { return {}; }
DotenvMap collect_dotenv_from(const std::optional<std::filesystem::path>&,
                              const std::optional<std::filesystem::path>&,
                              const std::vector<std::filesystem::path>&) {
    return {};
}
}  // namespace kv::store
