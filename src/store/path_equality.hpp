#pragma once

#include <filesystem>
#include <string>

namespace kv::store {

// Equal when made of the same components: split on '/', empty names and "."
// names (except a leading one of a relative path) dropped, a trailing separator
// ignored, ".." kept as a name, letter case significant.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

// A text that two paths share exactly when paths_equal holds for them, for
// hashing: the components joined by '/', after a '/' for a rooted path.
std::string path_equality_key(const std::filesystem::path& path);

}  // namespace kv::store
