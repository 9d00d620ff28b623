#include "platform/compute.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using kv::platform::allocate_zeroed;
using kv::platform::compute_concurrency;
using kv::platform::ComputeBatch;
using kv::platform::free_zeroed;
using kv::platform::parallel_for;
using kv::platform::ZeroedAllocator;

// Thread ids that ran any item.
class ThreadsSeen {
public:
    void note() {
        const std::lock_guard lock(mutex_);
        ids_.insert(std::this_thread::get_id());
    }
    std::size_t count() {
        const std::lock_guard lock(mutex_);
        return ids_.size();
    }

private:
    std::mutex mutex_;
    std::set<std::thread::id> ids_;
};

TEST(Compute, SizedToTheCpuAffinity) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(compute_concurrency(), static_cast<std::size_t>(CPU_COUNT(&set)));
}

TEST(Compute, RunsEveryItemOnce) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
        std::vector<std::atomic<int>> runs(n);
        parallel_for(n, [&](std::size_t i) { runs[i].fetch_add(1); });
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << n << " " << i;
    }
}

TEST(Compute, JobsAtOnceShareOnePoolOfThreads) {
    // Two jobs, each resizing many times with work nested inside work: every
    // item ever runs on one of the pool's threads or on a job's own thread,
    // however many calls are made. Each call starting threads of its own
    // would show hundreds.
    ThreadsSeen seen;
    std::atomic<std::size_t> leaves{0};
    const auto job = [&] {
        for (int call = 0; call < 40; ++call) {
            parallel_for(8, [&](std::size_t) {
                seen.note();
                parallel_for(16, [&](std::size_t) {
                    seen.note();
                    leaves.fetch_add(1);
                });
            });
        }
    };
    std::thread first(job), second(job);
    first.join();
    second.join();
    EXPECT_EQ(leaves.load(), 2u * 40 * 8 * 16);
    EXPECT_LE(seen.count(), compute_concurrency() - 1 + 2);
}

TEST(Compute, NestedWorkDeeperThanThePoolFinishes) {
    // Every pool thread may end up waiting inside an item: the waiters run the
    // inner items themselves, so nothing waits for a thread that is not coming.
    std::atomic<std::size_t> leaves{0};
    const std::size_t wide = compute_concurrency() * 3;
    parallel_for(wide, [&](std::size_t) {
        parallel_for(wide, [&](std::size_t) { parallel_for(3, [&](std::size_t) { leaves.fetch_add(1); }); });
    });
    EXPECT_EQ(leaves.load(), wide * wide * 3);
}

TEST(Compute, FirstExceptionStopsTheRestAndIsRethrown) {
    // On the waiter alone the order is fixed: nothing after the failing item runs.
    std::atomic<std::size_t> ran{0};
    ComputeBatch alone(1000, [&](std::size_t i) {
        ran.fetch_add(1);
        if (i == 10) throw std::runtime_error("item 10");
    });
    EXPECT_THROW(alone.wait(), std::runtime_error);
    EXPECT_EQ(ran.load(), 11u);

    // On the pool: rethrown here once no item is running any more.
    std::atomic<int> running{0};
    EXPECT_THROW(parallel_for(1000,
                              [&](std::size_t i) {
                                  running.fetch_add(1);
                                  std::this_thread::yield();
                                  running.fetch_sub(1);
                                  if (i == 10) throw std::runtime_error("item 10");
                              }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 0);
    // The pool is still whole afterwards.
    std::atomic<std::size_t> after{0};
    parallel_for(64, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 64u);
}

TEST(Compute, BatchRunByTheWaiterAloneAndCancelled) {
    std::vector<int> order;
    {
        // Never started: only this thread runs items, in index order.
        ComputeBatch batch(5, [&](std::size_t i) { order.push_back(static_cast<int>(i)); });
        EXPECT_TRUE(batch.run_one());
        EXPECT_TRUE(batch.run_one());
        batch.cancel();
        EXPECT_FALSE(batch.run_one());
        batch.wait();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1}));

    // Dropped unstarted at the end of its scope: the destructor returns
    // without running the rest.
    std::atomic<int> ran{0};
    {
        ComputeBatch batch(1000, [&](std::size_t) { ran.fetch_add(1); });
        batch.run_one();
    }
    EXPECT_EQ(ran.load(), 1);
}

TEST(Compute, UrgentItemsRunBetweenTheItemsOfALongBatch) {
    if (compute_concurrency() < 2) GTEST_SKIP() << "no pool threads on one core";
    // Every pool thread is inside a long batch; the urgent items are never
    // waited for here, so only pool threads taking them between two of their
    // own items can run them, long before the long batch is through.
    std::atomic<int> long_left{4000};
    ComputeBatch slow(4000, [&](std::size_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        long_left.fetch_sub(1);
    });
    slow.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::atomic<int> urgent_done{0};
    ComputeBatch urgent(16, [&](std::size_t) { urgent_done.fetch_add(1); });
    urgent.start_urgent();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (urgent_done.load() < 16 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(urgent_done.load(), 16);
    EXPECT_GT(long_left.load(), 1000);
    slow.cancel();
}

TEST(Compute, FaultingInAFreshBlockLeavesItZero) {
    // Sizes that end inside a small page and inside a huge page: nothing
    // beyond the block is touched (AddressSanitizer), nothing in it changes.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{(1u << 20) + 1}, std::size_t{(9u << 20) + 123}}) {
        auto* block = static_cast<unsigned char*>(allocate_zeroed(bytes));
        kv::platform::fault_in(block, bytes);
        for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(block[i], 0) << bytes << " " << i;
        free_zeroed(block, bytes);
    }
}

TEST(ScratchMemory, BlocksAreDistinctAlignedAndReused) {
    using kv::platform::allocate_scratch;
    using kv::platform::free_scratch;
    // From many threads at once: no two live blocks share a byte.
    const std::vector<std::size_t> sizes{1, 64, 100, 4096, 65536, 262144 + 16, 3u << 20};
    std::vector<std::thread> threads;
    threads.reserve(4);
    std::atomic<int> overlaps{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::pair<unsigned char*, std::size_t>> live;
            for (int round = 0; round < 20; ++round) {
                for (const std::size_t n : sizes) {
                    auto* p = static_cast<unsigned char*>(allocate_scratch(n));
                    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
                    std::memset(p, t + 1, n);
                    live.emplace_back(p, n);
                }
                for (const auto& [p, n] : live) {
                    if (p[0] != t + 1 || p[n - 1] != t + 1) overlaps.fetch_add(1);
                }
                for (const auto& [p, n] : live) free_scratch(p);
                live.clear();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    // A freed block serves the next request of its size.
    void* first = allocate_scratch(5000);
    free_scratch(first);
    void* again = allocate_scratch(5000);
    EXPECT_EQ(again, first);
    free_scratch(again);
    free_scratch(nullptr);
}

TEST(ZeroedMemory, BlocksStartZeroAndGrowingKeepsTheContent) {
    // Below and above the size that comes from the kernel, and a block reused by the heap.
    for (std::size_t bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{(1u << 20) - 1}, std::size_t{1u << 20},
                              std::size_t{(5u << 20) + 3}}) {
        for (int round = 0; round < 2; ++round) {
            auto* block = static_cast<unsigned char*>(allocate_zeroed(bytes));
            for (std::size_t i = 0; i < bytes; i += 997) ASSERT_EQ(block[i], 0) << bytes;
            ASSERT_EQ(block[bytes - 1], 0) << bytes;
            std::memset(block, 0xAB, bytes);  // dirty it, so a reused block would show
            free_zeroed(block, bytes);
        }
    }
    std::vector<unsigned char, ZeroedAllocator<unsigned char>> v(3u << 20);
    v[0] = 7;
    v[v.size() - 1] = 9;
    v.resize(7u << 20);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[(3u << 20) - 1], 9);
    EXPECT_EQ(v[3u << 20], 0);
    EXPECT_EQ(v.back(), 0);
}

}  // namespace
