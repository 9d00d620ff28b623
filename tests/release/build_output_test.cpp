/*
 * Tests strip_ansi, which removes terminal escape sequences from a line, and build_log_line, which
 * strips a line and returns nullopt when only blanks remain. build_log_line can also append a note
 * with the number of bytes cut from the line. Each case table is checked in a loop.
 */
#include "release/build_output.hpp"

#include <gtest/gtest.h>

namespace kv::release {
namespace {

TEST(BuildOutput, StripAnsi) {
    struct Case {
        const char* what;
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"colour around a word", "\x1B[1;32mOK\x1B[0m", "OK"},
        {"escape not followed by [ takes one character", "\x1B]0;title\a", "0;title\a"},
        {"unterminated sequence takes the rest", "before \x1B[12", "before "},
        {"lone escape at the end", "end\x1B", "end"},
        {"two escapes", "a\x1B\x1B[31mb", "a[31mb"},
        {"escape before a multi-byte character takes all of it", "a\x1B\xC3\xA9z", "az"},
        {"final byte is the first in @..~", "\x1B[?25hshown", "shown"},
        {"other controls stay", "a\tb\rc\a", "a\tb\rc\a"},
        {"leading spaces stay", "   indented", "   indented"},
        {"plain", "✅ done", "✅ done"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        const std::string out = strip_ansi(c.line);
        EXPECT_EQ(out, c.expected) << c.what;
        // Whatever form a sequence takes, no escape byte may survive stripping.
        EXPECT_EQ(out.find('\x1B'), std::string::npos) << c.what;
    }
}

TEST(BuildOutput, BlankLinesAreDropped) {
    EXPECT_EQ(build_log_line("\x1B[1;32mOK\x1B[0m"), "OK");
    EXPECT_EQ(build_log_line("  \x1B[0m \t"), std::nullopt);
    EXPECT_EQ(build_log_line(""), std::nullopt);
    // Unicode spaces count as blank too, not only ASCII whitespace.
    EXPECT_EQ(build_log_line("\xE3\x80\x80\xC2\xA0"), std::nullopt);  // ideographic and no-break spaces
    EXPECT_EQ(build_log_line("  kept with its spaces  "), "  kept with its spaces  ");
    // The replacement character is not whitespace, so a line holding only it is kept.
    EXPECT_EQ(build_log_line("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
}

// With a cut count, the kept text is stripped and then followed by a space, an ellipsis and the
// count. For "   " with 9 bytes cut, the three kept spaces plus the separating space give four
// before the ellipsis, and the line is returned although it looks blank.
TEST(BuildOutput, ALineCutShortEndsWithItsNote) {
    // An escape the cut left open takes the rest of the kept text, never the note.
    EXPECT_EQ(build_log_line("\x1B[1;31mbuilt x\x1B[1", 70000), "built x \u2026 (70000 bytes cut)");
    // What was dropped was not blank.
    EXPECT_EQ(build_log_line("   ", 9), "    \u2026 (9 bytes cut)");
}

}  // namespace
}  // namespace kv::release
