/*
 * Keeps the App Store Connect token of one run: sign_in builds a source and fails when its first
 * signature fails, and current signs again when the clock nears expires_at_, then returns the
 * stored token. The clock is the one passed in at sign-in.
 */
#include "release/asc_token.hpp"

#include "release/store_tokens.hpp"
#include "release/token_claims.hpp"
#include "release/upload_constants.hpp"

namespace kv::release {

std::expected<AscTokenSource, std::string> AscTokenSource::sign_in(std::string key_id, std::string issuer_id,
                                                                   std::string key_text, UploadClock now) {
    AscTokenSource source(std::move(key_id), std::move(issuer_id), std::move(key_text), now);
    if (auto signed_in = source.sign(); !signed_in) return std::unexpected(signed_in.error());
    return source;
}

std::expected<void, std::string> AscTokenSource::sign() {
    const auto at = now_();
    auto seconds = unix_seconds(at);
    if (!seconds) return std::unexpected(seconds.error());
    auto token = make_app_store_connect_jwt(key_id_, issuer_id_, key_text_, at);
    if (!token) return std::unexpected(token.error());
    token_ = std::move(*token);
    // The end is counted from the signing time itself, not from when current was called.
    expires_at_ = *seconds + APP_STORE_CONNECT_TOKEN_SECONDS;
    return {};
}

std::expected<std::string, std::string> AscTokenSource::current() {
    auto seconds = unix_seconds(now_());
    if (!seconds) return std::unexpected(seconds.error());
    // The test uses >=, so a token at exactly the margin is already signed again; a failed re-sign
    // returns its error instead of the old token.
    if (*seconds + static_cast<std::uint64_t>(ASC_TOKEN_RENEW_MARGIN.count()) >= expires_at_) {
        if (auto renewed = sign(); !renewed) return std::unexpected(renewed.error());
    }
    return token_;
}

}  // namespace kv::release
