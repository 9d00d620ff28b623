#pragma once

#include <functional>

namespace kv::gtk {

using MainTask = std::move_only_function<void()>;

// Runs fn on the main thread (GLib's default main context), in posting order.
// Thread-safe.
void post_to_main(MainTask fn);

}  // namespace kv::gtk
