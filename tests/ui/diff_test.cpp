// The edits that turn one tree into the next.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appended_line.hpp"
#include "state_walk.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::ui {
namespace {

using ui_test::UiHarness;

using Lines = std::vector<std::string>;

// Holding the lines in a Signal lets the test append through write() and have Log render again
// without building a new component.
struct LogProps {
    Signal<Lines> lines;
    bool operator==(const LogProps&) const = default;
};

// Each line becomes one p.log-line inside div.log-scroll. A fixed p.after follows the scroll box,
// so the box is not the card's last child. `rows` is reserved from the current line count before
// the loop fills it.
Node Log(const LogProps& p) {
    std::vector<Node> rows;
    rows.reserve(p.lines.read().size());
    for (const auto& l : p.lines.read()) rows.push_back(el("p").cls("log-line").add(l));
    return el("div")
        .cls("card output-panel")
        .add(el("div").cls("log-scroll").children(std::move(rows)), el("p").cls("after").add("end"));
}

// With 10000 rows mounted, one appended line must cost exactly one new batch whose JSON stays
// under 300 characters. Resending even a few of the existing rows would break that bound. The box
// then holds 10001 children, and the last one shows the markup-like text escaped.
TEST(Diff, AppendingOneLineToALongLogSendsOneSmallBatch) {
    Lines lines;
    for (int i = 0; i < 10000; ++i) lines.push_back("line " + std::to_string(i));
    Signal<Lines> log(lines);
    UiHarness h(component(Log, LogProps{log}));
    auto box = h.find("log-scroll");
    // The count is taken after the mount, so the later assertion sees only the batches that the
    // append causes.
    auto batches = h.page().batches().size();

    // The text contains <, >, & and a tag shape. The final check proves it reaches the page as
    // text and is not parsed as markup.
    log.write()->emplace_back("<b>new</b> & more");
    h.run_until_idle();

    ASSERT_EQ(h.page().batches().size(), batches + 1);
    expect_one_appended_line(h.page(), box, "<b>new</b> & more");
    const auto& batch = h.page().batches().back();
    EXPECT_LT(edits_to_json(batch).size(), 300u);
    EXPECT_EQ(h.page().element_children(box).size(), 10001u);
    EXPECT_EQ(h.page().html(h.page().element_children(box).back()),
              "<p class=\"log-line\">&lt;b&gt;new&lt;/b&gt; &amp; more</p>");
}

// Every step must leave the page as a fresh mount of that step would.
using state_walk::Scene;
using state_walk::SceneProps;

// Keying each li by its own label lets a diff match items by label instead of by position.
Node Item(const std::string& label) { return el("li").key(label).add(label); }

Node Items(std::initializer_list<const char*> labels) {
    std::vector<Node> items;
    for (const char* l : labels) items.push_back(Item(l));
    return el("ul").cls("items").children(std::move(items));
}

struct BadgeProps {
    std::string text;
    bool operator==(const BadgeProps&) const = default;
};

// An empty text renders nothing. Any other text renders a fragment of two siblings, a span and a
// "!" text node. So a keyed Badge takes zero or two page nodes, depending on its props.
Node Badge(const BadgeProps& p) {
    if (p.text.empty()) return none();
    return fragment([&] {
        std::vector<Node> v;
        v.push_back(el("span").cls("tab-badge").add(p.text));
        v.push_back(text("!"));
        return v;
    }());
}

// Each badge is keyed by its label, including "". That empty key yields a badge that renders no
// nodes at all.
Node KeyedBadges(std::initializer_list<const char*> labels) {
    std::vector<Node> v;
    for (const char* l : labels) v.push_back(component(Badge, BadgeProps{l}).key(l));
    return el("div").cls("badges").children(std::move(v));
}

// Each entry diffs from the one before it, so their order is part of the test. The steps cover
// changed classes and attributes, none and fragment children, keyed reorder, removal and
// insertion, badges of varying width, svg elements, and roots that are a fragment or bare text.
const std::vector<Node (*)()> STATES = {
    [] { return el("div").cls("a").add("one"); },
    [] { return el("div").cls("a b").attr("title", "t").add("two", el("span").add("x")); },
    [] { return el("section").add(none(), el("span").add("x"), "tail"); },
    [] {
        // The span is disabled here but not in the next state, so that step must remove the
        // attribute. This fragment mixes text, none and an element, and the next state empties it.
        return el("section").add(el("p").add("head"), el("span").disabled(true).add("x"), fragment([] {
                                     std::vector<Node> v;
                                     v.push_back(text("f1"));
                                     v.push_back(none());
                                     v.push_back(el("i").add("f2"));
                                     return v;
                                 }()),
                                 "tail");
    },
    [] { return el("section").add(el("p").add("head"), el("span").add("y"), fragment({}), "tail"); },
    [] {
        return el("div").add(Items({"a", "b", "c", "d"}));
    },
    [] {
        // Same four keys in a new order: the step only moves existing li nodes.
        return el("div").add(Items({"d", "a", "c", "b"}));
    },
    [] {
        // Drops a, b and d and adds the new key e, keeping c.
        return el("div").add(Items({"e", "c"}));
    },
    [] { return el("div").add(Items({})); },
    [] {
        // From an empty list: new keys x and y around a returning a.
        return el("div").add(Items({"x", "a", "y"}));
    },
    [] {
        return el("div").add(KeyedBadges({"1", "", "3"}), el("b").add("after"));
    },
    [] {
        // Reorders, adds key 4 and moves the empty-key badge last, while the b after the badges
        // stays in place.
        return el("div").add(KeyedBadges({"3", "4", "1", ""}), el("b").add("after"));
    },
    [] {
        return el("div").add(KeyedBadges({"", "4"}), el("b").add("after"));
    },
    [] {
        // svg_el builds the svg and its path, and the next state swaps them for a plain p. Badge
        // goes from "x" to empty, which takes it from two nodes to none.
        return el("div").add(svg_el("svg").attr("viewBox", "0 0 20 20").add(svg_el("path").attr("d", "M0 0")),
                             component(Badge, BadgeProps{"x"}));
    },
    [] { return el("div").add(el("p").add("not svg"), component(Badge, BadgeProps{""})); },
    [] { return fragment({}); },
    [] { return text("bare text"); },
};

TEST(Diff, EveryStepLeavesThePageAsAFreshMountWould) { state_walk::expect_every_step_as_fresh_mount(STATES, 3); }

// Each case mounts its first state, switches to the second, and counts the edits sent after the
// mount. Any edit other than Insert fails the test, so reordering keyed items may only move
// existing nodes. Rotating d to the front or a to the back takes one insert, a full reversal takes
// three, and an unchanged list sends nothing.
TEST(Diff, KeyedChildrenMoveInsteadOfBeingRebuilt) {
    struct Case {
        std::vector<Node (*)()> states;
        std::size_t inserts;
    };
    const std::vector<Case> cases = {
        {{[] {
              return Items({"a", "b", "c", "d"});
          },
          [] {
              return Items({"d", "a", "b", "c"});
          }},
         1},
        {{[] {
              return Items({"a", "b", "c", "d"});
          },
          [] {
              return Items({"b", "c", "d", "a"});
          }},
         1},
        {{[] {
              return Items({"a", "b", "c", "d"});
          },
          [] {
              return Items({"d", "c", "b", "a"});
          }},
         3},
        {{[] {
              return Items({"a", "b", "c", "d"});
          },
          [] {
              return Items({"a", "b", "c", "d"});
          }},
         0},
    };
    for (const auto& c : cases) {
        Signal<int> step(0);
        UiHarness h(component(Scene, SceneProps{step, &c.states}));
        auto before = h.page().element_children(h.find("items"));
        step.set(1);
        h.run_until_idle();
        std::size_t inserts = 0;
        // Batch 0 is the mount, so counting starts at 1.
        for (std::size_t b = 1; b < h.page().batches().size(); ++b) {
            for (const auto& e : h.page().batches()[b]) {
                EXPECT_TRUE(e.op == EditOp::Insert) << static_cast<int>(e.op);
                inserts += e.op == EditOp::Insert;
            }
        }
        if (c.inserts == 0) {
            // Checking the batch count, rather than the inserts, also rules out an empty batch.
            EXPECT_EQ(h.page().batches().size(), 1u);  // nothing sent at all
        } else {
            EXPECT_EQ(inserts, c.inserts);
        }
        auto after = h.page().element_children(h.find("items"));
        // Sorting both id lists compares them as sets. The same page nodes must remain, in
        // whatever order.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);  // the same page nodes
    }
}

// A keyed component keeps its own state when it moves.
struct CounterProps {
    std::string label;
    bool operator==(const CounterProps&) const = default;
};

// The click count lives in use_signal state owned by this component instance. The label shows the
// label followed by the count, e.g. "b2" after two clicks on b.
Node KeyedCounter(const CounterProps& p) {
    auto n = use_signal(0);
    return el("button").cls("kc").on_click([n] { n.set(n.peek() + 1); }).add(p.label + std::to_string(n.read()));
}

struct OrderProps {
    Signal<std::vector<std::string>> order;
    bool operator==(const OrderProps&) const = default;
};

Node Ordered(const OrderProps& p) {
    std::vector<Node> v;
    for (const auto& l : p.order.read()) v.push_back(component(KeyedCounter, CounterProps{l}).key(l));
    return el("div").children(std::move(v));
}

// Two clicks bring b to b2. After the reorder to c, b, x, b still shows 2 because it is matched by
// key. c was never clicked, so it shows c0, and the new x starts at x0.
TEST(Diff, AKeyedComponentKeepsItsStateWhenItMoves) {
    Signal<std::vector<std::string>> order(std::vector<std::string>{"a", "b", "c"});
    UiHarness h(component(Ordered, OrderProps{order}));
    h.click(h.find_text("b0"));
    h.click(h.find_text("b1"));
    order.set({"c", "b", "x"});
    h.run_until_idle();
    std::vector<std::string> shown;
    for (auto id : h.all("kc")) shown.push_back(h.text(id));
    EXPECT_EQ(shown, (std::vector<std::string>{"c0", "b2", "x0"}));
}

}  // namespace
}  // namespace kv::ui
