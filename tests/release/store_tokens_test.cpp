#include "release/store_tokens.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "release/base64url.hpp"
#include "support/temp_dir.hpp"
#include "test_keys.hpp"

namespace kv::release {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testkeys::Form;

const auto AT = std::chrono::system_clock::time_point(1'700'000'000s + 999ms);

struct Parts {
    std::string header, claims;
    std::vector<std::uint8_t> signature;
};

Parts split(const std::string& token) {
    auto first = token.find('.');
    auto second = token.find('.', first + 1);
    EXPECT_NE(second, std::string::npos);
    EXPECT_EQ(token.find('=', 0), std::string::npos);  // unpadded
    auto text = [](std::string_view part) {
        auto bytes = base64url_decode(part);
        EXPECT_TRUE(bytes);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    Parts parts;
    parts.header = text(std::string_view(token).substr(0, first));
    parts.claims = text(std::string_view(token).substr(first + 1, second - first - 1));
    parts.signature =
        base64url_decode(std::string_view(token).substr(second + 1)).value_or(std::vector<std::uint8_t>{});
    return parts;
}

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "popen failed";
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = ::pclose(pipe);
    return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Verifies the tokens with PyJWT through Debian's own interpreter.
std::string verify_with_pyjwt(const std::string& alg, const std::string& public_pem,
                              const std::vector<std::string>& tokens, const std::string& expected_json) {
    kv::testing::TempDir dir;
    write(dir / "key.pem", public_pem);
    std::string lines;
    for (const auto& t : tokens) lines += t + "\n";
    write(dir / "tokens.txt", lines);
    write(dir / "expected.json", expected_json);
    return run("/usr/bin/python3 '" KV_SOURCE_DIR "/tests/release/verify_tokens.py' " + alg + " '" +
               (dir / "key.pem").string() + "' '" + (dir / "tokens.txt").string() + "' '" +
               (dir / "expected.json").string() + "'");
}

TEST(AppStoreConnectToken, HeaderAndClaimsAreExact) {
    auto key = testkeys::ec_key();
    auto token = make_app_store_connect_jwt("KEY123", "69a6de7e-iss", testkeys::pem(key.get(), Form::Pkcs8), AT);
    ASSERT_TRUE(token) << token.error();
    Parts parts = split(*token);
    EXPECT_EQ(parts.header, R"({"typ":"JWT","alg":"ES256","kid":"KEY123"})");
    EXPECT_EQ(parts.claims, R"({"iss":"69a6de7e-iss","iat":1700000000,"exp":1700001200,"aud":"appstoreconnect-v1"})");
    EXPECT_EQ(parts.signature.size(), 64u);
}

TEST(PlayServiceAccountToken, HeaderAndClaimsAreExact) {
    auto key = testkeys::rsa_key();
    auto token = make_play_service_account_jwt("bot@p.iam.gserviceaccount.com", testkeys::pem(key.get(), Form::Pkcs8),
                                               GOOGLE_TOKEN_ENDPOINT, AT);
    ASSERT_TRUE(token) << token.error();
    Parts parts = split(*token);
    EXPECT_EQ(parts.header, R"({"typ":"JWT","alg":"RS256"})");
    EXPECT_EQ(parts.claims,
              R"({"iss":"bot@p.iam.gserviceaccount.com","scope":"https://www.googleapis.com/auth/androidpublisher",)"
              R"("aud":"https://oauth2.googleapis.com/token","iat":1700000000,"exp":1700003600})");
    EXPECT_EQ(parts.signature.size(), 256u);
}

TEST(StoreTokens, SameSecondSameIat) {
    auto key = testkeys::ec_key();
    std::string pem = testkeys::pem(key.get(), Form::Pkcs8);
    auto a = make_app_store_connect_jwt("K", "I", pem, std::chrono::system_clock::time_point(100s + 1ms));
    auto b = make_app_store_connect_jwt("K", "I", pem, std::chrono::system_clock::time_point(100s + 998ms));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(split(*a).claims, split(*b).claims);
    EXPECT_NE(*a, *b);  // ECDSA signatures are randomised
}

TEST(StoreTokens, ClockBeforeEpochFailsBothMakers) {
    const auto before = std::chrono::system_clock::time_point(-1ms);
    auto key = testkeys::ec_key();
    auto asc = make_app_store_connect_jwt("K", "I", testkeys::pem(key.get(), Form::Pkcs8), before);
    ASSERT_FALSE(asc);
    EXPECT_EQ(asc.error(), "the system clock is set before the UNIX epoch");
    auto play = make_play_service_account_jwt("e", "not a key", GOOGLE_TOKEN_ENDPOINT, before);
    ASSERT_FALSE(play);
    EXPECT_EQ(play.error(), asc.error());
    EXPECT_EQ(unix_seconds(std::chrono::system_clock::time_point(0s)), 0u);
}

TEST(AppStoreConnectToken, VerifiesInPyJwtIncludingPaddedSignatures) {
    auto key = testkeys::ec_key();
    const std::string pem = testkeys::pem(key.get(), Form::Pkcs8);
    std::vector<std::string> tokens;
    int short_halves = 0;
    // Roughly one signature in 128 has an R or S below 2^248; go on until a few did.
    while (tokens.size() < 300 || (short_halves < 3 && tokens.size() < 20000)) {
        auto token = make_app_store_connect_jwt("ABC123DEFG", "57246542-96fe-1a63", pem);
        ASSERT_TRUE(token) << token.error();
        auto signature = split(*token).signature;
        ASSERT_EQ(signature.size(), 64u);
        if (signature[0] == 0 || signature[32] == 0) ++short_halves;
        tokens.push_back(*token);
    }
    EXPECT_GE(short_halves, 3);
    std::string output = verify_with_pyjwt(
        "ES256", testkeys::pem(key.get(), Form::Public), tokens,
        R"({"header":{"typ":"JWT","alg":"ES256","kid":"ABC123DEFG"},"claims":["iss","iat","exp","aud"],)"
        R"("iss":"57246542-96fe-1a63","aud":"appstoreconnect-v1","lifetime":1200})");
    EXPECT_EQ(output, "verified " + std::to_string(tokens.size()) + "\n");
}

TEST(PlayServiceAccountToken, VerifiesInPyJwt) {
    auto key = testkeys::rsa_key();
    const std::string pem = testkeys::pem(key.get(), Form::Pkcs8);
    const std::string traditional = testkeys::pem(key.get(), Form::Traditional);  // "RSA PRIVATE KEY"
    std::vector<std::string> tokens;
    for (const auto& text : {pem, traditional}) {
        auto token =
            make_play_service_account_jwt("svc@proj.iam.gserviceaccount.com", text, "http://127.0.0.1:9/token");
        ASSERT_TRUE(token) << token.error();
        tokens.push_back(*token);
    }
    std::string output = verify_with_pyjwt(
        "RS256", testkeys::pem(key.get(), Form::Public), tokens,
        R"({"header":{"typ":"JWT","alg":"RS256"},"claims":["iss","scope","aud","iat","exp"],)"
        R"("iss":"svc@proj.iam.gserviceaccount.com","aud":"http://127.0.0.1:9/token","lifetime":3600,)"
        R"("scope":"https://www.googleapis.com/auth/androidpublisher"})");
    EXPECT_EQ(output, "verified 2\n");
}

TEST(StoreTokens, BadKeysGiveTheirErrorsWithoutQuotingTheKey) {
    auto ec = testkeys::ec_key();
    auto ec384 = testkeys::ec_key("P-384");
    auto rsa = testkeys::rsa_key();
    const std::string broken_der =
        "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg"
        "QUFBQUFBQUFBQUFB\n-----END PRIVATE KEY-----\n";
    struct Case {
        const char* name;
        bool app_store;  // else Google
        std::string key_text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"not PEM", true, "just some text", "Invalid .p8 key: no PEM data found"},
        {"empty", true, "", "Invalid .p8 key: no PEM data found"},
        {"broken PEM body", true, broken_der, "Invalid .p8 key: the PEM data holds no readable private key"},
        {"public key only", true, testkeys::pem(ec.get(), Form::Public),
         "Invalid .p8 key: the PEM data holds no readable private key"},
        {"RSA for App Store Connect", true, testkeys::pem(rsa.get(), Form::Pkcs8),
         "Invalid .p8 key: the key is not an EC key"},
        {"P-384", true, testkeys::pem(ec384.get(), Form::Pkcs8),
         "Invalid .p8 key: the EC key is not on the P-256 curve"},
        {"encrypted PKCS#8", true, testkeys::pem(ec.get(), Form::EncryptedPkcs8),
         "Invalid .p8 key: the key is protected by a passphrase, which is not supported; export it without one"},
        {"encrypted traditional", true, testkeys::pem(ec.get(), Form::EncryptedTraditional),
         "Invalid .p8 key: the key is protected by a passphrase, which is not supported; export it without one"},
        {"not PEM", false, "{\"private_key\": 1}", "Invalid private key: no PEM data found"},
        {"EC for Google", false, testkeys::pem(ec.get(), Form::Pkcs8),
         "Invalid private key: the key is not an RSA key"},
        {"encrypted RSA", false, testkeys::pem(rsa.get(), Form::EncryptedPkcs8),
         "Invalid private key: the key is protected by a passphrase, which is not supported; export it without one"},
    };
    for (const auto& c : cases) {
        auto result = c.app_store ? make_app_store_connect_jwt("KID", "ISS", c.key_text)
                                  : make_play_service_account_jwt("a@b", c.key_text);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        std::istringstream lines(c.key_text);
        for (std::string line; std::getline(lines, line);) {
            if (line.size() >= 8 && !line.starts_with("-----")) {
                EXPECT_THAT(result.error(), Not(HasSubstr(line.substr(0, 8)))) << c.name;
            }
        }
    }
}

TEST(AppStoreConnectToken, TraditionalEcKeyIsAccepted) {
    auto key = testkeys::ec_key();
    auto token = make_app_store_connect_jwt("K", "I", testkeys::pem(key.get(), Form::Traditional), AT);
    ASSERT_TRUE(token) << token.error();
    EXPECT_THAT(split(*token).header, HasSubstr("\"kid\":\"K\""));
}

}  // namespace
}  // namespace kv::release
