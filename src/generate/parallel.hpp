#pragma once

#include <cstddef>
#include <functional>

namespace kv::generate {

// Number of worker threads image work may use (at least 1).
std::size_t worker_count();

// Runs fn(0) … fn(n − 1) on up to worker_count() threads, the caller's
// included, and returns when all have finished. The first exception thrown by
// any call is rethrown here after every thread has stopped.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn);

}  // namespace kv::generate
