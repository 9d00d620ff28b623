/*
 * Tests form URL-encoding: escaping a single component, joining ordered key=value pairs with '&',
 * and appending a query to a URL that may already have a query or a fragment.
 */
#include "http/form_encoding.hpp"

#include <gtest/gtest.h>

namespace kv::http {
namespace {

TEST(FormEncoding, KeepsUnreservedEncodesTheRest) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"abcXYZ019*-._", "abcXYZ019*-._"},
        {"a b", "a+b"},
        {"filter[bundleId]", "filter%5BbundleId%5D"},
        {"-createdDate", "-createdDate"},
        {"urn:ietf:params:oauth:grant-type:jwt-bearer", "urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer"},
        {"~+&=/?%", "%7E%2B%26%3D%2F%3F%25"},
        {"\xC3\xA9", "%C3%A9"},
    };
    for (const auto& c : cases) EXPECT_EQ(form_urlencode_component(c.in), c.out) << c.in;
}

TEST(FormEncoding, PairsJoinedInOrder) {
    // An empty key and value still produce "=", and the pairs keep their given order.
    EXPECT_EQ(form_urlencode({{"b", "2"}, {"a", "x y"}, {"", ""}}), "b=2&a=x+y&=");
}

TEST(FormEncoding, AppendQueryToAnyAddress) {
    const QueryParams q{{"limit", "20"}};
    EXPECT_EQ(append_query("http://h/p", q), "http://h/p?limit=20");
    EXPECT_EQ(append_query("http://h/p?a=1", q), "http://h/p?a=1&limit=20");
    // A bare trailing '?' is reused, and the query goes in before any fragment.
    EXPECT_EQ(append_query("http://h/p?", q), "http://h/p?limit=20");
    EXPECT_EQ(append_query("http://h/p#top", q), "http://h/p?limit=20#top");
    EXPECT_EQ(append_query("http://h/p?a=1", {}), "http://h/p?a=1");
}

}  // namespace
}  // namespace kv::http
