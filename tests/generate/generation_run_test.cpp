/*
 * Tests the helpers around a generation run by calling each free function directly on literal
 * inputs: finding locales with no source images and the message naming them, choosing the two
 * background colours with their fallbacks, the most-recent-first theme history, how `run_job`
 * turns a thrown value into error text, and the project folder paths and display names. The only
 * state shared across calls is `next_job_id`, whose successive results must increase.
 */
#include "generate/generation_run.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "generate/path_text.hpp"

namespace kv::generate {
namespace {

namespace fs = std::filesystem;

TEST(LocalesWithoutImages, MissingEntriesAndEmptyListsInListOrderRepeatsKept) {
    // "hi" has an entry, but its list is empty, so it counts as missing just like "fr-FR", which
    // has no entry at all.
    const SourcesByLocale sources{{"en-US", {"/a.png"}}, {"hi", {}}, {"de-DE", {"/b.png"}}};
    // The result follows the order of the asked-for list and keeps its repeats, so "fr-FR" appears
    // twice.
    EXPECT_EQ(locales_without_images({"en-US", "fr-FR", "hi", "de-DE", "fr-FR"}, sources),
              (std::vector<std::string>{"fr-FR", "hi", "fr-FR"}));
    EXPECT_TRUE(locales_without_images({"en-US", "de-DE"}, sources).empty());
    EXPECT_TRUE(locales_without_images({}, sources).empty());
    // Locales are joined with ", " and framed by fixed text.
    EXPECT_EQ(missing_images_message({"fr-FR", "hi"}),
              "No images for locale(s): fr-FR, hi. Add images in each language tab.");
}

TEST(Backgrounds, PrimaryFallsBackToBlueAndSecondaryToTheLightenedFirst) {
    struct Case {
        const char* primary;
        const char* secondary;
        Rgba first;
        Rgba second;
    };
    // A primary that is not hex falls back to 59,130,246. An empty or unreadable secondary is the
    // lightened first colour: (7*59+765)/10=117, (7*130+765)/10=167 and (7*246+765)/10=248. For
    // black each channel becomes 765/10=76.
    const Case cases[] = {
        {"#3B82F6", "", {59, 130, 246, 255}, {117, 167, 248, 255}},
        {"blue", "#000000", {59, 130, 246, 255}, {0, 0, 0, 255}},
        {"#000000", "not a colour", {0, 0, 0, 255}, {76, 76, 76, 255}},
        {"#FFFFFF", "", {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"#112233", "#abcdef", {17, 34, 51, 255}, {171, 205, 239, 255}},
    };
    for (const Case& c : cases) {
        const Rgba first = first_background(c.primary);
        EXPECT_EQ(first, c.first) << c.primary;
        // The second colour is given the already resolved first colour, so its fallback lightens
        // the fallback blue when the primary is unreadable.
        EXPECT_EQ(second_background(c.secondary, first), c.second) << c.primary << " / " << c.secondary;
    }
}

TEST(Backgrounds, LighteningIsTheIntegerFormulaForEveryChannelValueAndKeepsAlpha) {
    // All 256 channel values are checked against integer division, which truncates: c=255 gives
    // (1785+765)/10=255, so the channel never overflows. The alpha of 17 passes through unchanged.
    for (int c = 0; c < 256; ++c) {
        const auto v = static_cast<std::uint8_t>(c);
        const Rgba out = lighten({v, v, v, 17});
        EXPECT_EQ(out.r, (7 * c + 765) / 10) << c;
        EXPECT_EQ(out.g, out.r);
        EXPECT_EQ(out.b, out.r);
        EXPECT_EQ(out.a, 17);
    }
}

TEST(ThemeHistory, ThemeMovesToTheFrontAndTheListKeepsTwenty) {
    std::vector<std::string> history{"Forest", "Neon city", "Beach", "Neon city"};
    // Every existing copy of the theme is removed, here both "Neon city" entries, before it is put
    // at the front.
    push_theme_history(history, "Neon city");
    EXPECT_EQ(history, (std::vector<std::string>{"Neon city", "Forest", "Beach"}));
    // The match is case-sensitive, so "neon city" is added as a new entry and the size grows from
    // 3 to 4.
    push_theme_history(history, "neon city");
    EXPECT_EQ(history.front(), "neon city") << "letter case counts";
    EXPECT_EQ(history.size(), 4u);

    std::vector<std::string> full;
    full.reserve(20);
    for (int i = 0; i < 20; ++i) full.push_back("theme " + std::to_string(i));
    // Pushing onto a full list of twenty drops the last entry ("theme 19"), so "theme 18" becomes
    // the last.
    push_theme_history(full, "new");
    ASSERT_EQ(full.size(), 20u);
    EXPECT_EQ(full.front(), "new");
    EXPECT_EQ(full.back(), "theme 18") << "the oldest entry is gone";
}

TEST(JobPanics, ThrownTextsAreQuotedWithEscapesAndOtherThrowsHaveNoMessage) {
    // The message mixes a quote, a backslash, a newline, the control byte 0x01 and a non-ASCII é,
    // to exercise each escaping rule.
    const std::function<ComposeResult(const ManualComposeJob&)> throws_text =
        [](const ManualComposeJob&) -> ComposeResult { throw std::runtime_error("bad \"frame\"\\\n\x01 é"); };
    const std::function<ComposeResult(const ManualComposeJob&)> throws_int =
        [](const ManualComposeJob&) -> ComposeResult { throw 7; };
    const ManualComposeJob job;
    auto text = run_job(throws_text, job, 41);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text, "task 41 panicked with message \"bad \\\"frame\\\"\\\\\\n\\u{1} é\"");
    auto other = run_job(throws_int, job, 42);
    ASSERT_FALSE(other);
    // A thrown value that is not an exception carries no text, so the message part is left out.
    EXPECT_EQ(other.error().text, "task 42 panicked");
    const auto a = next_job_id();
    const auto b = next_job_id();
    EXPECT_LT(a, b);
}

TEST(PathText, LastNonEmptyComponentWithReplacement) {
    EXPECT_EQ(last_component_text("/home/u/My App"), "My App");
    EXPECT_EQ(last_component_text("/home/u/My App/"), "My App");
    // A root or empty path has no non-empty component and yields an empty string.
    EXPECT_EQ(last_component_text("/"), "");
    EXPECT_EQ(last_component_text(""), "");
    // Byte 0xE9 alone is not valid UTF-8, so it comes out as the replacement character U+FFFD.
    EXPECT_EQ(last_component_text(fs::path("/x/caf\xE9.png")), "caf\uFFFD.png");
}

TEST(Folders, ScreenshotsAndAndroidFilesStayInsideTheProject) {
    EXPECT_EQ(screenshots_dir_of("/p/My App"), fs::path("/p/My App/fastlane/screenshots/ios"));
    EXPECT_EQ(android_dir_of("/p/My App"), fs::path("/p/My App/output"));
}

}  // namespace
}  // namespace kv::generate
