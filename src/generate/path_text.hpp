#pragma once

#include <filesystem>
#include <string>

namespace kv::generate {

// The last non-empty component of the path as UTF-8 text, invalid bytes as
// U+FFFD ("/a/b/" gives "b"); empty when there is none ("/", "").
std::string last_component_text(const std::filesystem::path& path);

}  // namespace kv::generate
