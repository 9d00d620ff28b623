/*
 * Builds the signed JWTs of both stores. Each builder turns the clock into UNIX seconds, derives
 * the expiry from the fixed lifetime, reads the PEM key for its algorithm, serializes a fixed
 * header and the claims to compact JSON and has sign_compact_jws sign them. Every failure comes
 * back as a message naming its step, never holding the key or the token.
 */
#include "release/store_tokens.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "release/jws_signer.hpp"
#include "release/token_claims.hpp"

namespace kv::release {
namespace {

// No indentation or spaces, UTF-8 left as it is, and invalid UTF-8 replaced instead of throwing,
// so an odd key id cannot throw out of a token builder.
std::string compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point now) {
    auto since = now.time_since_epoch();
    // Checked before the cast to unsigned, which would otherwise wrap a negative count into a huge
    // one.
    if (since < std::chrono::system_clock::duration::zero()) {
        return std::unexpected(std::string("the system clock is set before the UNIX epoch"));
    }
    // duration_cast truncates: 1.9 seconds after the epoch gives 1.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::expected<std::string, std::string> make_app_store_connect_jwt(std::string_view key_id, std::string_view issuer_id,
                                                                   std::string_view private_key_pem,
                                                                   std::chrono::system_clock::time_point now) {
    auto seconds = unix_seconds(now);
    if (!seconds) return std::unexpected(seconds.error());
    // exp is iat plus 1200: issued at 1000, the token expires at 2200, twenty minutes later.
    AppStoreConnectClaims claims{std::string(issuer_id), *seconds, *seconds + APP_STORE_CONNECT_TOKEN_SECONDS,
                                 std::string(APP_STORE_CONNECT_AUDIENCE)};
    // ordered_json keeps insertion order, so the header text is always typ, alg, kid.
    nlohmann::ordered_json header;
    header["typ"] = "JWT";
    header["alg"] = "ES256";
    header["kid"] = std::string(key_id);

    // App Store Connect keys must be P-256 EC keys; any other key is rejected here with the ".p8"
    // message.
    auto key = read_private_key(private_key_pem, KeyKind::EcP256);
    if (!key) return std::unexpected(fmt::format("Invalid .p8 key: {}", key.error()));
    auto token = sign_compact_jws(compact(header), serialize_app_store_connect_claims(claims), *key, KeyKind::EcP256);
    if (!token) return std::unexpected(fmt::format("JWT encode error: {}", token.error()));
    return token;
}

std::expected<std::string, std::string> make_play_service_account_jwt(std::string_view client_email,
                                                                      std::string_view private_key_pem,
                                                                      std::string_view token_endpoint,
                                                                      std::chrono::system_clock::time_point now) {
    auto seconds = unix_seconds(now);
    if (!seconds) return std::unexpected(seconds.error());
    // The token endpoint is both where the assertion is sent and its audience; exp is iat plus
    // 3600, one hour.
    PlayServiceAccountClaims claims{std::string(client_email), std::string(ANDROID_PUBLISHER_SCOPE),
                                    std::string(token_endpoint), *seconds, *seconds + PLAY_ASSERTION_SECONDS};
    // Service-account keys are RSA; the header below names RS256 to match.
    auto key = read_private_key(private_key_pem, KeyKind::Rsa);
    if (!key) return std::unexpected(fmt::format("Invalid private key: {}", key.error()));

    nlohmann::ordered_json header;
    header["typ"] = "JWT";
    header["alg"] = "RS256";
    auto token = sign_compact_jws(compact(header), serialize_play_claims(claims), *key, KeyKind::Rsa);
    if (!token) return std::unexpected(fmt::format("JWT encode error: {}", token.error()));
    return token;
}

}  // namespace kv::release
