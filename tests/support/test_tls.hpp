#pragma once

// A self-signed certificate for 127.0.0.1, made once per test program, for
// HTTPS fakes; clients trust it through http::Options::ca_file.

#include <string>

#include "support/fake_server.hpp"

namespace kv::testing {

struct TestCertificate {
    std::string cert_file;  // PEM certificate: also the file a client trusts
    std::string key_file;   // PEM private key

    FakeServer::Tls tls() const { return {cert_file, key_file}; }
};

// Made on first use in a temporary folder removed at exit.
const TestCertificate& test_certificate();

}  // namespace kv::testing
