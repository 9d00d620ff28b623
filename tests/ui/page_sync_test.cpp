// The runtime and a page that is slow or has lost edits: what changes while
// the page is busy goes out as one batch, a long list reaches it in bounded
// batches, and a resync rebuilds it under the same ids.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::ui {
namespace {

using ui_test::UiHarness;
using Lines = AppendList<std::string>;

int rows_made = 0;

Node log_row(const std::string& line) {
    ++rows_made;
    return el("p").cls("log-line").add(line);
}

struct ScreenProps {
    Signal<Lines> log;
    Signal<int> count;
    Signal<std::string> typed;
    bool operator==(const ScreenProps&) const = default;
};

// A bit of everything a page holds: texts that change, a static subtree, a
// control with a live value and a handler, and kept rows.
Node Screen(const ScreenProps& p) {
    auto& rows = use_append_rows<std::string>();
    const int count = p.count.read();
    return el("div").cls("screen").add(
        el("p").cls("count").add("Count: " + std::to_string(count)),
        el("p").cls("static").add(el("strong").add("Fixed"), " text"),
        el("button").cls("more").add("More").on_click([count = p.count] { count.set(count.peek() + 1); }),
        el("input").attr("type", "text").value(p.typed.read()).on_input([typed = p.typed](Event& e) {
            typed.set(e.value());
        }),
        el("div").cls("log-scroll").add(rows.render(p.log.read(), log_row)));
}

std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back("line " + std::to_string(i));
    return out;
}

std::vector<std::string> row_texts(UiHarness& h) {
    std::vector<std::string> out;
    for (NodeId row : h.page().element_children(h.find("log-scroll"))) out.push_back(h.text(row));
    return out;
}

struct Fixture {
    Signal<Lines> log{Lines{}};
    Signal<int> count{0};
    Signal<std::string> typed{std::string("abc")};
    Node screen() const { return component(Screen, ScreenProps{log, count, typed}); }
    Node fresh() const {
        return component(Screen, ScreenProps{Signal<Lines>(log.peek()), Signal<int>(count.peek()),
                                             Signal<std::string>(typed.peek())});
    }
};

TEST(PageSync, WhatChangesWhileThePageIsBusyGoesOutAsOneBatch) {
    Fixture f;
    UiHarness h(f.screen());
    const auto batches = h.page().batches().size();
    h.services().page_busy = true;
    for (int i = 1; i <= 50; ++i) f.count.set(i);
    h.run_until_idle();
    EXPECT_EQ(h.page().batches().size(), batches) << "nothing goes while the page is busy";
    EXPECT_EQ(h.text(h.find("count")), "Count: 0");

    h.services().page_ready();
    h.run_until_idle();
    ASSERT_EQ(h.page().batches().size(), batches + 1);
    EXPECT_EQ(h.page().batches().back().size(), 1u) << "one text change for fifty writes";
    EXPECT_EQ(h.text(h.find("count")), "Count: 50");
}

TEST(PageSync, ALongAppendReachesThePageInBoundedBatchesEachRowMadeOnce) {
    Fixture f;
    UiHarness h(f.screen());
    const auto before = h.page().batches().size();
    rows_made = 0;
    {
        auto w = f.log.write();
        for (const auto& l : numbered(0, 20000)) w->append(l);
    }
    h.run_until_idle();

    const auto& batches = h.page().batches();
    EXPECT_GE(batches.size(), before + 4) << "in several cycles";
    for (std::size_t i = before; i < batches.size(); ++i) EXPECT_LE(batches[i].size(), 5000u) << "batch " << i;
    EXPECT_EQ(rows_made, 20000);
    EXPECT_EQ(row_texts(h), numbered(0, 20000));
    EXPECT_TRUE(h.page().errors().empty());
}

TEST(PageSync, RowsStillWaitingWhenTheLogIsClearedNeverReachThePage) {
    Fixture f;
    UiHarness h(f.screen());
    {
        auto w = f.log.write();
        for (const auto& l : numbered(0, 20000)) w->append(l);
    }
    // The first batch goes; the page is busy with it while the log starts over.
    h.services().busy_after_each_batch = true;
    h.run_until_idle();
    const auto shown = row_texts(h);
    ASSERT_FALSE(shown.empty());
    ASSERT_LT(shown.size(), 20000u);
    {
        auto w = f.log.write();
        w->clear();
        for (const auto& l : numbered(0, 3)) w->append("again " + l);
    }
    h.services().busy_after_each_batch = false;
    h.services().page_ready();
    h.run_until_idle();
    EXPECT_EQ(row_texts(h), (std::vector<std::string>{"again line 0", "again line 1", "again line 2"}));
    UiHarness fresh(f.fresh());
    EXPECT_EQ(h.page().html(), fresh.page().html());
    EXPECT_TRUE(h.page().errors().empty());
}

TEST(PageSync, AResyncRebuildsThePageUnderTheSameIdsAfterItLostABatch) {
    Fixture f;
    UiHarness h(f.screen());
    {
        auto w = f.log.write();
        for (const auto& l : numbered(0, 30)) w->append(l);
    }
    h.run_until_idle();
    const NodeId more = h.find("more");

    // A batch that never arrives: a new row, a changed text, a typed value.
    h.page().hold();
    f.log.write()->append("lost line");
    f.count.set(7);
    f.typed.set("typed while lost");
    h.run_until_idle();
    h.page().lose_held();
    ASSERT_NE(h.page().html(), UiHarness(f.fresh()).page().html());

    h.runtime().resync();
    h.run_until_idle();
    EXPECT_EQ(h.page().html(), UiHarness(f.fresh()).page().html());
    EXPECT_TRUE(h.page().errors().empty()) << h.page().errors().front();
    EXPECT_EQ(h.find("more"), more) << "same ids";

    // Handlers answer the ids the page has now, and later changes fit it.
    h.click(more);
    f.log.write()->append("after the resync");
    h.run_until_idle();
    EXPECT_EQ(h.text(h.find("count")), "Count: 8");
    EXPECT_EQ(row_texts(h).back(), "after the resync");
    EXPECT_EQ(h.page().html(), UiHarness(f.fresh()).page().html());
    EXPECT_TRUE(h.page().errors().empty());
}

}  // namespace
}  // namespace kv::ui
