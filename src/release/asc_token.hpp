#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "release/store_endpoints.hpp"

namespace kv::release {

// The App Store Connect token of one upload run. It is signed once at the
// start; a token within two minutes of its end is signed again (same claims,
// new times) before the next request, so a long upload never runs into its
// expiry halfway, after old screenshots were already deleted.
class AscTokenSource {
public:
    // The first token; the error is the token maker's text.
    static std::expected<AscTokenSource, std::string> sign_in(std::string key_id, std::string issuer_id,
                                                              std::string key_text, UploadClock now);

    // The token to send now.
    std::expected<std::string, std::string> current();

    std::uint64_t expires_at() const { return expires_at_; }

private:
    AscTokenSource(std::string key_id, std::string issuer_id, std::string key_text, UploadClock now)
        : key_id_(std::move(key_id)), issuer_id_(std::move(issuer_id)), key_text_(std::move(key_text)), now_(now) {}
    std::expected<void, std::string> sign();

    std::string key_id_;
    std::string issuer_id_;
    std::string key_text_;
    UploadClock now_;
    std::string token_;
    std::uint64_t expires_at_ = 0;
};

}  // namespace kv::release
