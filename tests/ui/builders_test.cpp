// The builders screens use for classes and lists.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::ui {
namespace {

using ui_test::UiHarness;

std::string class_of(const Node& n) {
    for (const auto& a : n.attributes()) {
        if (a.name == "class") return a.value;
    }
    return "<none>";
}

TEST(Builders, ConditionalClassesKeepTheirOrderAndLeaveNoGaps) {
    struct Case {
        Node node;
        std::string expected;
    };
    const bool on = true;
    const bool off = false;
    std::vector<Case> cases;
    cases.push_back({el("button").cls("output-tab").cls_if("active", on), "output-tab active"});
    cases.push_back({el("button").cls("output-tab").cls_if("active", off), "output-tab"});
    cases.push_back({el("button").cls_if("active", on), "active"});
    cases.push_back({el("button").cls_if("active", off), "<none>"});
    // An empty cls and the off entries leave neither leading nor doubled spaces: the result is "a
    // c".
    cases.push_back({el("button").cls("").cls_if("a", on).cls_if("b", off).cls_if("c", on), "a c"});
    cases.push_back({el("button").classes({"output-tab", {"active", on}, "output-tab-publish"}),
                     "output-tab active output-tab-publish"});
    cases.push_back(
        {el("button").classes({"output-tab", {"active", off}, "output-tab-publish"}), "output-tab output-tab-publish"});
    // With every entry off, classes() still sets a class attribute, but an empty one. A lone
    // cls_if that is off sets none.
    cases.push_back({el("button").classes({{"a", off}, {"b", off}}), ""});
    const std::string dynamic = "log-line log-warn";
    cases.push_back({el("p").classes({std::string_view(dynamic), {"selected", on}}), "log-line log-warn selected"});
    for (const auto& c : cases) EXPECT_EQ(class_of(c.node), c.expected);
    // An entry whose name is empty is dropped even when it is on.
    EXPECT_EQ(class_list({"x", {"y", false}, {"", true}, "z"}), "x z");
}

struct Item {
    std::string name;
    int count;
};

struct ListProps {
    Signal<std::vector<Item>> items;
    bool operator==(const ListProps&) const = default;
};

Node List(const ListProps& p) {
    const auto& items = p.items.read();
    // Numbers come from the index, starting at 1, so the third item shows "3. ".
    auto row = [](const Item& it, std::size_t i) {
        return el("li").add(std::to_string(i + 1) + ". " + it.name + " (" + std::to_string(it.count) + ")");
    };
    // The same rows are built three ways: as the only children of an element, through each()
    // between fixed siblings, and from a std::map. The map yields its keys in order, so "by-name"
    // reads "ab" even though b was listed first.
    return el("div").add(
        el("ul").cls("direct").children(items, row),
        el("ol").cls("mixed").add(el("li").cls("head").add("head"), each(items, row), el("li").cls("foot").add("foot")),
        el("p").cls("by-name").children(std::map<std::string, int>{{"b", 2}, {"a", 1}},
                                        [](const auto& kv) { return text(kv.first); }));
}

TEST(Builders, ListsFromRangesNumberTheirItemsAndKeepTheirPlace) {
    Signal<std::vector<Item>> items(std::vector<Item>{{"Home", 3}, {"Settings", 1}});
    UiHarness h(component(List, ListProps{items}));
    EXPECT_EQ(h.page().html(h.find("direct")),
              "<ul class=\"direct\"><li>1. Home (3)</li><li>2. Settings (1)</li></ul>");
    EXPECT_EQ(h.text(h.find("by-name")), "ab");
    // The footer's id is taken so the checks below can show its node survived growth and clearing
    // of the list before it.
    const auto foot = h.find("foot");

    items.write()->push_back({"Profile", 0});
    h.run_until_idle();
    EXPECT_EQ(h.text(h.find("mixed")), "head1. Home (3)2. Settings (1)3. Profile (0)foot");
    EXPECT_EQ(h.find("foot"), foot) << "a list in each() leaves what follows it in place";

    items.set({});
    h.run_until_idle();
    EXPECT_EQ(h.text(h.find("mixed")), "headfoot");
    EXPECT_EQ(h.find("foot"), foot);
    // After the list is emptied, the directly built list has no children left.
    EXPECT_TRUE(h.page().element_children(h.find("direct")).empty());
}

}  // namespace
}  // namespace kv::ui
