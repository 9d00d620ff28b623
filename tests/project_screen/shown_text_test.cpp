/*
 * Checks that shown_text returns text of up to MAX_SHOWN_TEXT_BYTES bytes unchanged and cuts
 * longer text at a UTF-8 character boundary, adding "…" and the number of characters dropped.
 */
#include "project_screen/shown_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kv::project_screen {
namespace {

TEST(ShownText, ALongTextIsCutAtACharacterAndSaysHowMuchIsLeft) {
    // One byte short of the limit, so the next single byte ends exactly at it.
    const std::string fill(MAX_SHOWN_TEXT_BYTES - 1, 'a');
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // The examples count what follows the cut: "bc" drops "c" (1), and "éxyz" drops all four
    // because the two-byte é would end past the limit. Two emoji count as 2 despite their 8 bytes,
    // and the invalid byte 0xff counts as one character next to "c", giving 2.
    const Case cases[] = {
        {"short", "✕ HTTP 409", "✕ HTTP 409"},
        {"exactly at the limit", fill + "b", fill + "b"},
        {"one byte over", fill + "bc", fill + "b\u2026 (1 more characters)"},
        // é would end past the limit: the cut comes before it, never inside it.
        {"a character across the limit", fill + "\u00e9xyz", fill + "\u2026 (4 more characters)"},
        {"characters after the cut are counted, not bytes", fill + "b🎉🎉", fill + "b\u2026 (2 more characters)"},
        {"a stray byte after the cut counts once", fill + "b\xff\x63", fill + "b\u2026 (2 more characters)"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.name;
}

}  // namespace
}  // namespace kv::project_screen
