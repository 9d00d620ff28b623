#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kv::release::testkeys {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

inline Key ec_key(const char* curve = "P-256") {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
    if (!key) throw std::runtime_error("EC key generation failed");
    return key;
}

inline Key rsa_key(std::size_t bits = 2048) {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits));
    if (!key) throw std::runtime_error("RSA key generation failed");
    return key;
}

enum class Form { Pkcs8, Traditional, EncryptedPkcs8, EncryptedTraditional, Public };

inline std::string pem(EVP_PKEY* key, Form form) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    static char pass[] = "secret pass";
    int ok = 0;
    switch (form) {
        case Form::Pkcs8:
            ok = PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
            break;
        case Form::Traditional:
            ok = PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
            break;
        case Form::EncryptedPkcs8:
            ok = PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_aes_256_cbc(), nullptr, 0, nullptr, pass);
            break;
        case Form::EncryptedTraditional:
            ok = PEM_write_bio_PrivateKey_traditional(bio.get(), key, EVP_aes_256_cbc(), nullptr, 0, nullptr, pass);
            break;
        case Form::Public:
            ok = PEM_write_bio_PUBKEY(bio.get(), key);
            break;
    }
    if (ok != 1) throw std::runtime_error("PEM writing failed");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace kv::release::testkeys
