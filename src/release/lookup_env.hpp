#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/dotenv.hpp"

namespace kv::release {

// The `.env` value first: present but empty means missing, and the environment is
// then not asked. A key the map lacks comes from the environment when it is set,
// valid UTF-8 and not empty. Values are returned as they stand.
std::optional<std::string> lookup_env(const store::DotenvMap& dotenv, std::string_view key);

}  // namespace kv::release
