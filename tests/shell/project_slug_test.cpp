// The derived slug and bundle id the new-project form shows as placeholders,
// and the Unicode rules under them.

#include "shell/project_slug.hpp"

#include <gtest/gtest.h>

#include "shell/unicode_text.hpp"

namespace {

using kv::shell::default_bundle_id;
using kv::shell::derived_slug;
using kv::shell::effective_slug;

TEST(DerivedSlug, LowerCasesAndKeepsOnlyLettersNumbersAndUnderscore) {
    const struct {
        const char* name;
        const char* slug;
    } cases[] = {
        {"My App", "myapp"},
        {"", ""},
        {"Caf\u00E9-\u00DCber 2", "caf\u00E9\u00FCber2"},
        {"\u00DCber-App 2!", "\u00FCberapp2"},
        {" _x_ ", "_x_"},
        {"!!!", ""},
        {"a.b-c d\te\u00A0f", "abcdef"},
        // Full mapping of the whole text: a final sigma, a capital that lowers to two code points.
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        // İ lowers to i and a combining dot, which is neither alphabetic nor numeric.
        {"\u0130stanbul", "istanbul"},
        {"STRASSE \u1E9E", "strasse\u00DF"},
        // Numbers of every kind: Arabic-Indic digit, Roman numeral, vulgar fraction.
        {"v\u0663 \u216B \u00BD", "v\u0663\u217B\u00BD"},
        {"\U0001F680 Rocket", "rocket"},
    };
    for (const auto& c : cases) EXPECT_EQ(derived_slug(c.name), c.slug) << c.name;
}

TEST(DerivedSlug, PlaceholdersFollowNameAndTypedSlug) {
    const struct {
        const char* typed_slug;
        const char* name;
        const char* bundle_placeholder;
    } cases[] = {
        {"", "My App", "com.quendary.myapp"},  {"", "", "com.company.app"},
        {"", "!!!", "com.company.app"},        {"My Slug", "My App", "com.quendary.My Slug"},  // as typed
        {"   ", "My App", "com.quendary.   "},                                                 // blanks are not empty
    };
    for (const auto& c : cases) {
        EXPECT_EQ(default_bundle_id(effective_slug(c.typed_slug, derived_slug(c.name))), c.bundle_placeholder)
            << c.typed_slug << " / " << c.name;
    }
}

TEST(UnicodeText, LowerCasesWithTheFullMapping) {
    EXPECT_EQ(kv::shell::lowercase_full("\u0130"), "i\u0307");
    EXPECT_EQ(kv::shell::lowercase_full("\u03A3\u039F\u03A3 \u03A3"), "\u03C3\u03BF\u03C2 \u03C3");
    EXPECT_EQ(kv::shell::lowercase_full("I"), "i") << "no Turkish rule";
    EXPECT_EQ(kv::shell::lowercase_full("a\xFF"
                                        "b"),
              "a\uFFFDb");
}

TEST(UnicodeText, TrimsUnicodeWhiteSpaceOnly) {
    using kv::shell::trim_white_space;
    EXPECT_EQ(trim_white_space("  My App  "), "My App");
    EXPECT_EQ(trim_white_space("\u3000\u00A0\t\n x \u2028\u0085"), "x");
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space(""), "");
    // Not white space: zero-width space, and an ill-formed byte.
    EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B");
    EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
    EXPECT_EQ(trim_white_space(" \u00E9 "), "\u00E9");
}

}  // namespace
