// Kept subtrees placed again with shared(), and the row lists built on them.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "appended_line.hpp"
#include "state_walk.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::ui {
namespace {

using ui_test::UiHarness;

// Props that can be compared, unlike LooseProps further down.
struct BadgeProps {
    std::string text;
    bool operator==(const BadgeProps&) const = default;
};

Node Badge(const BadgeProps& p) { return el("span").cls("tab-badge").add(p.text); }

// The same objects on every step that places them.
const SharedNode& kept_card() {
    // A function-local static, so every call returns the same SharedNode object.
    static const SharedNode n = share(el("div").cls("card").add(el("h2").add("Card"), el("span").add("body")));
    return n;
}
const SharedNode& kept_text() {
    static const SharedNode n = share(text("kept text"));
    return n;
}
const SharedNode& kept_nested() {
    // Holds the kept card and the kept text inside it, so a state can place the same kept objects
    // both nested and at top level.
    static const SharedNode n = share(el("section").add(shared(kept_card()), "tail", shared(kept_text())));
    return n;
}
const SharedNode& kept_item(std::size_t i) {
    // Three keyed items; at() throws for any index above 2.
    static const std::array<SharedNode, 3> items = {
        share(el("li").key("a").add("a")), share(el("li").key("b").add("b")), share(el("li").key("c").add("c"))};
    return items.at(i);
}
const SharedNode& kept_badge() {
    // A shared component node, so the walk also covers a kept component beside a plain one.
    static const SharedNode n = share(component(Badge, BadgeProps{"kept"}));
    return n;
}
const SharedNode& kept_fragment() {
    // The lambda is called on the spot to build the child list. The list mixes a text, a none()
    // and a kept card nested inside this kept fragment.
    static const SharedNode n = share(fragment([] {
        std::vector<Node> v;
        v.push_back(text("f1"));
        v.push_back(none());
        v.push_back(shared(kept_card()));
        return v;
    }()));
    return n;
}

// Goes from a kept card to another kept card, a plain card of the same shape, and a card shared
// anew on each call. It then covers kept nodes nested inside kept ones, keyed kept items reordered
// around a plain keyed item, and kept components and fragments against plain ones. The last steps
// cover a shared null, a share of a shared node, and roots that are themselves kept or a bare
// text.
const std::vector<Node (*)()> STATES = {
    [] { return el("div").add(shared(kept_card()), el("p").add("one")); },
    [] { return el("div").add(shared(kept_card()), el("p").add("two")); },
    [] {
        return el("div").add(el("div").cls("card").add(el("h2").add("Card"), el("span").add("plain")),
                             el("p").add("two"));
    },
    [] { return el("div").add(shared(share(el("div").cls("card").add(el("h2").add("New")))), el("p").add("two")); },
    [] { return el("div").add(shared(kept_text()), shared(kept_nested())); },
    [] { return el("div").add(shared(kept_nested()), shared(kept_text())); },
    [] { return el("ul").cls("items").add(shared(kept_item(0)), shared(kept_item(1)), shared(kept_item(2))); },
    [] { return el("ul").cls("items").add(shared(kept_item(2)), el("li").key("x").add("x"), shared(kept_item(0))); },
    [] { return el("ul").cls("items").add(shared(kept_item(1)), shared(kept_item(2))); },
    [] { return el("div").add(shared(kept_badge()), shared(kept_fragment()), el("b").add("after")); },
    [] { return el("div").add(component(Badge, BadgeProps{"plain"}), fragment({}), el("b").add("after")); },
    [] { return el("div").add(shared(nullptr), shared(share(shared(kept_card())))); },
    [] { return shared(kept_card()); },
    [] { return shared(kept_fragment()); },
    [] { return text("bare text"); },
};

// A stride of 2 moves from every state to every second state as well as walking forward and back.
TEST(Shared, EveryStepLeavesThePageAsAFreshMountWould) { state_walk::expect_every_step_as_fresh_mount(STATES, 2); }

// Props without operator==: a plain placement renders the component again
// with every render of its parent.
int counted_renders = 0;
// std::function has no ==, so these props cannot be compared.
struct LooseProps {
    std::function<void()> unused;
};
// Counts its renders in a global that each case resets.
Node Counted(const LooseProps&) {
    ++counted_renders;
    return el("i").cls("counted").add("c");
}

struct HostProps {
    Signal<int> tick;
    Node (*child)();
    bool operator==(const HostProps&) const = default;
};

Node Host(const HostProps& p) {
    // Reads tick, so tick.set re-renders Host, which calls child() again.
    return el("div").add(p.child(), el("b").cls("tick").add(std::to_string(p.tick.read())));
}

TEST(Shared, TheSameObjectIsSkippedAndEverythingElseIsDiffed) {
    struct Case {
        const char* name;
        Node (*child)();
        int renders_after_parent_render;
        // Counts edits in the one batch sent for tick 1.
        std::size_t edits;  // for the new tick text, and the child when built anew
    };
    // "plain" renders Counted at mount and again on the tick, so 2 renders, and the unchanged
    // output adds no edit. "same object" renders only at mount, so 1. "new object each render"
    // gets a fresh share on each call, so it is not skipped and renders twice, yet sends only the
    // tick edit. The last case places no component, so 0 renders, and its text changes from "c0"
    // to "c1", so 2 edits.
    const std::vector<Case> cases = {
        {"plain", [] { return component(Counted, LooseProps{}); }, 2, 1},
        {"same object",
         [] {
             static const SharedNode kept = share(component(Counted, LooseProps{}));
             return shared(kept);
         },
         1, 1},
        {"new object each render", [] { return shared(share(component(Counted, LooseProps{}))); }, 2, 1},
        {"new object, other content",
         [] {
             // Counts across all calls: the mount builds "c0" and the tick render builds "c1".
             static int built = 0;
             return shared(share(el("i").cls("counted").add("c" + std::to_string(built++))));
         },
         0, 2},
    };
    for (const auto& c : cases) {
        counted_renders = 0;
        Signal<int> tick(0);
        UiHarness h(component(Host, HostProps{tick, c.child}));
        // Taken after the mount, so the tick must add exactly one batch.
        auto batches = h.page().batches().size();
        tick.set(1);
        h.run_until_idle();
        EXPECT_EQ(counted_renders, c.renders_after_parent_render) << c.name;
        EXPECT_EQ(h.text(h.find("tick")), "1") << c.name;
        ASSERT_EQ(h.page().batches().size(), batches + 1) << c.name;
        EXPECT_EQ(h.page().batches().back().size(), c.edits) << c.name;
        EXPECT_TRUE(h.page().errors().empty()) << c.name;
    }
}

Node Clicker() {
    auto n = use_signal(0);
    // Its count lives in its own use_signal, not in anything the kept subtree holds.
    return el("button").cls("clicker").on_click([n] { n.set(n.peek() + 1); }).add(std::to_string(n.read()));
}

// Two clicks show "2". Re-rendering Host on the tick places the same kept subtree again, and the
// clicker must still show "2" rather than being reset.
TEST(Shared, AComponentInsideASkippedSubtreeStillRendersOnItsOwnSignals) {
    Signal<int> tick(0);
    UiHarness h(component(Host, HostProps{tick, [] {
                                              static const SharedNode kept =
                                                  share(el("div").cls("kept").add(component(Clicker)));
                                              return shared(kept);
                                          }}));
    h.click(h.find("clicker"));
    h.click(h.find("clicker"));
    EXPECT_EQ(h.text(h.find("clicker")), "2");
    tick.set(1);
    h.run_until_idle();
    EXPECT_EQ(h.text(h.find("clicker")), "2");
    EXPECT_EQ(h.text(h.find("tick")), "1");
}

// What the user typed into a kept field is not what the subtree says, so the
// next render puts the rendered value back, as it does for a plain field.
TEST(Shared, AFieldTheUserChangedInsideAKeptSubtreeIsDiffedAgain) {
    struct Case {
        const char* name;
        Node (*child)();
    };
    // The same field placed plainly, kept, and kept inside a kept node. In each case typing makes
    // the page value differ from the rendered "fixed".
    const std::vector<Case> cases = {
        {"plain", [] { return el("p").add(el("input").cls("field").value("fixed")); }},
        {"kept",
         [] {
             static const SharedNode kept = share(el("p").add(el("input").cls("field").value("fixed")));
             return shared(kept);
         }},
        {"kept inside kept",
         [] {
             static const SharedNode inner = share(el("input").cls("field").value("fixed"));
             static const SharedNode kept = share(el("p").add(shared(inner)));
             return shared(kept);
         }},
    };
    for (const auto& c : cases) {
        Signal<int> tick(0);
        UiHarness h(component(Host, HostProps{tick, c.child}));
        auto field = h.find("field");
        h.input(field, "typed");
        EXPECT_EQ(h.page().prop(field, "value"), "typed") << c.name;
        tick.set(1);
        h.run_until_idle();
        // The tick render writes "fixed" back even though the kept subtree object itself did not
        // change.
        EXPECT_EQ(h.page().prop(field, "value"), "fixed") << c.name;
        // Kept again from here on: a further render sends nothing for it.
        auto batches = h.page().batches().size();
        tick.set(2);
        h.run_until_idle();
        ASSERT_EQ(h.page().batches().size(), batches + 1) << c.name;
        // Only the tick text changes, so the batch holds a single edit.
        EXPECT_EQ(h.page().batches().back().size(), 1u) << c.name;
    }
}

// ---- row lists

using Lines = std::vector<std::string>;

// Counts calls to row, to check that only rows with new or changed lines are built.
int rows_built = 0;

struct LogProps {
    Signal<Lines> lines;
    bool operator==(const LogProps&) const = default;
};

Node row(const std::string& line) {
    ++rows_built;
    return el("p").cls("log-line").add(line);
}

// Renders through use_rows, while PlainLog builds the same markup row by row. The test compares
// their page HTML.
Node RowLog(const LogProps& p) {
    auto& rows = use_rows<std::string>();
    return el("div").cls("card").add(el("div").cls("log-scroll").add(rows.render(p.lines.read(), row)),
                                     el("p").cls("after").add("end"));
}

Node PlainLog(const LogProps& p) {
    std::vector<Node> rows;
    for (const auto& l : p.lines.read()) rows.push_back(el("p").cls("log-line").add(l));
    return el("div").cls("card").add(el("div").cls("log-scroll").children(std::move(rows)),
                                     el("p").cls("after").add("end"));
}

// Returns prefix plus index for 0 to n-1; n of 0 gives an empty list.
Lines numbered(std::size_t n, const std::string& prefix = "line ") {
    Lines v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(prefix + std::to_string(i));
    return v;
}

TEST(Rows, EachStepShowsWhatAPlainListWouldAndBuildsOnlyTheRowsThatChanged) {
    // The steps sit just below, on and just past multiples of the block size, so blocks are
    // filled, split, dropped whole and dropped in part.
    const std::size_t B = ROWS_PER_BLOCK;
    std::vector<Lines> steps = {
        {},
        numbered(3),
        numbered(B),
        numbered(B + 1),
        numbered(2 * B + 2),
        [&] {
            // Changes one line in the second block and one in the first, so two blocks hold edited
            // rows.
            auto v = numbered(2 * B + 2);
            v[B + 5] = "changed";
            v[1] = "changed too";
            return v;
        }(),
        numbered(2 * B + 2),
        numbered(2 * B),  // whole blocks dropped
        numbered(B + 7),  // part of a block dropped
        numbered(B + 7, "other "),
        numbered(3 * B + 1),
        {},
        numbered(5),
    };
    Signal<Lines> lines(steps.front());
    UiHarness h(component(RowLog, LogProps{lines}));
    Lines previous = steps.front();
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const Lines& now = steps[s];
        int expected_built = 0;
        // A row is expected to be built when its index is new or its text differs. For example,
        // going from numbered(B) to numbered(B + 1) builds 1, switching to the "other " prefix
        // builds all B + 7, and any step to {} builds 0.
        for (std::size_t i = 0; i < now.size(); ++i) expected_built += i >= previous.size() || previous[i] != now[i];
        rows_built = 0;
        lines.set(now);
        h.run_until_idle();

        // A plain list mounted fresh with the same lines gives the HTML the row list must match.
        Signal<Lines> fresh_lines(now);
        UiHarness fresh(component(PlainLog, LogProps{fresh_lines}));
        ASSERT_EQ(h.page().html(), fresh.page().html()) << "step " << s;
        ASSERT_TRUE(h.page().errors().empty()) << h.page().errors().front() << " step " << s;
        EXPECT_EQ(rows_built, expected_built) << "step " << s;
        previous = now;
    }
}

TEST(Rows, AppendingOneLineToALongListSendsTheSameEditsAsAPlainList) {
    Signal<Lines> lines(numbered(10000));
    UiHarness h(component(RowLog, LogProps{lines}));
    auto box = h.find("log-scroll");
    auto batches = h.page().batches().size();
    rows_built = 0;

    // The line holds <, > and &, so the check also covers that the new row's text is escaped.
    lines.write()->emplace_back("<b>new</b> & more");
    h.run_until_idle();

    // Only the new line's row is built out of 10001.
    EXPECT_EQ(rows_built, 1);
    ASSERT_EQ(h.page().batches().size(), batches + 1);
    expect_one_appended_line(h.page(), box, "<b>new</b> & more");
    EXPECT_EQ(h.page().element_children(box).size(), 10001u);
    // The markup characters arrive as entities, so the line is shown as text, not parsed as tags.
    EXPECT_EQ(h.page().html(h.page().element_children(box).back()),
              "<p class=\"log-line\">&lt;b&gt;new&lt;/b&gt; &amp; more</p>");
}

}  // namespace
}  // namespace kv::ui
