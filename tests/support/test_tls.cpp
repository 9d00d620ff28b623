/*
 * Builds a throwaway TLS identity: a P-256 key and a self-signed CA certificate for the IP
 * 127.0.0.1. The certificate is valid from an hour ago to a week ahead and is written as PEM into
 * a temporary folder. test_certificate builds it once in a function-local static, so all callers
 * in the program share the same files. The folder lives until static destruction at exit. A
 * failing OpenSSL step throws runtime_error naming that step.
 */
#include "support/test_tls.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace kv::testing {
namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are the same certificate, which lets the subject key identifier be
    // computed from its own public key.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

// write is a PEM_write_* call that returns 1 on success; the file is closed when the unique_ptr
// leaves scope.
void write_pem(const std::string& path, auto write) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), &std::fclose);
    check(file != nullptr, "open");
    check(write(file.get()) == 1, "write");
}

struct Made {
    TempDir dir;
    TestCertificate files;

    Made() {
        KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        check(key != nullptr, "key");
        CertPtr cert(X509_new());
        check(cert != nullptr, "certificate");
        // The value 2 means X.509 v3, needed for the extensions added below.
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
        // Starting an hour back means a client whose clock runs slightly behind still accepts the
        // certificate.
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
        X509_set_pubkey(cert.get(), key.get());
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert.get(), name);
        // CA:TRUE lets the same self-signed file serve as the trust anchor a client loads.
        add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
        // Clients match an IP address against the subjectAltName, not the common name.
        add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
        add_extension(cert.get(), NID_subject_key_identifier, "hash");
        check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

        files.cert_file = (dir / "cert.pem").string();
        files.key_file = (dir / "key.pem").string();
        write_pem(files.cert_file, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
        write_pem(files.key_file,
                  [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    }
};

}  // namespace

const TestCertificate& test_certificate() {
    // A function-local static is built once even with concurrent first calls; if construction
    // throws, the next call tries again.
    static const Made made;
    return made.files;
}

}  // namespace kv::testing
