/*
 * Table test for paths_equal, run in both argument orders, so the relation must be symmetric.
 * Equality goes by components: repeated slashes, a trailing slash and an inner dot are ignored.
 * Case, a leading slash or dot, parent components and backslashes all count.
 */
#include "store/path_equality.hpp"

#include <gtest/gtest.h>

namespace kv::store {
namespace {

TEST(PathEquality, ComponentsDecide) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"/shots/a.png", "/shots/a.png", true},
        {"/shots/a.png", "/shots//a.png", true},
        {"/shots/a.png", "//shots/a.png", true},
        {"/shots/a.png", "/shots/./a.png", true},
        {"/shots/dir", "/shots/dir/", true},
        {"/shots/a.png", "/Shots/a.png", false},
        {"/shots/a.png", "shots/a.png", false},
        {"/shots/../a.png", "/a.png", false},
        {"./a.png", "./a.png", true},
        {"./a.png", "a.png", false},
        {"a/./b", "a/b", true},
        {"/", "//", true},
        {"", "", true},
        {"/shots/a.png", "/shots/a.png/x", false},
        {"C:\\Shots\\a.png", "C:/Shots/a.png", false},  // a backslash is part of a name here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(paths_equal(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    }
}

}  // namespace
}  // namespace kv::store
