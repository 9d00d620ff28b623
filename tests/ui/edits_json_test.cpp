/*
 * Checks the JSON wire form of edit batches and the parsing of events sent from the page.
 * edits_to_json turns a span of Edit records into one JSON array with an object per edit. It joins
 * adjacent CreateTree edits, and adjacent Inserts into the same parent and position, into one
 * object each. It escapes text and replaces bytes that are not UTF-8. parse_page_event reads one
 * event object into an optional PageEvent, empty when the input is rejected.
 */
#include <gtest/gtest.h>

#include "ui/edits.hpp"

namespace kv::ui {
namespace {

// Edit fields are positional: op, id, parent, insert position, name and value. For CreateElement,
// name carries the tag and value the namespace, and an empty namespace omits "ns". An insert
// position of 0 is still written. A tree's value is raw JSON spliced in unquoted, and reset
// carries no id.
TEST(EditsJson, EveryOperationHasItsDocumentedForm) {
    struct Case {
        Edit edit;
        std::string json;
    };
    const std::vector<Case> cases = {
        {{EditOp::CreateElement, 7, 0, 0, "div", ""}, R"({"op":"element","id":7,"tag":"div"})"},
        {{EditOp::CreateElement, 8, 0, 0, "svg", std::string(SVG_NAMESPACE)},
         R"({"op":"element","id":8,"tag":"svg","ns":"http://www.w3.org/2000/svg"})"},
        {{EditOp::CreateText, 9, 0, 0, "", "Hello"}, R"({"op":"text","id":9,"text":"Hello"})"},
        {{EditOp::Insert, 9, 7, 0, "", ""}, R"({"op":"insert","id":9,"parent":7,"before":0})"},
        {{EditOp::Insert, 9, 7, 12, "", ""}, R"({"op":"insert","id":9,"parent":7,"before":12})"},
        {{EditOp::Remove, 9, 0, 0, "", ""}, R"({"op":"remove","id":9})"},
        {{EditOp::SetAttribute, 7, 0, 0, "class", "card"}, R"({"op":"attr","id":7,"name":"class","value":"card"})"},
        {{EditOp::RemoveAttribute, 7, 0, 0, "disabled", ""}, R"({"op":"unattr","id":7,"name":"disabled"})"},
        {{EditOp::SetProperty, 7, 0, 0, "value", "abc"}, R"({"op":"prop","id":7,"name":"value","value":"abc"})"},
        {{EditOp::SetText, 9, 0, 0, "", "Bye"}, R"({"op":"settext","id":9,"text":"Bye"})"},
        {{EditOp::Listen, 7, 0, 0, "click", ""}, R"({"op":"listen","id":7,"kind":"click"})"},
        {{EditOp::Unlisten, 7, 0, 0, "input", ""}, R"({"op":"unlisten","id":7,"kind":"input"})"},
        {{EditOp::CreateTree, 10, 0, 0, "", R"(["p","",["class","log-line"],"Hi"])"},
         R"({"op":"tree","id":10,"tree":["p","",["class","log-line"],"Hi"]})"},
        {{EditOp::Reset, 0, 0, 0, "", ""}, R"({"op":"reset"})"},
    };
    for (const auto& c : cases) {
        // Each edit is sent alone as a one-element span, so no merging can take place.
        EXPECT_EQ(edits_to_json(std::span(&c.edit, 1)), "[" + c.json + "]");
    }
}

// Trees 10 and 12 are adjacent, so they become one "trees" object with parallel ids and trees
// arrays. The first two inserts share parent 7 and position 0, so they join under "ids". Insert 14
// shares the parent but not the position, and 16 shares the position but not the parent, so each
// stays single. The lone tree keeps the singular form.
TEST(EditsJson, RunsOfTreesAndOfInsertsIntoOnePlaceGoAsOne) {
    const std::vector<Edit> batch = {
        {EditOp::CreateTree, 10, 0, 0, "", R"(["p","",[],"a"])"},
        {EditOp::CreateTree, 12, 0, 0, "", R"(["p","",[],"b"])"},
        {EditOp::Insert, 10, 7, 0, "", ""},
        {EditOp::Insert, 12, 7, 0, "", ""},
        {EditOp::Insert, 14, 7, 3, "", ""},  // another place
        {EditOp::Insert, 16, 8, 3, "", ""},
        {EditOp::CreateTree, 18, 0, 0, "", R"("alone")"},
    };
    EXPECT_EQ(edits_to_json(batch), R"([{"op":"trees","ids":[10,12],"trees":[["p","",[],"a"],["p","",[],"b"]]},)"
                                    R"({"op":"insert","ids":[10,12],"parent":7,"before":0},)"
                                    R"({"op":"insert","id":14,"parent":7,"before":3},)"
                                    R"({"op":"insert","id":16,"parent":8,"before":3},)"
                                    R"({"op":"tree","id":18,"tree":"alone"}])");
}

TEST(EditsJson, TextIsEscapedNotInterpreted) {
    const std::vector<Edit> batch = {
        {EditOp::CreateText, 2, 0, 0, "", "<b>\"x\"</b>\\\n\x1f é ✅"},
        {EditOp::SetText, 2, 0, 0, "", ""},
    };
    EXPECT_EQ(edits_to_json(batch),
              "[{\"op\":\"text\",\"id\":2,\"text\":\"<b>\\\"x\\\"</b>\\\\\\n\\u001f é ✅\"},"
              "{\"op\":\"settext\",\"id\":2,\"text\":\"\"}]");
    EXPECT_EQ(edits_to_json({}), "[]");
}

// Invalid bytes become U+FFFD, in the counts the case comments state. The last case shows that
// escaping carries on right after a replaced run.
TEST(EditsJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    struct Case {
        std::string text;
        std::string json_text;
    };
    const std::vector<Case> cases = {
        {"caf\xc3\xa9 \xf0\x9f\x8e\x89", "caf\xc3\xa9 \xf0\x9f\x8e\x89"},  // é and 🎉 stay
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},                                                     // a stray byte
        {"\xc3", "\xef\xbf\xbd"},                                  // cut short
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong '/'
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"\xe2\x80", "\xef\xbf\xbd"},                              // one per maximal subpart
        {"\xe2\x80\"", "\xef\xbf\xbd\\\""},                        // the quote is still escaped
    };
    for (const auto& c : cases) {
        const Edit e{EditOp::CreateText, 2, 0, 0, "", c.text};
        EXPECT_EQ(edits_to_json(std::span(&e, 1)), "[{\"op\":\"text\",\"id\":2,\"text\":\"" + c.json_text + "\"}]");
    }
}

// Only click, input and change are accepted. For click, a missing value reads as empty. Rejected:
// an unknown kind, an id below 0 or at 2^32, a quoted id, a non-string value, a top-level array,
// and a truncated object.
TEST(PageEventJson, ReadsTheThreeKindsAndRejectsTheRest) {
    struct Case {
        std::string json;
        bool ok;
        PageEvent event;
    };
    const std::vector<Case> cases = {
        {R"({"id":12,"kind":"click","value":""})", true, {12, EventKind::Click, ""}},
        {R"({"id":12,"kind":"click"})", true, {12, EventKind::Click, ""}},
        {R"({"id":3,"kind":"input","value":"ab\"c"})", true, {3, EventKind::Input, "ab\"c"}},
        {R"({"id":4,"kind":"change","value":"true"})", true, {4, EventKind::Change, "true"}},
        {R"({"id":4,"kind":"keydown","value":""})", false, {}},
        {R"({"id":-1,"kind":"click"})", false, {}},
        {R"({"id":4294967296,"kind":"click"})", false, {}},
        {R"({"id":"4","kind":"click"})", false, {}},
        {R"({"id":4,"kind":"input","value":5})", false, {}},
        {R"([1,2])", false, {}},
        {R"({"id":4,)", false, {}},
    };
    for (const auto& c : cases) {
        auto got = parse_page_event(c.json);
        ASSERT_EQ(got.has_value(), c.ok) << c.json;
        // Rejected cases hold a default PageEvent, so only accepted ones compare fields.
        if (!c.ok) continue;
        EXPECT_EQ(got->target, c.event.target) << c.json;
        EXPECT_EQ(got->kind, c.event.kind) << c.json;
        EXPECT_EQ(got->value, c.event.value) << c.json;
    }
}

}  // namespace
}  // namespace kv::ui
