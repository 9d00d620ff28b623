/*
 * Spreads a number of independent calls over the cores this process may use. worker_count measures
 * the cores once. parallel_for starts that many threads, the caller included, and they all take
 * indices from one shared atomic counter, so faster threads simply take more. The first exception
 * is kept and the counter is pushed past the end. It is rethrown only after every thread has been
 * joined.
 */
#include "generate/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kv::generate {

std::size_t worker_count() {
    // The cores this process may run on, which taskset or a container may limit.
    static const std::size_t count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            const int n = CPU_COUNT(&set);
            if (n > 0) return static_cast<std::size_t>(n);
        }
        // This is reached when the affinity mask cannot be read or counts no cores;
        // hardware_concurrency may report 0, hence the max with 1.
        return static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return count;
}

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (n == 0) return;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto run = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= n) return;
            try {
                fn(i);
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
                // Storing n makes every later fetch_add land past the end, so the other threads
                // stop after their current call.
                next.store(n);
            }
        }
    };
    const std::size_t helpers = std::min(worker_count(), n) - 1;
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    try {
        for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(run);
    } catch (...) {
        // Fewer helpers than wanted; the caller still finishes the work.
    }
    run();
    // Clearing destroys the jthreads, which joins them, so failure is read only after every writer
    // has stopped.
    threads.clear();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kv::generate
