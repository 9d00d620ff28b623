// Append-only lists: the page always equals a fresh mount, and an append
// costs one row whatever the length.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "appended_line.hpp"
#include "state_walk.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::ui {
namespace {

using ui_test::UiHarness;
using Lines = AppendList<std::string>;

// Counts every row built by plain_row and coloured_row. The long-log test sets it to zero after
// mounting and expects exactly one afterwards, which proves an append builds only the new row and
// never the rows already shown.
int rows_made = 0;

// Gives every line the same `<p class="log-line">` with the line as its only child, which is the
// shape expect_one_appended_line checks for. PlainLog and the copy view of TWO_VIEWS use it.
Node plain_row(const std::string& line) {
    ++rows_made;
    return el("p").cls("log-line").add(line);
}

// A colour class chosen per line, as the upload and build logs do.
Node coloured_row(const std::string& line, std::size_t position) {
    ++rows_made;
    return el("p")
        .classes({"log-line", {"log-error", line.starts_with("E")}, {"log-odd", position % 2 == 1}})
        .add(line);
}

// Each layout puts the same rows in a different place, so the walk checks appends and clears when
// the rows are a box's only children, sit between siblings, are not shown at all, sit at the top
// of a fragment, appear twice, or follow a paragraph that gives way to a box. The value travels in
// a Signal<int>.
enum Layout : std::uint8_t {
    ALONE,        // the rows are their box's only children
    BETWEEN,      // a line above and below them in the box
    HIDDEN,       // the box is not shown
    IN_FRAGMENT,  // among siblings at the top of the component, no box
    TWO_VIEWS,    // two boxes show the same list
    EMPTY_TEXT,   // a text while the list is empty, the box from its first line on
};

struct LogProps {
    Signal<Lines> log;
    Signal<int> layout;
    bool operator==(const LogProps&) const = default;
};

Node LogView(const LogProps& p) {
    // Both hooks are called on every render, even in layouts that never show `second`, because the
    // hook order must not change between renders (see ChangingTheHookOrderIsFatal).
    auto& rows = use_append_rows<std::string>();
    auto& second = use_append_rows<std::string>();
    const Lines& log = p.log.read();
    // The rows are rendered before the layout is chosen, so HIDDEN, and EMPTY_TEXT with an empty
    // log, drop the result unused.
    Node main = rows.render(log, coloured_row);
    switch (p.layout.read()) {
        case ALONE:
            return el("div").cls("log-scroll").add(std::move(main));
        case BETWEEN:
            return el("div")
                .cls("log-scroll")
                .add(el("p").cls("top").add("top"), std::move(main), el("p").cls("bottom").add("bottom"));
        case HIDDEN:
            return el("div").cls("log-scroll hidden");
        case IN_FRAGMENT:
            return fragment({el("h2").add("Output"), std::move(main), el("footer").add("end")});
        case TWO_VIEWS:
            return el("div").add(el("div").cls("log-scroll").add(std::move(main)),
                                 el("div").cls("log-scroll copy").add(second.render(log, plain_row)));
        // Covers EMPTY_TEXT. The first append swaps the "Nothing yet." paragraph for a box that
        // already holds rows.
        default:
            return log.empty() ? el("p").cls("output-empty").add("Nothing yet.")
                               : el("div").cls("log-scroll").add(std::move(main));
    }
}

std::vector<std::string> numbered(int from, int to, const std::string& prefix = "line ") {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back((i % 7 == 3 ? "E" : "") + prefix + std::to_string(i));
    return out;
}

TEST(AppendRows, EveryAppendClearAndRenderLeavesThePageAsAFreshMountWould) {
    Signal<Lines> log{Lines{}};
    Signal<int> layout(ALONE);
    UiHarness live(component(LogView, LogProps{log, layout}));

    auto append = [&](const std::vector<std::string>& lines) {
        return [&, lines] {
            // One write guard takes the whole group, so the runtime sees several appends from a
            // single write.
            auto w = log.write();
            for (const auto& l : lines) w->append(l);
        };
    };
    auto clear_then = [&](const std::vector<std::string>& lines) {
        return [&, lines] {
            // The clear and the refill share one guard, so a single render must handle both. With
            // no lines, this is a plain clear.
            auto w = log.write();
            w->clear();
            for (const auto& l : lines) w->append(l);
        };
    };
    auto show = [&](int l) { return [&, l] { layout.set(l); }; };
    using state_walk::Action;
    const std::vector<Action> actions = {
        {"one line", append({"first"})},
        {"five lines at once", append(numbered(1, 6))},
        {"a render without a change", show(ALONE)},
        {"rows between two lines", show(BETWEEN)},
        {"appended between them", append(numbered(6, 9))},
        {"cleared and refilled among siblings", clear_then(numbered(0, 3, "new "))},
        {"alone again", show(ALONE)},
        {"forty more", append(numbered(3, 43, "new "))},
        {"cleared and refilled alone", clear_then({"after the clear"})},
        {"cleared to nothing", clear_then({})},
        {"appended to the cleared list", append(numbered(0, 2))},
        {"hidden", show(HIDDEN)},
        {"appended while hidden", append(numbered(2, 30))},
        {"shown again", show(ALONE)},
        {"in a fragment", show(IN_FRAGMENT)},
        {"appended in the fragment", append(numbered(30, 33))},
        {"cleared in the fragment", clear_then(numbered(0, 20, "frag "))},
        {"two views", show(TWO_VIEWS)},
        {"appended to both", append(numbered(20, 25, "frag "))},
        {"a copy put in its place",
         [&] {
             // The copy is extended and then put in with set, not write, so the runtime gets a
             // whole new list value instead of appends on the one it showed.
             Lines copy = log.peek();
             copy.append("on the copy");
             log.set(copy);
         }},
        {"appended after the copy", append({"and after"})},
        {"copies that part ways",
         [&] {
             const Lines& base = log.peek();
             Lines a = base;
             Lines b = base;
             a.append("only in a");
             b.append("only in b");
             log.set(std::move(a));
             // Running here puts "only in a" on the page first. Setting b must then replace that
             // last row, not add after it.
             live.run_until_idle();
             log.set(std::move(b));
         }},
        {"empty text layout", show(EMPTY_TEXT)},
        {"cleared: the text", clear_then({})},
        {"first line: the box", append({"back"})},
        {"many lines at once", append(numbered(0, 300, "bulk "))},
        {"cleared and refilled in two views",
         [&] {
             // The layout change and the refill land in the same render.
             layout.set(TWO_VIEWS);
             clear_then(numbered(0, 40, "two "))();
         }},
    };
    state_walk::expect_every_action_as_fresh_mount(live, actions, [&] {
        // The reference mount gets fresh signals holding copies of the current values, so it
        // starts from the same state but shares no signal with the live harness.
        return component(LogView, LogProps{Signal<Lines>(log.peek()), Signal<int>(layout.peek())});
    });
}

struct PlainProps {
    Signal<Lines> log;
    bool operator==(const PlainProps&) const = default;
};

Node PlainLog(const PlainProps& p) {
    auto& rows = use_append_rows<std::string>();
    return el("div").cls("log-scroll").add(rows.render(p.log.read(), plain_row));
}

TEST(AppendRows, AppendingToALongLogMakesOneRowAndSendsOnlyIt) {
    Signal<Lines> log(Lines(numbered(0, 10000)));
    UiHarness h(component(PlainLog, PlainProps{log}));
    const auto box = h.find("log-scroll");
    // Counted after mounting, so the check below sees only the batch the append sends.
    const auto batches = h.page().batches().size();
    rows_made = 0;

    // The markup characters must arrive as text: expect_one_appended_line wants them as the text
    // of the row, not as elements.
    log.write()->append("<b>new</b> & more");
    h.run_until_idle();

    EXPECT_EQ(rows_made, 1);
    ASSERT_EQ(h.page().batches().size(), batches + 1);
    expect_one_appended_line(h.page(), box, "<b>new</b> & more");
    EXPECT_EQ(h.page().element_children(box).size(), 10001u);
}

TEST(AppendRows, ClearingALongLogAloneInItsBoxRebuildsTheBoxInsteadOfRemovingEachRow) {
    Signal<Lines> log(Lines(numbered(0, 5000)));
    Signal<int> layout(ALONE);
    UiHarness h(component(LogView, LogProps{log, layout}));
    // Kept so the rebuild can be seen as a different node id for the box.
    const auto old_box = h.find("log-scroll");
    {
        auto w = log.write();
        w->clear();
        w->append("fresh start");
    }
    h.run_until_idle();
    // Removing each of 5000 rows would take thousands of edits. A rebuilt box with one row fits in
    // a handful.
    EXPECT_LT(h.page().batches().back().size(), 12u);
    EXPECT_NE(h.find("log-scroll"), old_box);
    EXPECT_EQ(h.text(h.find("log-scroll")), "fresh start");

    layout.set(BETWEEN);  // now rows have siblings: a clear removes them one by one
    h.run_until_idle();
    log.write()->clear();
    h.run_until_idle();
    // The rows are gone, while the top and bottom siblings stay.
    EXPECT_EQ(h.text(h.find("log-scroll")), "topbottom");
}

}  // namespace
}  // namespace kv::ui
