#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kv::testing {

// The file's bytes as they are ("" when it cannot be opened).
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace kv::testing
