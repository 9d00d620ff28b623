/*
 * Verifies a compact JWS the way a receiving store would. The token is split on its two dots, each
 * part is base64url-decoded, and the header and claims must parse as JSON objects. The header's
 * alg must equal the requested one. The public key is read from PEM, and an ES256 signature is
 * rewritten from raw R||S to DER. OpenSSL then checks it with SHA-256 over the header and claims
 * text as sent. Each failure returns a short reason string instead of the parsed parts.
 */
#include "support/jwt_check.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kv::testing {
namespace {

// Decodes unpadded base64url by gathering six bits per character and emitting a byte whenever
// eight are available; "QUI" gives 18 bits, so "AB" comes out and two leftover bits are dropped.
// An '=' or any character outside the alphabet makes the whole decode fail.
std::optional<std::string> base64url_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    // A length of 1 mod 4 leaves a final group of only six bits, never a full byte, so no valid
    // encoding has that length.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0) return std::nullopt;
        // Older bits shift off the top of the 32-bit word without harm, since at most 13 unread
        // bits are ever pending (7 left over plus 6 new).
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// Parses a PEM public key held in memory; a null result, for text that is not such a key, is what
// check_jwt reports as an unusable key.
std::unique_ptr<EVP_PKEY, KeyFree> public_key(std::string_view pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    return std::unique_ptr<EVP_PKEY, KeyFree>(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// A JWS ES256 signature is R||S; OpenSSL verifies DER.
std::optional<std::string> es256_to_der(const std::string& raw) {
    // ES256 uses P-256, so R and S are each exactly 32 big-endian bytes.
    if (raw.size() != 64) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(bytes, 32, nullptr);
    BIGNUM* s = BN_bin2bn(bytes + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s, so freeing sig below frees them too.
    ECDSA_SIG_set0(sig, r, s);
    unsigned char* der = nullptr;
    // With der null, i2d allocates the output buffer itself, which is why it is released with
    // OPENSSL_free once copied.
    int length = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    if (length <= 0) return std::nullopt;
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

}  // namespace

std::expected<CheckedJwt, std::string> check_jwt(std::string_view token, std::string_view public_key_pem,
                                                 std::string_view alg) {
    const auto first = token.find('.');
    // second stays npos when there is no first dot, so both missing-dot cases fail the same test
    // below.
    const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    // Exactly two dots are required: a token with more than three parts is rejected too.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
        return std::unexpected(std::string("not three parts"));
    }
    auto header_text = base64url_decode(token.substr(0, first));
    auto claims_text = base64url_decode(token.substr(first + 1, second - first - 1));
    auto signature = base64url_decode(token.substr(second + 1));
    if (!header_text || !claims_text || !signature) return std::unexpected(std::string("bad base64url"));
    CheckedJwt out;
    // Parsing without exceptions yields a discarded value on bad JSON, which the is_object test
    // then rejects.
    out.header = nlohmann::json::parse(*header_text, nullptr, false);
    out.claims = nlohmann::json::parse(*claims_text, nullptr, false);
    if (!out.header.is_object() || !out.claims.is_object()) return std::unexpected(std::string("bad JSON"));
    // A header without alg yields "", so a missing alg also fails as the wrong one.
    if (out.header.value("alg", "") != alg) return std::unexpected(std::string("wrong alg"));

    auto key = public_key(public_key_pem);
    if (!key) return std::unexpected(std::string("unusable public key"));
    // RS256 signatures are verified as the decoded bytes; only ES256 needs conversion.
    std::string der = *signature;
    if (alg == "ES256") {
        auto converted = es256_to_der(*signature);
        if (!converted) return std::unexpected(std::string("ES256 signature is not 64 bytes"));
        der = *converted;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The signed input is the encoded header and claims as received, with the dot between them,
    // not the decoded JSON.
    const std::string_view signed_part = token.substr(0, second);
    // Both algorithms hash with SHA-256; the key's type decides whether ECDSA or RSA verification
    // runs.
    const bool verified =
        EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                         reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
    if (!verified) return std::unexpected(std::string("bad signature"));
    return out;
}

}  // namespace kv::testing
