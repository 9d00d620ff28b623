// Events from the page: bubbling, stopping, disabled elements, controlled
// inputs.

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::ui {
namespace {

using ui_test::UiHarness;

// Handlers append their names in call order, so a test can compare the whole sequence.
struct Log {
    std::vector<std::string> calls;
};

struct BubbleProps {
    Log* log;
    bool stop_in_button;
    bool disabled;
    bool operator==(const BubbleProps&) const = default;
};

// The outer div and the button have click handlers, but middle has none. The label span inside the
// button has no handler, and the plain p sits beside the button. The log pointer and the stop flag
// are copied out first so the lambdas capture values, not p.
Node Bubbles(const BubbleProps& p) {
    Log* log = p.log;
    bool stop = p.stop_in_button;
    return el("div")
        .cls("outer")
        .on_click([log] { log->calls.emplace_back("outer"); })
        .add(el("div").cls("middle").add(el("button")
                                             .cls("button")
                                             .disabled(p.disabled)
                                             .on_click([log, stop](Event& e) {
                                                 log->calls.emplace_back("button");
                                                 if (stop) e.stop_propagation();
                                             })
                                             .add(el("span").cls("label").add("Go")),
                                         el("p").cls("plain").add("text")));
}

// A click on label runs the button's handler and then bubbles to outer, unless the button stops
// it. Plain's path never passes the button, so stop changes nothing there. A disabled button drops
// clicks on itself and on its label entirely, outer included, yet plain still reaches outer.
TEST(Events, ClicksReachTheNearestHandlerAndBubbleUnlessStopped) {
    struct Case {
        std::string target;
        bool stop;
        bool disabled;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"button", false, false, {"button", "outer"}},
        {"label", false, false, {"button", "outer"}},  // from a child without a handler
        {"label", true, false, {"button"}},
        {"plain", true, false, {"outer"}},
        {"middle", false, false, {"outer"}},
        {"button", false, true, {}},  // disabled: dropped, ancestors included
        {"label", false, true, {}},
        {"plain", false, true, {"outer"}},
    };
    for (const auto& c : cases) {
        Log log;
        UiHarness h(component(Bubbles, BubbleProps{&log, c.stop, c.disabled}));
        h.click(h.find(c.target));
        EXPECT_EQ(log.calls, c.calls) << c.target << " stop=" << c.stop << " disabled=" << c.disabled;
    }
}

// Only nodes with a handler get a page listener. Outer listens for click, and middle, which has no
// handler, listens for nothing.
TEST(Events, OnlyHandledKindsAreWiredInThePage) {
    Log log;
    UiHarness h(component(Bubbles, BubbleProps{&log, false, false}));
    EXPECT_EQ(h.page().node(h.find("outer"))->listens, (std::set<std::string>{"click"}));
    EXPECT_TRUE(h.page().node(h.find("middle"))->listens.empty());
}

struct WiredProps {
    Signal<bool> armed;
    Log* log;
    bool operator==(const WiredProps&) const = default;
};

Node Wired(const WiredProps& p) {
    Log* log = p.log;
    auto button = el("button").cls("wired");
    // The handler is attached only while armed, so one button node gains and loses its listener
    // across renders.
    if (p.armed.read()) button.on_click([log] { log->calls.emplace_back("wired"); });
    return el("div").add(std::move(button));
}

// Toggling armed adds, then removes, the click listener on the same page node. A hand-built
// message carrying the button's id goes through handle_page_message, returns a value and runs the
// handler.
TEST(Events, WiringFollowsTheHandlersAndPageMessagesReachThem) {
    Log log;
    Signal<bool> armed(false);
    UiHarness h(component(Wired, WiredProps{armed, &log}));
    auto button = h.find("wired");
    EXPECT_TRUE(h.page().node(button)->listens.empty());
    armed.set(true);
    h.run_until_idle();
    EXPECT_EQ(h.page().node(button)->listens, (std::set<std::string>{"click"}));

    auto message = "{\"id\":" + std::to_string(button) + ",\"kind\":\"click\",\"value\":\"\"}";
    EXPECT_TRUE(h.runtime().handle_page_message(message).has_value());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"wired"}));

    armed.set(false);
    h.run_until_idle();
    EXPECT_TRUE(h.page().node(button)->listens.empty());
}

// The page may still show a button enabled that we disabled a moment ago.
struct GateProps {
    Log* log;
    bool operator==(const GateProps&) const = default;
};

// The first click logs "go" and sets busy, which disables the button on the next render.
Node Gate(const GateProps& p) {
    auto busy = use_signal(false);
    Log* log = p.log;
    return el("div").add(el("button").cls("go").disabled(busy.read()).on_click([busy, log] {
        log->calls.emplace_back("go");
        busy.set(true);
    }));
}

// hold keeps the page from applying the disable, so the second click arrives while the page still
// shows an enabled button. Only the first click may reach the handler.
TEST(Events, AClickRacingTheDisableIsDropped) {
    Log log;
    UiHarness h(component(Gate, GateProps{&log}));
    auto go = h.find("go");
    h.page().hold();  // the disable is still on its way
    h.click(go);
    h.click(go);
    h.page().release();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"go"}));
    EXPECT_EQ(h.page().attr(go, "disabled"), "");
}

// After hiding, a click on the stale id x must not run the old handler. A truncated message parses
// to nothing and yields no value.
TEST(Events, EventsForNodesAlreadyGoneAreIgnored) {
    Log log;
    Signal<bool> shown(true);
    struct Props {
        Signal<bool> shown;
        Log* log;
        bool operator==(const Props&) const = default;
    };
    auto view = [](const Props& p) -> Node {
        Log* log = p.log;
        return el("div").add(p.shown.read() ? el("button").cls("x").on_click([log] { log->calls.emplace_back("x"); })
                                            : none());
    };
    // The unary + turns the captureless lambda into a plain function pointer for component.
    UiHarness h(component(+view, Props{shown, &log}));
    auto x = h.find("x");
    shown.set(false);
    h.run_until_idle();
    h.click(x);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_FALSE(h.runtime().handle_page_message("{\"id\":2,").has_value());
}

// Controlled inputs.
struct FieldProps {
    Signal<std::string> text;
    Signal<int> other;
    bool operator==(const FieldProps&) const = default;
};

// Stores the text as typed.
Node Verbatim(const FieldProps& p) {
    auto text = p.text;
    return el("div").add(
        el("input").cls("field").value(text.read()).on_input([text](Event& e) { text.set(e.value()); }),
        el("span").cls("other").add(std::to_string(p.other.read())));
}

// Counts the SetProperty "value" edits aimed at one node, from batch index from_batch to the last
// batch. A result of zero means nothing wrote the field's value back to the page.
std::size_t value_props_sent(const ui_test::FakePage& page, NodeId id, std::size_t from_batch) {
    std::size_t n = 0;
    for (std::size_t b = from_batch; b < page.batches().size(); ++b) {
        for (const auto& e : page.batches()[b]) {
            if (e.op == EditOp::SetProperty && e.id == id && e.name == "value") ++n;
        }
    }
    return n;
}

// The field starts as "x", and fast typing appends to it. The page and the signal must agree on
// "xhello world" with no value sent back. A render caused by `other` must not send one either. An
// outside set to "reset" differs from what the page holds, so it is sent.
TEST(Events, AFastTypistLosesNoKeystroke) {
    Signal<std::string> text(std::string("x"));
    Signal<int> other(0);
    UiHarness h(component(Verbatim, FieldProps{text, other}));
    auto field = h.find("field");
    EXPECT_EQ(h.page().prop(field, "value"), "x");
    auto mounted = h.page().batches().size();

    h.type_fast(field, "hello world");
    EXPECT_EQ(h.page().prop(field, "value"), "xhello world");
    EXPECT_EQ(text.peek(), "xhello world");
    EXPECT_EQ(value_props_sent(h.page(), field, mounted), 0u);

    // A render for another reason leaves the field alone too.
    other.set(1);
    h.run_until_idle();
    EXPECT_EQ(value_props_sent(h.page(), field, mounted), 0u);

    // A value set from elsewhere does reach the field.
    text.set("reset");
    h.run_until_idle();
    EXPECT_EQ(h.page().prop(field, "value"), "reset");
}

// Parses and clamps like a number field: 10..50; unparsable text writes nothing.
Node Clamped(const FieldProps& p) {
    auto text = p.text;
    return el("div").add(el("input").cls("field").value(text.read()).on_input([text](Event& e) {
        int n = 0;
        const auto& v = e.value();
        // from_chars must consume the whole non-empty string, otherwise the handler returns
        // without writing. For example, "75" stores 50 and "5" stores 10, while "abc" or "" keeps
        // the earlier value.
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return;
        text.set(std::to_string(std::clamp(n, 10, 50)));
    }),
                         el("span").cls("other").add(std::to_string(p.other.read())));
}

// After input, the field is corrected only when the stored value differs from what the page holds.
// "5" becomes 10 at once, while "20" is left alone. "abc" leaves 30 stored while the page shows
// "abc". The later render finds them different and sets 30.
TEST(Events, AControlledValueIsSetOnlyWhenItDiffersFromWhatThePageHolds) {
    struct Case {
        std::string typed;
        std::string shown_after_input;  // what the field shows after the handler
        std::string stored;
        std::string shown_after_other_render;
    };
    const std::vector<Case> cases = {
        {"5", "10", "10", "10"},  {"75", "50", "50", "50"},
        {"20", "20", "20", "20"}, {"abc", "abc", "30", "30"},  // ignored until something else renders
        {"", "", "30", "30"},
    };
    for (const auto& c : cases) {
        Signal<std::string> text(std::string("30"));
        Signal<int> other(0);
        UiHarness h(component(Clamped, FieldProps{text, other}));
        auto field = h.find("field");
        h.input(field, c.typed);
        EXPECT_EQ(h.page().prop(field, "value"), c.shown_after_input) << c.typed;
        EXPECT_EQ(text.peek(), c.stored) << c.typed;
        other.set(1);
        h.run_until_idle();
        EXPECT_EQ(h.page().prop(field, "value"), c.shown_after_other_render) << c.typed;
    }
}

struct ChoiceProps {
    Signal<bool> ticked;
    Signal<std::string> choice;
    bool operator==(const ChoiceProps&) const = default;
};

// The checkbox handler treats the value "true" as ticked. While choice is empty, a disabled,
// selected placeholder option comes before the three options. Once a choice exists, the
// placeholder is none, so the select holds three children.
Node Choices(const ChoiceProps& p) {
    auto ticked = p.ticked;
    auto choice = p.choice;
    std::vector<Node> options;
    for (std::string v : {"a", "b", "c"}) {
        options.push_back(el("option").value(v).selected(v == choice.read()).add(v));
    }
    return el("div").add(
        el("input").attr("type", "checkbox").cls("tick").checked(ticked.read()).on_change([ticked](Event& e) {
            ticked.set(e.value() == "true");
        }),
        el("select")
            .cls("pick")
            .value(choice.read())
            .add(
                choice.read().empty() ? el("option").value("").disabled(true).selected(true).add("— choose —") : none(),
                fragment(std::move(options)))
            .on_change([choice](Event& e) { choice.set(e.value()); }));
}

// In the first batch, the select's value must be set after its last option is inserted. In a
// browser, a select value naming an option that does not exist yet selects nothing.
TEST(Events, CheckboxesAndSelectsFollowTheUserWithoutEchoes) {
    Signal<bool> ticked(false);
    Signal<std::string> choice{std::string()};
    UiHarness h(component(Choices, ChoiceProps{ticked, choice}));
    auto tick = h.find("tick");
    auto pick = h.find("pick");

    // The select's value comes after its options are in place.
    const auto& first = h.page().batches().front();
    // pos gives the index of the first matching edit in the mount batch, or the batch size if none
    // matches.
    auto pos = [&](auto pred) { return std::find_if(first.begin(), first.end(), pred) - first.begin(); };
    auto value_at = pos([&](const Edit& e) { return e.op == EditOp::SetProperty && e.id == pick; });
    auto last_option_at = pos([&](const Edit& e) {
        return e.op == EditOp::Insert && e.parent == pick && e.id == h.page().node(pick)->children.back();
    });
    EXPECT_LT(last_option_at, value_at);

    auto mounted = h.page().batches().size();
    h.set_checked(tick, true);
    EXPECT_TRUE(ticked.peek());
    EXPECT_EQ(h.page().prop(tick, "checked"), "true");

    h.change(pick, "b");
    EXPECT_EQ(choice.peek(), "b");
    EXPECT_EQ(h.page().node(pick)->children.size(), 3u);  // the placeholder is gone
    // The user's own tick and pick must not be echoed back. No SetProperty edit at all, for
    // checked, value or selected, may follow the mount.
    for (std::size_t b = mounted; b < h.page().batches().size(); ++b) {
        for (const auto& e : h.page().batches()[b]) {
            EXPECT_NE(e.op, EditOp::SetProperty) << e.name << "=" << e.value << " on " << e.id;
        }
    }

    // Set from elsewhere: the properties follow.
    ticked.set(false);
    choice.set("c");
    h.run_until_idle();
    EXPECT_EQ(h.page().prop(tick, "checked"), "false");
    EXPECT_EQ(h.page().prop(pick, "value"), "c");
    // With the placeholder gone, indexes 1 and 2 are options b and c, and only c is selected.
    auto opts = h.page().element_children(pick);
    EXPECT_EQ(h.page().prop(opts[1], "selected"), "false");
    EXPECT_EQ(h.page().prop(opts[2], "selected"), "true");
}

}  // namespace
}  // namespace kv::ui
