/*
 * Worker threads take jobs in submission order from one mutex-guarded queue; submit wakes one
 * worker, and the destructor sets stopping_, wakes all and joins them.
 */
#include "platform/gtk/internal/thread_pool.hpp"

namespace kv::gtk {

ThreadPool::ThreadPool(unsigned threads) {
    // Zero becomes one so that submitted jobs still run.
    if (threads == 0) threads = 1;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::move_only_function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPool::work() {
    for (;;) {
        std::move_only_function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Returns only when stopping and the queue is empty, so jobs queued at destruction
            // still run first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {  // NOLINT(bugprone-empty-catch): jobs report their own errors; the pool only outlives a throw
        }
    }
}

}  // namespace kv::gtk
