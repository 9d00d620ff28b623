/*
 * Pins the export tables and the pure helpers around them: which rows a flag list enables, how
 * file names and entry labels follow from a row and an image's index and count, and which language
 * codes may become folder names. Tables are copied into comparable rows so each one is checked
 * whole, order included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generate/export_names.hpp"
#include "generate/export_targets.hpp"

namespace kv::generate {
namespace {

struct Row {
    std::string key, label;
    std::uint32_t width, height;
};

// Copies each table entry into a Row in table order, turning key and label into std::string so
// they compare by content.
template <std::size_t N>
std::vector<Row> rows(const std::array<ExportTarget, N>& table) {
    std::vector<Row> out;
    out.reserve(N);
    for (const auto& t : table) out.push_back({std::string(t.key), std::string(t.label), t.width, t.height});
    return out;
}

// EXPECT_EQ on vectors of Row needs this; it sits in Row's namespace so lookup finds it.
bool operator==(const Row& a, const Row& b) {
    return a.key == b.key && a.label == b.label && a.width == b.width && a.height == b.height;
}

// Order counts: export writes and labels entries in table order, so a swapped row fails here.
TEST(ExportTargets, TablesHoldTheStoreSizesInOrder) {
    EXPECT_EQ(rows(IOS_EXPORT_TARGETS), (std::vector<Row>{
                                            {"ios_iphone_69", "iPhone 6.9\" Display", 1320, 2868},
                                            {"ios_iphone_67", "iPhone 6.7\" Display", 1290, 2796},
                                            {"ios_iphone_65", "iPhone 6.5\" Display", 1242, 2688},
                                            {"ios_ipad_129", "iPad Pro (12.9-inch)", 2048, 2732},
                                        }));
    EXPECT_EQ(rows(ANDROID_EXPORT_TARGETS), (std::vector<Row>{
                                                {"android_phone", "Android Phone", 1080, 2340},
                                                {"android_feature", "Android Feature", 1024, 500},
                                            }));
    EXPECT_EQ(rows(DESKTOP_EXPORT_TARGETS), (std::vector<Row>{
                                                {"desktop_mac",
                                                 "macOS (1280\xC3\x97"
                                                 "800)",
                                                 1280, 800},
                                                {"desktop_win",
                                                 "Windows (1280\xC3\x97"
                                                 "720)",
                                                 1280, 720},
                                                {"desktop_wide",
                                                 "Widescreen (1920\xC3\x97"
                                                 "1080)",
                                                 1920, 1080},
                                            }));
}

// An index past the end of the flag list counts as enabled, so an empty list enables every row.
// With {true, false}, row 0 is on, row 1 off and row 2, past the end, on.
TEST(ExportTargets, ShortFlagListsEnableTheRowsPastTheirEnd) {
    const std::vector<bool> none, some{true, false}, all_off(4, false);
    for (std::size_t row = 0; row < 4; ++row) {
        EXPECT_TRUE(target_enabled(none, row)) << row;
        EXPECT_FALSE(target_enabled(all_off, row)) << row;
    }
    EXPECT_TRUE(target_enabled(some, 0));
    EXPECT_FALSE(target_enabled(some, 1));
    EXPECT_TRUE(target_enabled(some, 2));
}

// iOS names pad the index to two digits (3 gives -03, 100 stays -100), and labels carry the
// language and the unpadded index. Android names and labels get a screen prefix only when count is
// above 1, whatever the index, as 100 of 2 shows. With count 1 the bare key and label are used.
TEST(ExportNames, FileNamesAndLabels) {
    struct Case {
        std::size_t index, count;
        std::string ios_file, android_file, ios_label, android_label;
    };
    const std::vector<Case> cases{
        {1, 1, "iPad Pro (12.9-inch)-01.png", "android_phone.png", "iOS iPad Pro (12.9-inch) [de-DE] #1",
         "Android Phone"},
        {3, 5, "iPad Pro (12.9-inch)-03.png", "screen_3_android_phone.png", "iOS iPad Pro (12.9-inch) [de-DE] #3",
         "Screen 3 \xE2\x86\x92 Android Phone"},
        {12, 12, "iPad Pro (12.9-inch)-12.png", "screen_12_android_phone.png", "iOS iPad Pro (12.9-inch) [de-DE] #12",
         "Screen 12 \xE2\x86\x92 Android Phone"},
        {100, 2, "iPad Pro (12.9-inch)-100.png", "screen_100_android_phone.png",
         "iOS iPad Pro (12.9-inch) [de-DE] #100", "Screen 100 \xE2\x86\x92 Android Phone"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ios_file_name("iPad Pro (12.9-inch)", c.index), c.ios_file);
        EXPECT_EQ(android_file_name("android_phone", c.index, c.count), c.android_file);
        EXPECT_EQ(ios_entry_label("iPad Pro (12.9-inch)", "de-DE", c.index), c.ios_label);
        EXPECT_EQ(android_entry_label("Android Phone", c.index, c.count), c.android_label);
    }
    EXPECT_EQ(ios_file_name(IOS_EXPORT_TARGETS[0].label, 1), "iPhone 6.9\" Display-01.png");
}

TEST(ExportNames, OnlyPlainFolderNamesPassAsLanguageFolders) {
    for (std::string ok : {"en-US", "de-DE", "zh-Hans", "x..y"}) EXPECT_TRUE(is_plain_folder_name(ok)) << ok;
    // Empty names, . and .., either separator and an embedded NUL are refused, while inner dots
    // pass. The NUL case needs the length-taking constructor, or the literal would end there.
    const std::vector<std::string> bad_names{"", ".", "..", "../x", "a/b", "/abs", "a\\b", std::string("a\0b", 3)};
    for (const std::string& bad : bad_names) {
        EXPECT_FALSE(is_plain_folder_name(bad)) << bad;
    }
}

}  // namespace
}  // namespace kv::generate
