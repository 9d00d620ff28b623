// Components, hooks, contexts and effects.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::ui {
namespace {

using ui_test::UiHarness;

// Shared by pointer between a test and its component. Props compare equal as long as the pointer
// does, so the counts themselves never trigger a render.
struct Probe {
    int inits = 0;
    int renders = 0;
    int drops = 0;
    int effect_runs = 0;
    std::vector<std::string> seen;  // what effects saw in the page
    const ui_test::FakePage* page = nullptr;
};

// Tells when the hooks of a component are dropped.
struct DropCounter {
    explicit DropCounter(Probe* p) : probe(p) {}
    // Runs when the runtime lets go of the shared_ptr that use_hook returned, so drops counts the
    // component's hook state being discarded.
    ~DropCounter() { ++probe->drops; }
    Probe* probe;
};

struct ProbeProps {
    Probe* probe;
    bool operator==(const ProbeProps&) const = default;
};

Node Counter(const ProbeProps& p) {
    // The initialiser runs only when the hook is first created; inits counts how often that
    // happens.
    auto count = use_signal([&] {
        ++p.probe->inits;
        return 0;
    });
    auto label = use_signal(std::string("n="));
    use_hook([&] { return std::make_shared<DropCounter>(p.probe); });
    ++p.probe->renders;
    // The handler reads with peek and only the render reads with read. With 1 mount and 3 clicks,
    // that makes 4 renders.
    return el("button")
        .cls("counter")
        .on_click([count] { count.set(count.peek() + 1); })
        .add(label.read() + std::to_string(count.read()));
}

TEST(Components, InitialisersRunOnTheFirstRenderOnly) {
    Probe probe;
    UiHarness h(component(Counter, ProbeProps{&probe}));
    for (int i = 0; i < 3; ++i) h.click(h.find("counter"));
    EXPECT_EQ(h.text(h.find("counter")), "n=3");
    EXPECT_EQ(probe.inits, 1);
    EXPECT_EQ(probe.renders, 4);
}

struct SameValueProps {
    Probe* probe;
    bool operator==(const SameValueProps&) const = default;
};

Node SameValue(const SameValueProps& p) {
    auto flag = use_signal(false);
    auto unread = use_signal(0);
    ++p.probe->renders;
    return el("div").add(
        el("button").cls("same").on_click([flag] { flag.set(flag.peek()); }).add(flag.read() ? "on" : "off"),
        el("button").cls("unread").on_click([unread] { unread.set(1); }));
}

TEST(Components, AWriteRerendersReadersEvenWhenTheValueIsUnchanged) {
    Probe probe;
    UiHarness h(component(SameValue, SameValueProps{&probe}));
    h.click(h.find("same"));
    EXPECT_EQ(probe.renders, 2);
    // A signal nobody read causes no render.
    h.click(h.find("unread"));
    EXPECT_EQ(probe.renders, 2);
}

// Only the components that read a signal render again.
struct LeafProps {
    Signal<int> value;
    Probe* probe;
    bool operator==(const LeafProps&) const = default;
};

Node Leaf(const LeafProps& p) {
    ++p.probe->renders;
    return el("span").cls("leaf").add(std::to_string(p.value.read()));
}

struct TreeProbes {
    Probe parent, reader, other;
};

struct TreeProps {
    TreeProbes* probes;
    bool operator==(const TreeProps&) const = default;
};

Node Tree(const TreeProps& p) {
    auto shared = use_signal(1);
    auto unrelated = use_signal(5);
    ++p.probes->parent.renders;
    // The parent reads neither signal and only hands them to its children. A click therefore
    // renders only the Leaf that reads `shared`.
    return el("div").add(el("button").cls("bump").on_click([shared] { shared.set(shared.peek() + 1); }),
                         component(Leaf, LeafProps{shared, &p.probes->reader}),
                         component(Leaf, LeafProps{unrelated, &p.probes->other}));
}

TEST(Components, OnlyReadersRenderAgain) {
    TreeProbes probes;
    UiHarness h(component(Tree, TreeProps{&probes}));
    auto before = h.page().batches().size();
    h.click(h.find("bump"));
    EXPECT_EQ(probes.parent.renders, 1);
    EXPECT_EQ(probes.reader.renders, 2);
    EXPECT_EQ(probes.other.renders, 1);
    ASSERT_EQ(h.page().batches().size(), before + 1);
    // Going from 1 to 2 is sent as a single SetText on the first leaf's text child.
    EXPECT_EQ(h.page().batches().back(),
              (EditBatch{{EditOp::SetText, h.page().node(h.all("leaf")[0])->children[0], NO_NODE, NO_NODE, "", "2"}}));
}

// Branch switches: a place that changes what it holds remounts.
struct SwitchProps {
    Probe* probe;
    Signal<int> mode;  // 0: nothing, 1: Counter, 2: a Counter under a key
    bool operator==(const SwitchProps&) const = default;
};

Node Switch(const SwitchProps& p) {
    int mode = p.mode.read();
    // Mode 0 leaves an empty place between header and footer, mode 1 places an unkeyed Counter,
    // and modes 2 and up place one keyed "k2", "k3" and so on.
    return el("div").cls("switch").add(el("p").add("header"),
                                       mode == 0 ? none()
                                       : mode == 1
                                           ? component(Counter, ProbeProps{p.probe})
                                           : component(Counter, ProbeProps{p.probe}).key("k" + std::to_string(mode)),
                                       el("p").cls("footer").add("footer"));
}

TEST(Components, ABranchThatGoesAwayUnmountsAndANewMountStartsFresh) {
    Probe probe;
    Signal<int> mode(1);
    UiHarness h(component(Switch, SwitchProps{&probe, mode}));
    h.click(h.find("counter"));
    h.click(h.find("counter"));
    EXPECT_EQ(h.text(h.find("counter")), "n=2");

    mode.set(0);
    h.run_until_idle();
    EXPECT_FALSE(h.exists("counter"));
    // Dropping the branch discards the Counter's hooks, so the DropCounter runs once.
    EXPECT_EQ(probe.drops, 1);

    mode.set(1);
    h.run_until_idle();
    EXPECT_EQ(h.text(h.find("counter")), "n=0");
    EXPECT_EQ(probe.inits, 2);
    // The footer kept its place and its node.
    EXPECT_EQ(
        h.page().html(h.find("switch")),
        R"(<div class="switch"><p>header</p><button class="counter">n=0</button><p class="footer">footer</p></div>)");

    // A new key is a new identity.
    mode.set(2);
    h.run_until_idle();
    EXPECT_EQ(probe.inits, 3);
    EXPECT_EQ(probe.drops, 2);
    h.click(h.find("counter"));
    mode.set(3);
    h.run_until_idle();
    EXPECT_EQ(h.text(h.find("counter")), "n=0");
    EXPECT_EQ(probe.drops, 3);
}

TEST(Components, UnmountingTheRootDropsEverything) {
    Probe probe;
    UiHarness h(component(Counter, ProbeProps{&probe}));
    // Unmounting drops every hook and removes all content under the root.
    h.runtime().unmount();
    h.run_until_idle();
    EXPECT_EQ(probe.drops, 1);
    EXPECT_TRUE(h.page().node(ROOT_NODE)->children.empty());
}

// Contexts: the nearest provider above wins.
struct Theme {
    std::string name;
};

Node ThemeReader() {
    auto theme = use_context<Signal<Theme>>();
    // No ancestor provides an int, so this stays empty and "+int" is never added.
    auto missing = try_use_context<int>();
    return el("span").cls("theme").add(theme.read().name + (missing ? "+int" : ""));
}

Node ThemeMiddle() {
    auto inner = use_signal(Theme{"inner"});
    // Shadows the outer signal for every component rendered below ThemeMiddle.
    provide_context(inner);
    return el("div").add(component(ThemeReader));
}

Node ThemeRoot() {
    auto outer = use_signal(Theme{"outer"});
    provide_context(outer);
    // The first reader finds the outer signal and the one inside ThemeMiddle finds the inner one.
    // Renaming writes only the outer signal, so only the first reader changes.
    return el("div").add(component(ThemeReader), component(ThemeMiddle),
                         el("button").cls("rename").on_click([outer] { outer.write()->name = "renamed"; }));
}

TEST(Components, ContextComesFromTheNearestProvider) {
    UiHarness h(component(ThemeRoot));
    auto readers = h.all("theme");
    ASSERT_EQ(readers.size(), 2u);
    EXPECT_EQ(h.text(readers[0]), "outer");
    EXPECT_EQ(h.text(readers[1]), "inner");
    h.click(h.find("rename"));
    EXPECT_EQ(h.text(readers[0]), "renamed");
    EXPECT_EQ(h.text(readers[1]), "inner");
}

// Effects.
struct EffectProps {
    Probe* probe;
    Signal<int> watched;
    bool operator==(const EffectProps&) const = default;
};

Node Effects(const EffectProps& p) {
    auto other = use_signal(0);
    Probe* probe = p.probe;
    use_effect([probe] { ++probe->inits; });  // reads nothing: once per mount
    auto watched = p.watched;
    // This effect reads `watched`, so it runs again when that signal is written. It looks in the
    // page to prove the render was applied before it runs.
    use_effect([probe, watched] {
        ++probe->effect_runs;
        // What the page shows when the effect runs: the render is committed.
        auto found = probe->page->find_by_class("watched");
        probe->seen.push_back(std::to_string(watched.read()) + ":" +
                              (found.empty() ? "?" : probe->page->text_content(found[0])));
    });
    return el("div").add(el("span").cls("watched").add(std::to_string(p.watched.read())),
                         el("button").cls("twice").on_click([watched] {
                             // Two writes in one handler make one cycle. The effect sees only the
                             // final value, giving "2:2", never "1:…".
                             watched.set(watched.peek() + 1);
                             watched.set(watched.peek() + 1);
                         }),
                         el("button").cls("other").on_click([other] { other.set(other.peek() + 1); }),
                         el("span").add(std::to_string(other.read())));
}

TEST(Components, EffectsRunAfterCommitOncePerCycle) {
    Probe probe;
    Signal<int> watched(0);
    std::unique_ptr<UiHarness> h;
    {
        // The probe needs the page before the first render runs the effects.
        h = std::make_unique<UiHarness>(none());
        probe.page = &h->page();
        h->runtime().mount(component(Effects, EffectProps{&probe, watched}));
        h->run_until_idle();
    }
    EXPECT_EQ(probe.inits, 1);
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"0:0"}));

    h->click(h->find("twice"));
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"0:0", "2:2"}));

    // Renders for other reasons rerun neither effect.
    h->click(h->find("other"));
    // These renders do not touch `watched`, so neither effect runs again: effect_runs stays 2 and
    // inits stays 1.
    h->click(h->find("other"));
    EXPECT_EQ(probe.effect_runs, 2);
    EXPECT_EQ(probe.inits, 1);

    // Unmounted, the effect no longer runs.
    h->runtime().unmount();
    // After unmounting, writing the signal reaches no effect.
    watched.set(7);
    h->run_until_idle();
    EXPECT_EQ(probe.effect_runs, 2);
}

TEST(Components, AHarnessCanProvideTheContextAScreenNeeds) {
    Signal<Theme> theme(Theme{"given"});
    // The signal is supplied from outside, and writing it renders the reader again.
    UiHarness h(ui_test::with_context(theme, component(ThemeReader)));
    EXPECT_EQ(h.text(h.find("theme")), "given");
    theme.write()->name = "changed";
    h.run_until_idle();
    EXPECT_EQ(h.text(h.find("theme")), "changed");
}

// A parent that renders again renders a child again only when its props
// differ.
struct ChildProps {
    int shown;
    Probe* probe;
    bool operator==(const ChildProps&) const = default;
};

Node Child(const ChildProps& p) {
    ++p.probe->renders;
    return el("span").cls("child").add(std::to_string(p.shown));
}

struct ParentProps {
    Probe* parent;
    Probe* child;
    bool operator==(const ParentProps&) const = default;
};

Node Parent(const ParentProps& p) {
    auto ticks = use_signal(0);
    auto shown = use_signal(1);
    ++p.parent->renders;
    return el("div").add(el("button").cls("tick").on_click([ticks] { ticks.set(ticks.peek() + 1); }),
                         el("button").cls("change").on_click([shown] { shown.set(shown.peek() + 1); }),
                         el("span").add(std::to_string(ticks.read())),
                         component(Child, ChildProps{shown.read(), p.child}));
}

TEST(Components, AChildWithEqualPropsIsNotRenderedAgain) {
    Probe parent, child;
    UiHarness h(component(Parent, ParentProps{&parent, &child}));
    h.click(h.find("tick"));
    EXPECT_EQ(parent.renders, 2);
    EXPECT_EQ(child.renders, 1);
    h.click(h.find("change"));
    EXPECT_EQ(child.renders, 2);
    EXPECT_EQ(h.text(h.find("child")), "2");
}

// An effect that writes what the render reads: the page catches up within
// the same cycle.
Node Settling() {
    auto loaded = use_signal(std::string("loading"));
    // The effect's write makes the runtime render again before mount returns. The page shows
    // "ready" without run_until_idle.
    use_effect([loaded] { loaded.set("ready"); });
    return el("p").cls("state").add(loaded.read());
}

TEST(Components, WritesOfAnEffectAreRenderedInTheSameCycle) {
    UiHarness h(none());
    h.runtime().mount(component(Settling));  // nothing posted has run yet
    EXPECT_EQ(h.text(h.find("state")), "ready");
}

// Screen code that throws is reported; the page keeps what it showed.
struct FragileProps {
    Signal<int> mode;  // 1: render throws, 2: the effect throws
    bool operator==(const FragileProps&) const = default;
};

Node Fragile(const FragileProps& p) {
    int mode = p.mode.read();
    // Throws before any hook is called, so the first render has no hooks to keep.
    if (mode == 1) throw std::runtime_error("render bug");
    auto clicks = use_signal(0);
    auto m = p.mode;
    use_effect([m] {
        if (m.read() == 2) throw std::runtime_error("effect bug");
    });
    return el("button")
        .cls("fragile")
        .on_click([clicks] {
            clicks.set(clicks.peek() + 1);
            // The set happens before the throw, so the count still goes up.
            throw std::runtime_error("handler bug");
        })
        .add(std::to_string(mode) + "/" + std::to_string(clicks.read()));
}

TEST(Components, ThrowingScreenCodeIsReportedAndTheRuntimeCarriesOn) {
    Signal<int> mode(1);
    UiHarness h(component(Fragile, FragileProps{mode}));
    // The first render failed, so nothing was mounted.
    EXPECT_FALSE(h.exists("fragile"));  // the first render failed
    mode.set(0);
    h.run_until_idle();
    EXPECT_EQ(h.text(h.find("fragile")), "0/0");
    mode.set(1);
    h.run_until_idle();
    // A render that throws leaves the page as the last good render left it.
    EXPECT_EQ(h.text(h.find("fragile")), "0/0");  // kept
    mode.set(2);
    h.run_until_idle();
    h.click(h.find("fragile"));
    // In mode 2 the render succeeds even though its effect throws, and the click's write counts
    // even though the handler throws: "2/1".
    EXPECT_EQ(h.text(h.find("fragile")), "2/1");
}

Node Unstable(const ProbeProps& p) {
    ++p.probe->renders;
    // An extra hook comes before the string signal only on the first render. The click's render
    // then calls the hooks in a different order, which is fatal.
    if (p.probe->renders == 1) use_signal(1);
    auto s = use_signal(std::string("x"));
    return el("button").cls("unstable").on_click([s] { s.set("y"); }).add(s.read());
}

TEST(ComponentsDeathTest, ChangingTheHookOrderIsFatal) {
    // The threadsafe style runs the death test in a freshly started process, which gtest advises
    // when a test may use threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Probe probe;
            UiHarness h(component(Unstable, ProbeProps{&probe}));
            h.click(h.find("unstable"));
        },
        "hooks of a component were called in a different order");
}

}  // namespace
}  // namespace kv::ui
