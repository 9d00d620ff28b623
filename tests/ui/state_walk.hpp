#pragma once

// Walks a component through a list of trees and checks that every step leaves
// the page exactly as a fresh mount of that tree would.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::ui::state_walk {

using States = std::vector<Node (*)()>;

struct SceneProps {
    Signal<int> step;
    const States* states;
    bool operator==(const SceneProps&) const = default;
};

inline Node Scene(const SceneProps& p) { return (*p.states)[static_cast<std::size_t>(p.step.read())](); }

inline std::string fresh_html(const States& states, std::size_t index) {
    Signal<int> step(static_cast<int>(index));
    ui_test::UiHarness fresh(component(Scene, SceneProps{step, &states}));
    return fresh.page().html();
}

// Forward, backward, then from every state to every `stride`-th one.
inline void expect_every_step_as_fresh_mount(const States& states, int stride) {
    std::vector<std::string> expected;
    expected.reserve(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) expected.push_back(fresh_html(states, i));

    const int n = static_cast<int>(states.size());
    std::vector<int> walk;
    walk.reserve(states.size() * (2 + 2 * states.size()));
    for (int i = 0; i < n; ++i) walk.push_back(i);
    for (int i = n - 1; i >= 0; --i) walk.push_back(i);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; j += stride) {
            walk.push_back(i);
            walk.push_back(j);
        }
    }
    Signal<int> step(0);
    ui_test::UiHarness h(component(Scene, SceneProps{step, &states}));
    int from = 0;
    for (int to : walk) {
        step.set(to);
        h.run_until_idle();
        ASSERT_EQ(h.page().html(), expected[static_cast<std::size_t>(to)]) << "from " << from << " to " << to;
        ASSERT_TRUE(h.page().errors().empty()) << h.page().errors().front() << " from " << from << " to " << to;
        from = to;
    }
}

// One change made to a mounted tree's state (signal writes), named for the
// failure message.
struct Action {
    std::string name;
    std::function<void()> apply;
};

// Applies the actions in order to the tree mounted in `live`; after each one
// the page must be what a fresh mount of fresh() (the same state, built anew)
// shows.
inline void expect_every_action_as_fresh_mount(ui_test::UiHarness& live, const std::vector<Action>& actions,
                                               const std::function<Node()>& fresh) {
    for (const auto& action : actions) {
        action.apply();
        live.run_until_idle();
        ui_test::UiHarness mounted(fresh());
        ASSERT_EQ(live.page().html(), mounted.page().html()) << "after " << action.name;
        ASSERT_TRUE(live.page().errors().empty()) << live.page().errors().front() << " after " << action.name;
    }
}

}  // namespace kv::ui::state_walk
