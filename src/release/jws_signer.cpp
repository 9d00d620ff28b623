/*
 * Reads a PEM private key into an opaque PrivateKey and signs compact JWS strings with it.
 * read_private_key loads the key through an OpenSSL memory BIO with a passphrase callback that
 * always refuses. It then checks that the key's type matches the requested KeyKind: RSA, or EC on
 * P-256. sign_compact_jws joins the base64url header and claims with a dot and signs that text
 * with SHA-256 through EVP. For ES256 it rewrites the DER signature as fixed R||S before appending
 * it. Both functions clear OpenSSL's error queue first, so any reason reported later comes from
 * the current call.
 */
#include "release/jws_signer.hpp"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <climits>
#include <cstring>
#include <vector>

#include "release/base64url.hpp"

namespace kv::release {
namespace {

// Byte length of one P-256 scalar: R and S take 32 bytes each, 64 in all.
constexpr std::size_t P256_HALF = 32;

// These deleters let unique_ptr free each OpenSSL object on every return path, including the early
// error returns.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct EcdsaSigFree {
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};

// OpenSSL's reason text only: its error data may carry bytes of the input.
std::string openssl_reason(std::string_view fallback) {
    unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    // The queue is emptied even when a reason was found, so later calls never report an earlier
    // failure.
    ERR_clear_error();
    return reason ? std::string(reason) : std::string(fallback);
}

// Refuses to supply a passphrase, and notes that one was wanted.
int refuse_passphrase(char*, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    // Returning -1 makes the PEM reader fail instead of waiting for input. The flag lets
    // read_private_key tell this case apart from other read failures.
    return -1;
}

bool is_p256(EVP_PKEY* key) {
    // If a group name does not fit in 64 bytes, the query fails and the key counts as not P-256.
    char group[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1) {
        return false;
    }
    std::string_view name(group, length);
    // Accepts any of the three common names of the same curve.
    return name == "prime256v1" || name == "P-256" || name == "secp256r1";
}

}  // namespace

struct PrivateKey::Handle {
    std::unique_ptr<EVP_PKEY, KeyFree> key;
};

PrivateKey::PrivateKey(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PrivateKey::PrivateKey(PrivateKey&& other) noexcept = default;
PrivateKey& PrivateKey::operator=(PrivateKey&& other) noexcept = default;
PrivateKey::~PrivateKey() = default;

std::expected<PrivateKey, std::string> read_private_key(std::string_view pem, KeyKind kind) {
    ERR_clear_error();
    // BIO_new_mem_buf takes an int length, so text longer than INT_MAX is refused before the cast.
    if (pem.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::unexpected(std::string("the key text is too large"));
    }
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return std::unexpected(openssl_reason("out of memory"));

    bool passphrase_asked = false;
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_passphrase, &passphrase_asked));
    if (!key) {
        // The reader's queued errors are dropped, and only fixed messages are returned, so no part
        // of the key text reaches the caller.
        ERR_clear_error();
        if (passphrase_asked) {
            return std::unexpected(
                std::string("the key is protected by a passphrase, which is not supported; export it without one"));
        }
        // Checked in order: a refused passphrase first, then text with no PEM header at all, then
        // any other unreadable key.
        if (pem.find("-----BEGIN ") == std::string_view::npos) {
            return std::unexpected(std::string("no PEM data found"));
        }
        return std::unexpected(std::string("the PEM data holds no readable private key"));
    }

    const int type = EVP_PKEY_get_base_id(key.get());
    if (kind == KeyKind::EcP256) {
        if (type != EVP_PKEY_EC) return std::unexpected(std::string("the key is not an EC key"));
        if (!is_p256(key.get())) return std::unexpected(std::string("the EC key is not on the P-256 curve"));
    } else if (type != EVP_PKEY_RSA) {
        return std::unexpected(std::string("the key is not an RSA key"));
    }
    ERR_clear_error();
    return PrivateKey(std::make_unique<PrivateKey::Handle>(PrivateKey::Handle{std::move(key)}));
}

std::expected<std::string, std::string> sign_compact_jws(std::string_view header_json, std::string_view claims_json,
                                                         const PrivateKey& key, KeyKind kind) {
    ERR_clear_error();
    if (!key.handle_) return std::unexpected(std::string("no key"));  // moved from
    std::string input = base64url_encode(header_json);
    input.push_back('.');
    input += base64url_encode(claims_json);

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.handle_->key.get()) != 1) {
        return std::unexpected(openssl_reason("could not start signing"));
    }
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    std::size_t length = 0;
    // The first call, with no buffer, asks for the maximum signature size. The second call writes
    // the signature and sets length to the real size, which for ECDSA DER can be smaller, hence
    // the resize.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, data, input.size()) != 1) {
        return std::unexpected(openssl_reason("signing failed"));
    }
    std::vector<std::uint8_t> signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data, input.size()) != 1) {
        return std::unexpected(openssl_reason("signing failed"));
    }
    signature.resize(length);

    if (kind == KeyKind::EcP256) {
        // EVP gives DER; JWS wants R and S as two fixed 32-byte big-endian halves.
        const unsigned char* der = signature.data();
        std::unique_ptr<ECDSA_SIG, EcdsaSigFree> sig(d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(signature.size())));
        if (!sig) return std::unexpected(openssl_reason("unreadable ECDSA signature"));
        std::vector<std::uint8_t> raw(2 * P256_HALF);
        // BN_bn2binpad left-pads each value with zeros to exactly 32 bytes, so an R with 31
        // significant bytes becomes one zero byte followed by those 31. A value that does not fit
        // makes the call return -1, and the signature is refused.
        if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), P256_HALF) != P256_HALF ||
            BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + P256_HALF, P256_HALF) != P256_HALF) {
            return std::unexpected(std::string("ECDSA signature out of range"));
        }
        signature = std::move(raw);
    }
    // An RSA signature is appended exactly as EVP produced it.
    input.push_back('.');
    input += base64url_encode(signature);
    return input;
}

}  // namespace kv::release
