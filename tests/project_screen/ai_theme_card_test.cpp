/*
 * Checks that the theme chip label keeps a prompt of up to 60 bytes whole, and cuts a longer one
 * to the longest run of whole UTF-8 characters within 57 bytes plus a 3-byte ellipsis. The label
 * test first works through a table of byte-exact edge cases, then through every valid prefix of a
 * mixed-width text. The card tests mount all cards through CardsFixture and check that typed and
 * chip-picked prompts reach the file on disk unchanged.
 */
#include "project_screen/ai_theme_card.hpp"

#include <gtest/gtest.h>

#include "card_fixture.hpp"
#include "platform/utf8.hpp"
#include "project_screen/theme_chip_label.hpp"

namespace kv::project_screen {
namespace {

using card_test::CardsFixture;

TEST(ThemeChipLabel, CutsLongPromptsToWholeCharactersWithin57Bytes) {
    struct Case {
        std::string prompt;
        std::string label;
    };
    // Each row sits near the 60-byte limit; for example 56 'x', then é, then "yyy" makes 61 bytes,
    // and é takes bytes 57 and 58, so keeping it would pass 57 and the label drops it.
    const std::vector<Case> cases = {
        {"", ""},
        {std::string(60, 'x'), std::string(60, 'x')},                        // 60 bytes: whole
        {std::string(61, 'x'), std::string(57, 'x') + "…"},                  // 61: first 57 and the ellipsis
        {std::string(59, 'x') + "é", std::string(57, 'x') + "…"},            // 61 bytes, é past the cut
        {std::string(58, 'x') + "é", std::string(58, 'x') + "é"},            // 60 bytes with é: whole
        {std::string(56, 'x') + "é" + "yyy", std::string(56, 'x') + "…"},    // é straddles bytes 57 and 58
        {std::string(55, 'x') + "é" + "yyyy", std::string(55, 'x') + "é…"},  // é ends at byte 57
        {std::string(55, 'x') + "😀" + "yyyy", std::string(55, 'x') + "…"},   // a 4-byte emoji over the cut
        {std::string(55, 'x') + "€€", std::string(55, 'x') + "…"},           // 61: a 3-byte sign over the cut
    };
    for (const auto& c : cases) {
        const std::string label = theme_chip_label(c.prompt);
        // Up to 60 bytes the label is the prompt itself, so the table's label column matters only
        // above that.
        if (c.prompt.size() <= 60) {
            EXPECT_EQ(label, c.prompt) << c.prompt.size();
        } else {
            EXPECT_EQ(label, c.label) << c.prompt;
        }
        EXPECT_TRUE(platform::is_valid_utf8(label)) << c.prompt;
        // 57 kept bytes plus the 3-byte ellipsis equal the 60-byte limit, so no label is longer
        // than 60 bytes.
        EXPECT_LE(label.size(), std::max<std::size_t>(60, 57 + 3));
    }
    // Every cut of a text of multi-byte characters stays valid.
    std::string mixed;
    // Builds 106 bytes from 14 "ab", 13 "é" and 13 four-byte emoji, so prefixes of 55 bytes and
    // more end inside characters of every width.
    for (int i = 0; i < 40; ++i) mixed += i % 3 == 0 ? "ab" : i % 3 == 1 ? "é" : "😀";
    for (std::size_t n = 55; n <= mixed.size(); ++n) {
        const std::string prompt = mixed.substr(0, n);
        // A prefix that ends inside a character is not a valid prompt and is skipped.
        if (!platform::is_valid_utf8(prompt)) continue;
        const std::string label = theme_chip_label(prompt);
        EXPECT_TRUE(platform::is_valid_utf8(label)) << n;
        if (n > 60) {
            EXPECT_TRUE(label.ends_with("…"));
            EXPECT_TRUE(prompt.starts_with(label.substr(0, label.size() - 3)));
            EXPECT_LE(label.size() - 3, 57u);
            // The character that starts right after the kept bytes would take the total past 57,
            // so no longer beginning could have been kept.
            EXPECT_GT(label.size() - 3 + platform::utf8_sequence_at(prompt, label.size() - 3).length, 57u)
                << "the longest beginning that fits";
        }
    }
    // Input that is not valid UTF-8 must still give a valid label.
    EXPECT_TRUE(platform::is_valid_utf8(theme_chip_label(std::string(70, '\xC3')))) << "malformed bytes";
}

TEST(AiThemeCard, TextareaAndNoHistoryWhenEmpty) {
    CardsFixture f;
    // Index 4 is the fifth card in document order; with no history it holds only heading, hint and
    // textarea.
    const auto card = f.nth("card", 4);
    EXPECT_EQ(f.html(card),
              "<div class=\"card\"><h2>5. AI Theme</h2><p class=\"hint card-hint\">Describe the visual style for the "
              "AI-generated background.</p><textarea class=\"text-input theme-textarea\" placeholder=\"e.g. dark "
              "cyberpunk neon interface with glitch effects…\" rows=\"3\" .value=\"\"></textarea></div>");
    EXPECT_FALSE(f.h().exists("theme-history"));
    EXPECT_FALSE(f.h().exists("theme-chips"));
    const auto area = f.h().find("theme-textarea");
    // A newline, quotes and a dollar sign go to disk and back into the textarea's value property
    // as typed.
    f.h().type_fast(area, "neon\n\"$x\" ");
    EXPECT_EQ(f.on_disk().theme_prompt, "neon\n\"$x\" ");
    EXPECT_EQ(f.page().prop(area, "value"), "neon\n\"$x\" ");
}

TEST(AiThemeCard, ChipsShowTheHistoryAndACopyTheWholePromptIntoTheTextarea) {
    store::ProjectState state = store::default_project_state();
    const std::string long_prompt = std::string(56, 'p') + "é and more words";
    // Duplicate entries each get their own chip, and é in the middle entry straddles the 57-byte
    // cut, so that chip shows 56 'p' and the ellipsis.
    state.theme_history = {"Misty", long_prompt, "Misty"};
    state.theme_prompt = "now";
    CardsFixture f(state);
    EXPECT_EQ(f.h().text(f.h().find("theme-history-label")), "Recent:");
    const auto chips = f.page().find_by_class("theme-chip");
    ASSERT_EQ(chips.size(), 3u) << "equal entries give equal chips";
    EXPECT_EQ(f.h().text(chips[1]), std::string(56, 'p') + "…");
    EXPECT_EQ(f.page().attr(chips[1], "title"), long_prompt);
    EXPECT_TRUE(f.saves([&] { f.h().click(chips[1]); }));
    EXPECT_EQ(f.on_disk().theme_prompt, long_prompt);
    EXPECT_EQ(f.on_disk().theme_history, state.theme_history) << "the history keeps its order";
    EXPECT_EQ(f.page().prop(f.h().find("theme-textarea"), "value"), long_prompt);
}

}  // namespace
}  // namespace kv::project_screen
