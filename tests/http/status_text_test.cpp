/*
 * Checks that status_text gives the numeric code followed by its standard reason phrase, or an
 * unknown-code placeholder for codes without one, and that is_success accepts exactly 200 through
 * 299.
 */
#include "http/status_text.hpp"

#include <gtest/gtest.h>

namespace kv::http {
namespace {

TEST(StatusText, CodeThenStandardPhraseOrUnknown) {
    struct Case {
        int code;
        const char* text;
    };
    // The unknown codes 299, 420 and 599 sit inside ranges that hold known codes, so the
    // placeholder depends on the exact code and not on its hundred.
    const Case cases[] = {
        {200, "200 OK"},
        {203, "203 Non-Authoritative Information"},
        {401, "401 Unauthorized"},
        {403, "403 Forbidden"},
        {404, "404 Not Found"},
        {409, "409 Conflict"},
        {418, "418 I'm a teapot"},
        {422, "422 Unprocessable Entity"},
        {429, "429 Too Many Requests"},
        {500, "500 Internal Server Error"},
        {511, "511 Network Authentication Required"},
        {299, "299 <unknown status code>"},
        {420, "420 <unknown status code>"},
        {599, "599 <unknown status code>"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_text(c.code), c.text) << c.code;
}

TEST(StatusText, SuccessIsExactlyTheTwoHundreds) {
    EXPECT_FALSE(is_success(199));
    EXPECT_TRUE(is_success(200));
    EXPECT_TRUE(is_success(299));
    EXPECT_FALSE(is_success(300));
}

}  // namespace
}  // namespace kv::http
