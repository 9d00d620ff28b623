#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kv::store {

// Protected values start with this; anything else is an older plain key.
inline constexpr std::string_view PROTECTED_KEY_PREFIX = "kvenc1:";

// AES-256-GCM under the per-user key in `key_file` (created with mode 0600 when
// missing). An empty plain key stays empty. The error never holds the key.
std::expected<std::string, std::string> protect_key(std::string_view plain, const std::filesystem::path& key_file);

// A plain (unprefixed) value is returned unchanged; a protected value that cannot
// be opened (other user's file, missing or different key) gives an empty key.
std::string unprotect_key(std::string_view stored, const std::filesystem::path& key_file);

}  // namespace kv::store
