#include "platform/compute.hpp"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace kv::platform {

struct ComputeBatch::State {
    State(std::size_t n, std::function<void(std::size_t)> f) : count(n), body(std::move(f)) {}

    // Claims and runs one item; false when none is left.
    bool run_one() {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) return false;
        try {
            body(i);
        } catch (...) {
            {
                const std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
            }
            cancel();
        }
        finish(1);
        return true;
    }

    void cancel() {
        const std::size_t claimed = next.exchange(count, std::memory_order_relaxed);
        if (claimed < count) finish(count - claimed);
    }

    void finish(std::size_t items) {
        if (finished.fetch_add(items, std::memory_order_acq_rel) + items == count) finished.notify_all();
    }

    void wait_all() const {
        for (std::size_t done = finished.load(std::memory_order_acquire); done != count;
             done = finished.load(std::memory_order_acquire)) {
            finished.wait(done, std::memory_order_acquire);
        }
    }

    const std::size_t count;
    const std::function<void(std::size_t)> body;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};  // items run or dropped
    std::mutex failure_mutex;
    std::exception_ptr failure;
};

namespace {

// The pool's threads take offers in the order they were made; an offer is one
// thread's help with a batch until its items are all claimed. Urgent offers
// come first, and a thread busy with another batch takes them between two of
// its items.
class ComputePool {
public:
    explicit ComputePool(std::size_t threads) : size_(threads) {
        if (threads > 0) spawn(0);
    }

    void offer(const std::shared_ptr<ComputeBatch::State>& batch, bool urgent) {
        const std::size_t helpers = std::min(size_.load(std::memory_order_relaxed), batch->count);
        if (helpers == 0) return;
        {
            const std::lock_guard lock(mutex_);
            auto& queue = urgent ? urgent_ : offers_;
            for (std::size_t h = 0; h < helpers; ++h) queue.push_back(batch);
            if (urgent) urgent_waiting_.store(urgent_.size(), std::memory_order_relaxed);
        }
        if (helpers == 1) {
            wake_.notify_one();
        } else {
            wake_.notify_all();
        }
    }

private:
    // Threads start one another, two each, so the first caller pays for one
    // start instead of one per core.
    void spawn(std::size_t k) {
        try {
            std::thread([this, k] {
                for (std::size_t child = 2 * k + 1; child <= 2 * k + 2 && child < size_.load(); ++child) spawn(child);
                work();
            }).detach();
        } catch (const std::system_error&) {
            // Fewer threads than cores: every batch is still finished by its waiter.
            shrink_to(k);
        }
    }

    void shrink_to(std::size_t k) {
        std::size_t now = size_.load();
        while (k < now && !size_.compare_exchange_weak(now, k)) {}
    }

    // The next offer, urgent ones first; null when none is waiting.
    std::shared_ptr<ComputeBatch::State> take_locked() {
        auto& queue = !urgent_.empty() ? urgent_ : offers_;
        if (queue.empty()) return nullptr;
        auto batch = std::move(queue.front());
        queue.pop_front();
        urgent_waiting_.store(urgent_.size(), std::memory_order_relaxed);
        return batch;
    }

    void run_urgent() {
        for (;;) {
            std::shared_ptr<ComputeBatch::State> batch;
            {
                const std::lock_guard lock(mutex_);
                if (urgent_.empty()) return;
                batch = take_locked();
            }
            while (batch->run_one()) {}
        }
    }

    [[noreturn]] void work() {
        for (;;) {
            std::shared_ptr<ComputeBatch::State> batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !urgent_.empty() || !offers_.empty(); });
                batch = take_locked();
            }
            while (batch->run_one()) {
                if (urgent_waiting_.load(std::memory_order_relaxed) != 0) run_urgent();
            }
        }
    }

    std::atomic<std::size_t> size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<ComputeBatch::State>> offers_;
    std::deque<std::shared_ptr<ComputeBatch::State>> urgent_;
    std::atomic<std::size_t> urgent_waiting_{0};
};

ComputePool& pool() {
    // Never destroyed: its threads live as long as the process, and a job
    // still running at exit must not find them gone.
    static ComputePool* const shared = new ComputePool(compute_concurrency() - 1);
    return *shared;
}

}  // namespace

std::size_t compute_concurrency() {
    static const std::size_t count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            const int n = CPU_COUNT(&set);
            if (n > 0) return static_cast<std::size_t>(n);
        }
        return static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return count;
}

ComputeBatch::ComputeBatch(std::size_t count, std::function<void(std::size_t)> body)
    : state_(std::make_shared<State>(count, std::move(body))) {}

ComputeBatch::~ComputeBatch() {
    state_->cancel();
    state_->wait_all();
}

void ComputeBatch::start() { pool().offer(state_, false); }

void ComputeBatch::start_urgent() { pool().offer(state_, true); }

bool ComputeBatch::run_one() { return state_->run_one(); }

void ComputeBatch::wait() {
    while (state_->run_one()) {}
    state_->wait_all();
    const std::lock_guard lock(state_->failure_mutex);
    if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

void ComputeBatch::cancel() { state_->cancel(); }

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t SMALL_PAGE = 4096;
constexpr std::size_t MAPPED_FROM = std::size_t{1} << 20;

std::size_t mapped_size(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

}  // namespace

void* allocate_zeroed(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes < MAPPED_FROM) {
        void* block = std::calloc(1, bytes);
        if (!block) throw std::bad_alloc();
        return block;
    }
    if (bytes > SIZE_MAX - 2 * HUGE_PAGE) throw std::bad_alloc();
    // Over-map by one huge page and trim, so the block starts on a huge-page
    // boundary and every 2 MiB of it can be one page.
    const std::size_t size = mapped_size(bytes);
    void* mapped = mmap(nullptr, size + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<std::uint8_t*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    const std::size_t lead = (HUGE_PAGE - address % HUGE_PAGE) % HUGE_PAGE;
    if (lead > 0) munmap(base, lead);
    munmap(base + lead + size, HUGE_PAGE - lead);
    // Only a hint: without huge pages the block is ordinary memory.
    madvise(base + lead, size, MADV_HUGEPAGE);
    return base + lead;
}

void free_zeroed(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes == 0) bytes = 1;
    if (bytes < MAPPED_FROM) {
        std::free(block);
        return;
    }
    munmap(block, mapped_size(bytes));
}

void fault_in(void* block, std::size_t bytes) {
    const std::size_t count = (bytes + HUGE_PAGE - 1) / HUGE_PAGE;
    if (count == 0) return;
    ComputeBatch batch(count, [block, bytes](std::size_t i) {
        auto* page = static_cast<volatile std::uint8_t*>(block) + i * HUGE_PAGE;
        const std::size_t size = std::min(HUGE_PAGE, bytes - i * HUGE_PAGE);
        for (std::size_t at = 0; at < size; at += SMALL_PAGE) page[at] = 0;
    });
    batch.start_urgent();
    batch.wait();
}

namespace {

// Each block starts with its size class, so that it can be freed by address
// alone; a spare block keeps the next spare of its class there too.
constexpr std::size_t SCRATCH_HEADER = 64;
struct ScratchHeader {
    std::size_t size_class;
    ScratchHeader* next_spare;
};
static_assert(sizeof(ScratchHeader) <= SCRATCH_HEADER);

class ScratchArena {
public:
    void* allocate(std::size_t bytes) {
        if (bytes > SIZE_MAX / 2 - SCRATCH_HEADER) throw std::bad_alloc();
        const SizeClass c = size_class(bytes + SCRATCH_HEADER);
        void* block = nullptr;
        if (c.index >= CLASSES) {
            block = std::aligned_alloc(SCRATCH_HEADER, c.size);
            if (!block) throw std::bad_alloc();
        } else {
            const std::lock_guard lock(mutex_);
            if (ScratchHeader* spare = spare_[c.index]) {
                spare_[c.index] = spare->next_spare;
                block = spare;
            } else {
                if (left_ < c.size) {
                    next_ = static_cast<std::uint8_t*>(allocate_zeroed(HUGE_PAGE));
                    left_ = HUGE_PAGE;
                }
                block = next_;
                next_ += c.size;
                left_ -= c.size;
            }
        }
        auto* header = ::new (block) ScratchHeader{c.index, nullptr};
        return reinterpret_cast<std::uint8_t*>(header) + SCRATCH_HEADER;
    }

    void free(void* address) noexcept {
        auto* header = reinterpret_cast<ScratchHeader*>(static_cast<std::uint8_t*>(address) - SCRATCH_HEADER);
        if (header->size_class >= CLASSES) {
            std::free(header);
            return;
        }
        const std::lock_guard lock(mutex_);
        header->next_spare = spare_[header->size_class];
        spare_[header->size_class] = header;
    }

private:
    // Sizes in eighths of a power of two, so that a freed block serves the
    // next request of about its size and the spare blocks stay few. From
    // 512 KiB up, blocks come from the heap: a few would waste a huge page each.
    static constexpr std::size_t STEPS = 8;
    static constexpr std::size_t CLASSES = STEPS * 11;
    struct SizeClass {
        std::size_t index;
        std::size_t size;
    };
    static SizeClass size_class(std::size_t bytes) {
        std::size_t step = SCRATCH_HEADER, octave = 0;
        while (step * STEPS < bytes) {
            step *= 2;
            ++octave;
        }
        const std::size_t steps = (bytes + step - 1) / step;
        return {octave * STEPS + steps - 1, steps * step};
    }

    std::mutex mutex_;
    std::uint8_t* next_ = nullptr;
    std::size_t left_ = 0;
    std::array<ScratchHeader*, CLASSES> spare_{};
};

ScratchArena& scratch_arena() {
    // Never destroyed: threads free their blocks as they end, after static destructors may have run.
    static ScratchArena* const arena = new ScratchArena();
    return *arena;
}

}  // namespace

void* allocate_scratch(std::size_t bytes) { return scratch_arena().allocate(bytes); }

void free_scratch(void* block) noexcept {
    if (block) scratch_arena().free(block);
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    if (count == 1) {
        body(0);
        return;
    }
    ComputeBatch batch(count, [&body](std::size_t i) { body(i); });
    batch.start();
    batch.wait();
}

}  // namespace kv::platform
