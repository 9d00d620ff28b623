#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace kv::release {

enum class KeyKind {
    EcP256,  // ES256
    Rsa,     // RS256
};

// A private key read by read_private_key; the crypto library's key stays
// behind this type. Move-only.
class PrivateKey {
public:
    PrivateKey(PrivateKey&& other) noexcept;
    PrivateKey& operator=(PrivateKey&& other) noexcept;
    ~PrivateKey();

private:
    struct Handle;
    explicit PrivateKey(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;

    friend std::expected<PrivateKey, std::string> read_private_key(std::string_view pem, KeyKind kind);
    friend std::expected<std::string, std::string> sign_compact_jws(std::string_view header_json,
                                                                    std::string_view claims_json, const PrivateKey& key,
                                                                    KeyKind kind);
};

// A PEM private key of that kind. A key protected by a passphrase is refused,
// never prompted for. The error describes the problem without quoting the text.
std::expected<PrivateKey, std::string> read_private_key(std::string_view pem, KeyKind kind);

// base64url(header).base64url(claims).base64url(signature), the JSON texts signed
// as given. An ES256 signature is the fixed 64-byte R||S form.
std::expected<std::string, std::string> sign_compact_jws(std::string_view header_json, std::string_view claims_json,
                                                         const PrivateKey& key, KeyKind kind);

}  // namespace kv::release
