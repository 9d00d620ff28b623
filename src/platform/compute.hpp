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
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>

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
    // The same, ahead of every other offer: threads busy with another batch
    // take these items between two of their own. For short items that others
    // wait on.
    void start_urgent();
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

// Zeroed memory for large pixel buffers. From 1 MiB up it comes straight from
// the kernel in whole 2 MiB pages with transparent huge pages asked for: a
// fresh 4 KiB page costs a fault each, a huge page one fault per 2 MiB, and
// kernel pages are zero already, so nothing is cleared twice. Smaller blocks
// come from the heap, cleared. Never null: throws std::bad_alloc.
void* allocate_zeroed(std::size_t bytes);
void free_zeroed(void* block, std::size_t bytes) noexcept;

// Blocks for what a thread keeps while it lives (a compressor's tables, its
// row buffers), carved from huge pages that all threads share: eight threads'
// few hundred KiB each then cost a few faults instead of hundreds. A freed
// block goes to the next request of about its size (within an eighth); nothing
// is returned to the system. Not zeroed. Never null: throws std::bad_alloc.
void* allocate_scratch(std::size_t bytes);
void free_scratch(void* block) noexcept;

// An allocator over scratch blocks, for a thread's own buffers; elements are
// not cleared beyond what the container's operations do.
template <typename T>
struct ScratchAllocator {
    using value_type = T;
    ScratchAllocator() = default;
    template <typename U>
    ScratchAllocator(const ScratchAllocator<U>& /*other*/) noexcept {
    }  // NOLINT(google-explicit-constructor): allocators convert
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocate_scratch(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t /*n*/) noexcept { free_scratch(p); }
    friend bool operator==(const ScratchAllocator&, const ScratchAllocator&) = default;
};

// An allocator over those blocks whose elements start as zero bytes without a
// clearing pass (trivial types only).
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>& /*other*/) noexcept {
    }  // NOLINT(google-explicit-constructor): allocators convert
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_zeroed(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { free_zeroed(p, n * sizeof(T)); }
    // Value-initialisation would clear the block again: the bytes are zero already.
    template <typename U>
    void construct(U* /*p*/) noexcept {}
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) = default;
};

// Brings in the pages of a fresh block from allocate_zeroed, a huge page an
// item, on the pool's threads (ahead of other work) and this one; returns when
// all are in. A page's first touch can cost far more than writing it, and one
// writer alone would pay every such fault in turn.
void fault_in(void* block, std::size_t bytes);

// Runs body(0) … body(count − 1) on the pool and this thread and returns when
// all have finished. The first exception thrown is rethrown here.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace kv::platform
