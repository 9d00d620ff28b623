#pragma once

#include <filesystem>
#include <string>

namespace kv::store {

// The path in double quotes for messages: backslash before '\' and '"';
// \t \n \r \0 escaped; other unprintable characters as \u{hex}; bytes that are
// not UTF-8 as \xNN.
std::string quote_path(const std::filesystem::path& path);

}  // namespace kv::store
