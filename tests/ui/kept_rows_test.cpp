// Kept rows with nothing but elements and texts inside: the runtime keeps
// them compact, yet events on any of their nodes, and later diffs against
// other rows, behave as for rows built afresh.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state_walk.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::ui {
namespace {

using ui_test::UiHarness;
using Lines = AppendList<std::string>;

// Collects what the box's handlers record, in firing order; each case clears `seen` before sending
// one event and then compares the whole list.
struct Calls {
    std::vector<std::string> seen;
};

// The defaulted == compares the log signal and the calls pointer member by member.
struct BoxProps {
    Signal<Lines> log;
    Calls* calls;
    bool operator==(const BoxProps&) const = default;
};

// Each row holds a label, a disabled button, a field and a select, none with
// a handler of its own: the box above handles them all.
Node row(const std::string& line) {
    // No node in a row has a handler, so every event on a row has to reach the handlers on the box
    // above. The button is disabled, and the cases expect clicks on it or on its bold label to
    // record nothing.
    return el("p")
        .cls("log-line")
        .add(el("span").cls("row-label").add(line),
             el("button").cls("row-off").disabled(true).add(el("b").cls("row-off-label").add("off")),
             el("input").cls("row-field"),
             el("select")
                 .cls("row-pick")
                 .add(el("option").attr("value", "a").add("A"), el("option").attr("value", "b").add("B")));
}

// The click handler ignores its event, so it records only "click". The input and change handlers
// record the event's value, so typing "typed" gives "input typed".
Node Box(const BoxProps& p) {
    auto& rows = use_append_rows<std::string>();
    Calls* calls = p.calls;
    return el("div")
        .cls("log-scroll")
        .on_click([calls] { calls->seen.emplace_back("click"); })
        .on_input([calls](Event& e) { calls->seen.push_back("input " + e.value()); })
        .on_change([calls](Event& e) { calls->seen.push_back("change " + e.value()); })
        .add(rows.render(p.log.read(), row));
}

// Each case runs in a new harness, so nothing recorded by one case leaks into the next.
TEST(KeptRows, EventsOnAnyNodeOfARowReachTheHandlersAbove) {
    struct Case {
        const char* name;
        std::function<void(UiHarness&, NodeId row_root)> send;
        std::vector<std::string> seen;
    };
    // Finds the node of class `cls` whose parent or grandparent is the row root. The grandparent
    // check is needed for row-off-label, a <b> inside the button inside the <p>. If no match is
    // found it reports a failure and returns NO_NODE.
    const auto inside = [](UiHarness& h, NodeId root, const char* cls) {
        for (NodeId id : h.all(cls)) {
            if (h.page().node(id)->parent == root || h.page().node(h.page().node(id)->parent)->parent == root) {
                return id;
            }
        }
        ADD_FAILURE() << "no " << cls << " in the row";
        return NO_NODE;
    };
    // The text case clicks the first child of the label, which is the text node holding the line
    // itself, such as "one".
    const std::vector<Case> cases = {
        {"the row itself", [](UiHarness& h, NodeId root) { h.click(root); }, {"click"}},
        {"an element inside", [&](UiHarness& h, NodeId root) { h.click(inside(h, root, "row-label")); }, {"click"}},
        {"its text",
         [&](UiHarness& h, NodeId root) { h.click(h.page().node(inside(h, root, "row-label"))->children.front()); },
         {"click"}},
        {"a disabled button", [&](UiHarness& h, NodeId root) { h.click(inside(h, root, "row-off")); }, {}},
        {"inside a disabled button", [&](UiHarness& h, NodeId root) { h.click(inside(h, root, "row-off-label")); }, {}},
        {"typing into a field",
         [&](UiHarness& h, NodeId root) { h.input(inside(h, root, "row-field"), "typed"); },
         {"input typed"}},
        {"choosing in a select",
         [&](UiHarness& h, NodeId root) { h.change(inside(h, root, "row-pick"), "b"); },
         {"change b"}},
    };
    for (const auto& c : cases) {
        // Each case on the first, a middle and the last row, before and
        // after more rows came.
        Calls calls;
        Signal<Lines> log(Lines{"one", "two", "three"});
        UiHarness h(component(Box, BoxProps{log, &calls}));
        // Asked again on every send, because the append changes the row list.
        const auto rows = [&] { return h.page().element_children(h.find("log-scroll")); };
        for (std::size_t i : {0u, 1u, 2u}) {
            calls.seen.clear();
            c.send(h, rows().at(i));
            EXPECT_EQ(calls.seen, c.seen) << c.name << ", row " << i;
        }
        // After "four" is appended, row 1 is an old middle row and row 3 is the row that was just
        // added.
        log.write()->append("four");
        h.run_until_idle();
        for (std::size_t i : {1u, 3u}) {
            calls.seen.clear();
            c.send(h, rows().at(i));
            EXPECT_EQ(calls.seen, c.seen) << c.name << ", row " << i << " after an append";
        }
        EXPECT_TRUE(h.page().errors().empty()) << c.name;
    }
}

// Ids are taken from the last row before the log is cleared, so both ids name nodes that are gone
// when clicked. Only the input on the box itself may record anything, which gives exactly one
// entry.
TEST(KeptRows, EventsForTheNodesOfARowThatIsGoneAreIgnored) {
    Calls calls;
    Signal<Lines> log(Lines{"one", "two"});
    UiHarness h(component(Box, BoxProps{log, &calls}));
    const NodeId label = h.all("row-label").back();
    const NodeId text = h.page().node(label)->children.front();
    log.write()->clear();
    h.run_until_idle();
    h.click(label);
    h.click(text);
    h.input(h.find("log-scroll"), "x");  // a node still there: the box's own handler
    EXPECT_EQ(calls.seen, std::vector<std::string>{"input x"});
}

// The same objects on every step that places them.
const SharedNode& kept_row(int i) {
    // Built once, on the first call. Entries 0 to 2 are log-line paragraphs, 3 to 5 are keyed list
    // items, 6 is a bare text, and 7 is a holder with a click handler of its own.
    static const std::vector<SharedNode> rows = {
        share(el("p").cls("log-line").add("first")),
        share(el("p").cls("log-line log-error").add(el("b").add("second"), " tail")),
        share(el("p").cls("log-line").add(el("b").add("second"))),
        share(el("li").key("a").add("a")),
        share(el("li").key("b").add(el("i").key("x").add("x"), el("i").key("y").add("y"))),
        share(el("li").key("c").add("c")),
        share(text("bare kept text")),
        share(el("div").cls("holder").on_click([] {}).add(el("p").add("inside a kept handler"))),
    };
    // at() throws std::out_of_range for any index outside 0 to 7.
    return rows.at(static_cast<std::size_t>(i));
}

// Walks kept rows against each other and against rows built afresh. Step 3 builds, from scratch, a
// row shaped like kept row 1 but with a different tail. Steps 5 to 7 reorder the keyed kept items,
// and step 7 puts a plain "b" with its children in another order in place of a kept one. The last
// step puts a plain holder without a handler where the kept holder was.
const state_walk::States STATES = {
    [] { return el("div").add(shared(kept_row(0)), el("p").add("after")); },
    [] { return el("div").add(shared(kept_row(1)), el("p").add("after")); },
    [] { return el("div").add(shared(kept_row(2)), el("p").add("after")); },
    [] { return el("div").add(el("p").cls("log-line").add(el("b").add("second"), " built"), el("p").add("after")); },
    [] { return el("div").add(shared(kept_row(6)), shared(kept_row(0))); },
    [] { return el("ul").add(shared(kept_row(3)), shared(kept_row(4)), shared(kept_row(5))); },
    [] { return el("ul").add(shared(kept_row(5)), shared(kept_row(3)), shared(kept_row(4))); },
    [] {
        return el("ul").add(shared(kept_row(5)), el("li").key("b").add(el("i").key("y").add("y"), "z"),
                            shared(kept_row(3)));
    },
    [] { return el("div").add(shared(kept_row(7)), shared(kept_row(2))); },
    [] { return el("div").add(el("div").cls("holder").add(el("p").add("rebuilt")), shared(kept_row(1))); },
};

// A stride of 1 moves from every state to every state.
TEST(KeptRows, AKeptRowPlacedWhereAnotherWasLeavesThePageAsAFreshMountWould) {
    state_walk::expect_every_step_as_fresh_mount(STATES, 1);
}

struct SwapProps {
    Signal<int> which;
    Calls* calls;
    bool operator==(const SwapProps&) const = default;
};

// Places one kept row chosen by `which`. The row sits under a box whose click handler records
// "click".
Node Swap(const SwapProps& p) {
    Calls* calls = p.calls;
    return el("div")
        .cls("box")
        .on_click([calls] { calls->seen.emplace_back("click"); })
        .add(shared(kept_row(p.which.read())));
}

// A row diffed into another one keeps its page nodes; events on them still
// find their way up.
TEST(KeptRows, EventsReachTheHandlersAboveAfterARowIsDiffedIntoAnother) {
    // Row 1 holds <b>second</b> followed by " tail", and row 2 holds only <b>second</b>. Diffing
    // one into the other must keep the same <b> page node, as the ASSERT checks, and clicks on it
    // and on its text must both reach the box.
    Calls calls;
    Signal<int> which(1);
    UiHarness h(component(Swap, SwapProps{which, &calls}));
    const NodeId bold = h.page().find_by_tag("b").front();
    which.set(2);
    h.run_until_idle();
    ASSERT_EQ(h.page().find_by_tag("b").front(), bold);
    h.click(bold);
    h.click(h.page().node(bold)->children.front());
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"click", "click"}));
    // Row 0 has no <b>. A click on its paragraph adds a third entry.
    which.set(0);
    h.run_until_idle();
    h.click(h.find("log-line"));
    EXPECT_EQ(calls.seen.size(), 3u);
}

}  // namespace
}  // namespace kv::ui
