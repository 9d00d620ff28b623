/*
 * Tests split_path_text, which cuts a path string into a folder part, ending at the last separator
 * before the final component, and a name part. It also tests path_label, which renders that split
 * as a span with nested folder and name spans. The table checks the split, including trailing and
 * doubled separators, and checks that folder plus name rebuilds the input. The markup test checks
 * escaping, the title and the omitted folder span.
 */
#include "project_screen/path_label.hpp"

#include <gtest/gtest.h>

#include "support/ui_harness.hpp"

namespace kv::project_screen {
namespace {

TEST(PathLabel, TheNameIsTheLastComponentAndThePartsMakeTheWholeText) {
    const struct {
        const char* text;
        PathParts parts;
    } cases[] = {
        {"/home/u/shots/a b.png", {"/home/u/shots/", "a b.png"}},
        {"a.png", {"", "a.png"}},
        {"/a.png", {"/", "a.png"}},
        {"shots/a.png", {"shots/", "a.png"}},
        {"/a//b.png", {"/a//", "b.png"}},
        // A trailing separator stays with the name, which is never empty
        // while there is a component.
        {"/proj/assets/", {"/proj/", "assets/"}},
        {"/proj//", {"/", "proj//"}},
        {"/", {"", "/"}},
        {"", {"", ""}},
        {"/caf\xEF\xBF\xBD/\xE2\x9C\xA8.png", {"/caf\xEF\xBF\xBD/", "\xE2\x9C\xA8.png"}},
    };
    // With "/proj//" the doubled trailing separator stays with the name, giving "/" and "proj//";
    // with "/" alone the name is "/" and the folder empty.
    for (const auto& c : cases) {
        const PathParts parts = split_path_text(c.text);
        EXPECT_EQ(parts, c.parts) << c.text;
        // Holds for every row, the empty string included, so the split never drops or repeats a
        // byte.
        EXPECT_EQ(parts.folder + parts.name, c.text);
    }
}

TEST(PathLabel, ItsTextIsThePathAndItsTitleTooWithTheFolderLeftOutWhenEmpty) {
    ui_test::UiHarness h(
        ui::el("div").add(path_label("source-path", "/s/a <b>.png"), path_label("output-path", "x.png")));
    // The < and > of the name are escaped in both the title and the name span; the output-path
    // label has no folder span because its folder part is empty.
    EXPECT_EQ(h.page().html(h.find("source-path")),
              "<span class=\"source-path\" title=\"/s/a &lt;b&gt;.png\"><span class=\"path-folder\">/s/</span>"
              "<span class=\"path-name\">a &lt;b&gt;.png</span></span>");
    // The text content joins the two spans back into the unescaped path.
    EXPECT_EQ(h.text(h.find("source-path")), "/s/a <b>.png");
    EXPECT_EQ(h.page().html(h.find("output-path")),
              "<span class=\"output-path\" title=\"x.png\"><span class=\"path-name\">x.png</span></span>");
}

}  // namespace
}  // namespace kv::project_screen
