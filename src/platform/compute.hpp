#pragma once

// One pool of compute threads for the whole process, sized to the cores this
// process may run on. Every parallel piece of work (resizing, encoding) runs
// on it, whichever job it belongs to, so two jobs at once share the cores
// instead of each starting a thread per core.
//
// A thread that waits for its own work runs it too: the items of a batch are
// claimed in index order by the pool's threads and by the waiter alike, so a
// waiter never blocks on an item nobody has started, and work started from
// inside an item (nested use) cannot deadlock.

#include <cstddef>
#include <functional>
#include <memory>

namespace kv::platform {

// The cores of this process's CPU affinity, which taskset or a container may
// limit (at least 1). The pool has one thread fewer: the waiter is the last.
std::size_t compute_concurrency();

// Items 0 … count − 1 of one piece of work. Items are claimed in index order,
// so when item i runs, every item before it has been claimed. The first
// exception an item throws cancels the items not yet claimed; wait() rethrows it.
class ComputeBatch {
public:
    ComputeBatch(std::size_t count, std::function<void(std::size_t)> body);
    // Cancels the items not yet claimed and waits for those running.
    ~ComputeBatch();
    ComputeBatch(const ComputeBatch&) = delete;
    ComputeBatch& operator=(const ComputeBatch&) = delete;

    // Offers the items to the pool's threads.
    void start();
    // Runs the next unclaimed item on this thread; false when none is left.
    bool run_one();
    // Runs every unclaimed item here, then waits for those running elsewhere.
    void wait();
    // Items not yet claimed are dropped; running ones finish.
    void cancel();

    struct State;  // shared with the pool's threads

private:
    std::shared_ptr<State> state_;
};

// Runs body(0) … body(count − 1) on the pool and this thread and returns when
// all have finished. The first exception thrown is rethrown here.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace kv::platform
