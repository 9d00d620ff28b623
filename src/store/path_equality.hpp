#pragma once

#include <filesystem>

namespace kv::store {

// Equal when made of the same components: split on '/', empty names and "."
// names (except a leading one of a relative path) dropped, a trailing separator
// ignored, ".." kept as a name, letter case significant.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kv::store
