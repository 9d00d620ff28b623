#pragma once

#include <openssl/types.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace kv::release {

enum class KeyKind {
    EcP256,  // ES256
    Rsa,     // RS256
};

struct KeyFree {
    void operator()(EVP_PKEY* key) const;
};
using PrivateKey = std::unique_ptr<EVP_PKEY, KeyFree>;

// A PEM private key of that kind. A key protected by a passphrase is refused,
// never prompted for. The error describes the problem without quoting the text.
std::expected<PrivateKey, std::string> read_private_key(std::string_view pem, KeyKind kind);

// base64url(header).base64url(claims).base64url(signature), the JSON texts signed
// as given. An ES256 signature is the fixed 64-byte R||S form.
std::expected<std::string, std::string> sign_compact_jws(std::string_view header_json, std::string_view claims_json,
                                                         EVP_PKEY* key, KeyKind kind);

}  // namespace kv::release
