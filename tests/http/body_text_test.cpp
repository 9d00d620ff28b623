/*
 * Tests the text helpers for response bodies. charset_of takes the charset parameter from a
 * Content-Type value, and decode_text uses that charset to turn body bytes into UTF-8.
 * body_text_or_empty returns a response's decoded body, or nothing once its body_error is set.
 */
#include "http/body_text.hpp"

#include <gtest/gtest.h>

namespace kv::http {
namespace {

// Copies the characters of a string view into a Bytes buffer, so literals holding raw high bytes
// can be fed to the decoders.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(BodyText, CharsetParameter) {
    EXPECT_EQ(charset_of("text/html; charset=ISO-8859-1"), "ISO-8859-1");
    // Quotes around the value are removed, and parameters after it are ignored.
    EXPECT_EQ(charset_of("text/html;charset=\"utf-8\";q=1"), "utf-8");
    // The parameter name matches regardless of case and need not be the first parameter.
    EXPECT_EQ(charset_of("text/html; level=1; Charset=koi8-r"), "koi8-r");
    EXPECT_EQ(charset_of("application/json"), std::nullopt);
    EXPECT_EQ(charset_of(""), std::nullopt);
}

TEST(BodyText, DecodesByTheNamedCharset) {
    struct Case {
        std::string content_type, in, out;
    };
    // With no charset, an empty one, an unknown name or a UTF-8 label, the bytes are read as UTF-8
    // and each invalid sequence becomes a replacement character; named non-UTF-8 charsets are
    // converted to UTF-8.
    const Case cases[] = {
        {"text/plain", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"text/plain; charset=iso-8859-1", "caf\xE9", "caf\xC3\xA9"},
        {"text/plain; charset=windows-1252", "\x80", "\xE2\x82\xAC"},
        {"text/plain; charset=latin1", "\x93ok\x94", "\xE2\x80\x9Cok\xE2\x80\x9D"},
        {"text/plain; charset=koi8-r", "\xD0\xD2\xC9\xD7\xC5\xD4", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"text/plain; charset=no-such-set", "caf\xE9", "caf\xEF\xBF\xBD"},
        {"text/plain; charset=UTF-8", "caf\xE9", "caf\xEF\xBF\xBD"},
        {"text/plain; charset=", "caf\xE9", "caf\xEF\xBF\xBD"},
        {"text/plain",
         "\xE2\x80"
         "x",
         "\xEF\xBF\xBD"
         "x"},  // one U+FFFD per maximal subpart
        {"text/plain; charset=utf8", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    // The failure message names the content type, because several cases share the same input
    // bytes.
    for (const auto& c : cases) EXPECT_EQ(decode_text(bytes(c.in), c.content_type), c.out) << c.content_type;
}

TEST(BodyText, BrokenBodyGivesEmptyText) {
    Response r;
    r.status = 500;
    r.headers = {{"content-type", "text/plain"}};
    r.body = bytes("partial");
    EXPECT_EQ(body_text_or_empty(r), "partial");
    r.body_error = Error{ErrorKind::Transport, "transfer closed"};
    // Once body_error is set, the text is empty even though the partial bytes are still in body.
    EXPECT_EQ(body_text_or_empty(r), "");
}

}  // namespace
}  // namespace kv::http
