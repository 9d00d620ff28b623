#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "release/store_addresses.hpp"

namespace kv::release {

// Whole seconds since the UNIX epoch; an error for a clock set before it.
std::expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point now);

// The ES256 token of every App Store Connect request of one upload run, valid 20
// minutes. `private_key_pem` is the whole .p8 file. No message ever holds the key,
// the claims or the token.
std::expected<std::string, std::string> make_app_store_connect_jwt(
    std::string_view key_id, std::string_view issuer_id, std::string_view private_key_pem,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The RS256 assertion a service account exchanges at `token_endpoint` (also its
// audience) for an access token, valid one hour.
std::expected<std::string, std::string> make_play_service_account_jwt(
    std::string_view client_email, std::string_view private_key_pem,
    std::string_view token_endpoint = GOOGLE_TOKEN_ENDPOINT,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace kv::release
