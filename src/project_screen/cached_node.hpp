#pragma once

// A card's subtree kept between renders while what it shows stays the same:
// any edit of the project renders every card again, and a card whose own
// fields did not change then hands the diff the very subtree it built
// before, which the diff skips whole.

#include <optional>
#include <utility>

#include "ui/hooks.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

template <class Key>
struct CachedNode {
    std::optional<Key> key;
    ui::SharedNode node;
};

// build() when key differs from the last render's, else the subtree kept.
// Everything build() reads must be in key (the handlers' signals and folder
// never change for one screen).
template <class Key, class F>
ui::Node use_cached_node(Key key, F&& build) {
    auto& cached = ui::use_hook([] { return CachedNode<Key>{}; });
    if (!cached.node || !cached.key || !(*cached.key == key)) {
        cached.node = ui::share(std::forward<F>(build)());
        cached.key = std::move(key);
    }
    return ui::shared(cached.node);
}

}  // namespace kv::project_screen
