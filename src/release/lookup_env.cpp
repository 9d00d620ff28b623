/*
 * Looks a key up in the parsed .env map before the process environment. An empty value in either
 * place counts as missing, and an environment value that is not valid UTF-8 is ignored.
 */
#include "release/lookup_env.hpp"

#include <cstdlib>

#include "platform/utf8.hpp"

namespace kv::release {

std::optional<std::string> lookup_env(const store::DotenvMap& dotenv, std::string_view key) {
    if (auto it = dotenv.find(std::string(key)); it != dotenv.end()) {
        if (it->second.empty()) return std::nullopt;
        return it->second;
    }
    const char* value = std::getenv(std::string(key).c_str());
    if (!value || *value == '\0' || !platform::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace kv::release
