/*
 * Holds the claim sets of both store tokens and their fixed values: the App Store Connect audience
 * and the lifetimes, 1200 seconds (twenty minutes) and 3600 seconds (one hour), which store_tokens
 * adds to iat to get exp.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::release {

inline constexpr std::string_view APP_STORE_CONNECT_AUDIENCE = "appstoreconnect-v1";
inline constexpr std::uint64_t APP_STORE_CONNECT_TOKEN_SECONDS = 1200;
inline constexpr std::uint64_t PLAY_ASSERTION_SECONDS = 3600;

// iat and exp are whole seconds since the UNIX epoch, as unix_seconds returns them.
struct AppStoreConnectClaims {
    std::string iss;
    std::uint64_t iat = 0;
    std::uint64_t exp = 0;
    std::string aud;
};

struct PlayServiceAccountClaims {
    std::string iss;
    std::string scope;
    std::string aud;
    std::uint64_t iat = 0;
    std::uint64_t exp = 0;
};

// Compact JSON, members in field order: this exact text is what gets signed.
std::string serialize_app_store_connect_claims(const AppStoreConnectClaims& claims);
std::string serialize_play_claims(const PlayServiceAccountClaims& claims);

}  // namespace kv::release
