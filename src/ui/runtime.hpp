#pragma once

// Mounts a root component into the page and keeps it up to date.
//
//   kv::ui::Runtime runtime(services);      // on the main thread
//   runtime.mount(kv::ui::component(App));  // first batch goes to apply_edits
//   ... for each message from the page:
//   runtime.handle_page_message(json);
//
// Writes to signals schedule one update cycle through Services::post: the
// dirty components render again (parents first), their trees are diffed
// against the previous ones, one batch of edits goes to the page, then the
// effects run.

#include <memory>
#include <string_view>

#include "ui/edits.hpp"
#include "ui/node.hpp"
#include "ui/services.hpp"

namespace kv::ui {

namespace detail {
class RuntimeImpl;
}

class Runtime {
public:
    // One runtime per thread at a time; it belongs to the thread creating it.
    explicit Runtime(Services& services);
    ~Runtime();  // unmounts everything: drops signals, effects and tasks
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Renders root into ROOT_NODE, sends the first batch and runs the effects.
    void mount(Node root);
    // Removes the whole tree from the page.
    void unmount();

    // Runs the handlers for one page event (bubbling from the target).
    void dispatch(const PageEvent& event);
    // Parses one event message (see edits.hpp) and dispatches it; a malformed
    // message is ignored and its error returned.
    std::expected<void, std::string> handle_page_message(std::string_view json);

    // Runs the pending update cycle now (normally posted by the first write).
    void flush();

    // The page failed to apply an edit: sends it the whole tree again (a
    // Reset, then every node under its own id) with the next cycle.
    void resync();

    Services& services();

private:
    std::unique_ptr<detail::RuntimeImpl> impl_;
};

}  // namespace kv::ui
