/*
 * Table-driven checks of the GTK origin helpers: which addresses the web view may navigate to, the
 * path taken from the program's own addresses, and the glob patterns built for file dialog
 * filters.
 */
#include "platform/gtk/app_origin.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AppOrigin, AllowsOnlyOurOwnOrigin) {
    struct Case {
        const char* uri;
        bool allowed;
    };
    // Only the scheme korvalinth with the host exactly app passes, with or without a path or
    // query; a longer host, user info before an @, another host, another scheme or the scheme in
    // upper case is refused.
    const std::vector<Case> cases = {
        {"korvalinth://app/", true},
        {"korvalinth://app", true},
        {"korvalinth://app/localimg/%2Ftmp%2Fa.png", true},
        {"korvalinth://app?x", true},
        {"korvalinth://app.example.com/", false},
        {"korvalinth://app:80@evil/", false},
        {"korvalinth://other/", false},
        {"https://example.com/", false},
        {"http://localhost/", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"data:text/html,hi", false},
        {"javascript:alert(1)", false},
        {"KORVALINTH://app/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::gtk::navigation_allowed(c.uri), c.allowed) << c.uri;
}

TEST(AppOrigin, PathOfOurAddresses) {
    EXPECT_EQ(kv::gtk::app_path_of("korvalinth://app"), "/");
    EXPECT_EQ(kv::gtk::app_path_of("korvalinth://app/app.js?v=1"), "/app.js");
    // The query and the fragment are cut off, but percent escapes stay encoded, so %2F and %3F
    // remain part of the path.
    EXPECT_EQ(kv::gtk::app_path_of("korvalinth://app/localimg/%2Fa%3F.png?v=2#f"), "/localimg/%2Fa%3F.png");
    EXPECT_EQ(kv::gtk::app_path_of("https://app/x"), "");
    EXPECT_EQ(kv::gtk::first_segment("/localimg/x"), "localimg");
    EXPECT_EQ(kv::gtk::first_segment("/"), "");
}

TEST(AppOrigin, FilterPatternsIgnoreLetterCase) {
    // Each letter becomes a bracket holding both cases, digits stay as they are, and any other
    // character is bracketed alone, so a star in an extension matches only a literal star.
    EXPECT_EQ(kv::gtk::case_insensitive_pattern("png"), "*.[pP][nN][gG]");
    EXPECT_EQ(kv::gtk::case_insensitive_pattern("JPeg"), "*.[jJ][pP][eE][gG]");
    EXPECT_EQ(kv::gtk::case_insensitive_pattern("mp4"), "*.[mM][pP]4");
    EXPECT_EQ(kv::gtk::case_insensitive_pattern("a*"), "*.[aA][*]");
}

}  // namespace
