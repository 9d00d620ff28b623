#include "release/token_claims.hpp"

#include <gtest/gtest.h>

#include "release/base64url.hpp"

namespace kv::release {
namespace {

TEST(TokenClaims, AppStoreConnectMembersInOrder) {
    EXPECT_EQ(serialize_app_store_connect_claims({"iss\"1", 5, 1205, "appstoreconnect-v1"}),
              R"({"iss":"iss\"1","iat":5,"exp":1205,"aud":"appstoreconnect-v1"})");
}

TEST(TokenClaims, PlayMembersInOrder) {
    EXPECT_EQ(serialize_play_claims(
                  {"a@b.c", "https://s/scope", "https://t/token", 18446744073709551000u, 18446744073709551615u}),
              R"({"iss":"a@b.c","scope":"https://s/scope","aud":"https://t/token",)"
              R"("iat":18446744073709551000,"exp":18446744073709551615})");
}

TEST(Base64Url, RoundTripsWithoutPadding) {
    struct Case {
        std::string plain, encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"\xFB\xFF\xBF", "-_-_"},
        {R"({"typ":"JWT","alg":"ES256"})", "eyJ0eXAiOiJKV1QiLCJhbGciOiJFUzI1NiJ9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64url_encode(c.plain), c.encoded);
        auto back = base64url_decode(c.encoded);
        ASSERT_TRUE(back) << c.encoded;
        EXPECT_EQ(std::string(back->begin(), back->end()), c.plain);
    }
    EXPECT_FALSE(base64url_decode("Zg=="));
    EXPECT_FALSE(base64url_decode("Z+8"));
    EXPECT_FALSE(base64url_decode("Zm9vY"));
}

}  // namespace
}  // namespace kv::release
