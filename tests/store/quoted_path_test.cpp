/*
 * Table tests for quote_path, which renders a path as a quoted, printable string, and for the
 * PlatformType conversions between stored names, shown labels and the iOS/Android flags.
 */
#include "store/quoted_path.hpp"

#include <gtest/gtest.h>

#include "store/project_state.hpp"

namespace kv::store {
namespace {

TEST(QuotedPath, EscapesWhatCannotBePrinted) {
    struct Case {
        std::string path;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"/home/u/My App/korvalinth.json", R"("/home/u/My App/korvalinth.json")"},
        {"/a\\b\"c", R"("/a\\b\"c")"},
        {"/t\tn\nr\r", R"("/t\tn\nr\r")"},
        {std::string("/z\0z", 4), R"("/z\0z")"},
        {"/\x01\x7f", R"("/\u{1}\u{7f}")"},
        {"/\u200B\u00A0", R"("/\u{200b}\u{a0}")"},
        {"/é✓", "\"/é✓\""},
        {"/bad\xff", R"("/bad\xFF")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_path(c.path), c.quoted) << c.path;
}

TEST(PlatformTypeTable, StoredAndShownTextsAndTheNumberingRules) {
    struct Case {
        PlatformType type;
        std::string_view stored, shown;
        bool ios, android;
    };
    const Case cases[] = {
        {PlatformType::Desktop, "desktop", "Desktop", false, false},
        {PlatformType::Ios, "ios", "iOS", true, false},
        {PlatformType::Android, "android", "Android", false, true},
        {PlatformType::IosAndroid, "ios_android", "iOS + Android", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform_type_file_string(c.type), c.stored);
        EXPECT_EQ(platform_type_label(c.type), c.shown);
        EXPECT_EQ(platform_type_from_file_string(c.stored), c.type);
        EXPECT_EQ(platform_includes_ios(c.type), c.ios);
        EXPECT_EQ(platform_includes_android(c.type), c.android);
    }
    // Parsing is exact: the shown label "iOS" is not accepted as a stored name.
    EXPECT_FALSE(platform_type_from_file_string("iOS").has_value());
}

}  // namespace
}  // namespace kv::store
