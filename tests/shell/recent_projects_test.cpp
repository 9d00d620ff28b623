/*
 * Tests push_recent_project, which edits a recent-projects list in place when a folder is opened.
 * The opened path goes first, exactly as given. Any earlier entry naming the same folder is
 * removed, where a trailing or doubled separator does not make a different folder but letter case
 * does. The other entries keep their order, and the list is cut to eight.
 */
#include "shell/recent_projects.hpp"

#include <gtest/gtest.h>

namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(RecentProjects, MovesToFrontWithoutDuplicates) {
    struct Case {
        const char* name;
        Paths before;
        std::filesystem::path opened;
        Paths after;
    };
    const std::vector<Case> cases = {
        {"new entry goes first", {"/a", "/b"}, "/c", {"/c", "/a", "/b"}},
        {"known entry moves, others keep order", {"/a", "/b", "/c"}, "/b", {"/b", "/a", "/c"}},
        {"trailing separator is the same folder", {"/a", "/p/b/", "/c"}, "/p/b", {"/p/b", "/a", "/c"}},
        {"doubled separator is the same folder", {"/p//b", "/a"}, "/p/b", {"/p/b", "/a"}},
        {"letter case makes another folder", {"/p/B"}, "/p/b", {"/p/b", "/p/B"}},
        {"empty list", {}, "/a", {"/a"}},
    };
    // cases is const, so each case copies its starting list before pushing.
    for (const auto& c : cases) {
        Paths list = c.before;
        kv::shell::push_recent_project(list, c.opened);
        EXPECT_EQ(list, c.after) << c.name;
    }
}

TEST(RecentProjects, KeepsAtMostEight) {
    Paths list;
    // Nine opens of distinct paths: /p9 ends up first and /p1 falls off, so /p2 is last.
    for (int i = 1; i <= 9; ++i) kv::shell::push_recent_project(list, "/p" + std::to_string(i));
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list.front(), "/p9");
    EXPECT_EQ(list.back(), "/p2");
    // A longer list loaded from the file is cut on the next open.
    Paths loaded(12, "/x");
    for (int i = 0; i < 12; ++i) loaded[i] = "/l" + std::to_string(i);
    // /l3 moves to the front, /l0 to /l2 follow and then /l4 onward. Only eight are kept, so /l8
    // to /l11 are dropped.
    kv::shell::push_recent_project(loaded, "/l3");
    ASSERT_EQ(loaded.size(), 8u);
    EXPECT_EQ(loaded[0], "/l3");
    EXPECT_EQ(loaded[3], "/l2");
    EXPECT_EQ(loaded[4], "/l4");
}

}  // namespace
