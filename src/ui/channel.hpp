#pragma once

// A stream of values from worker threads to one UI task.
//
//   auto [tx, rx] = ui::channel<std::string>();  // on the UI thread
//   hand copies of tx to the worker threads: tx.send(line) from any thread
//
//   ui::Task<> show_lines(ui::Receiver<std::string> rx, LogSignal log) {
//       for (;;) {
//           auto lines = co_await rx.receive();  // at least one, or none: closed
//           if (lines.empty()) co_return;
//           {
//               auto w = log.write();
//               for (auto& l : lines) w->append(std::move(l));
//           }  // the write ends before the next wait
//           co_await ui::sleep_for(std::chrono::milliseconds(50));  // one render per 50 ms
//       }
//   }
//
// The channel closes when the last copy of its sender is destroyed; what was
// sent before is still received, in sending order (per sending thread, and
// overall in the order the sends took the channel's lock). When the end of the
// work must come after its last value (a build's exit code after its output),
// send the end through the same channel.
//
// Once every copy of the receiver is gone, sends are dropped and send()
// answers false. A task waiting in receive() that is stopped (its owner
// unmounted) is not resumed; the values stay in the channel.

#include <coroutine>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ui/task.hpp"
#include "ui/ui_thread.hpp"

namespace kv::ui {

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> channel();

namespace detail {

struct ChannelWaiter {
    std::coroutine_handle<> h;
    std::shared_ptr<TaskContext> ctx;
};

template <class T>
struct ChannelState {
    explicit ChannelState(std::shared_ptr<PostTarget> t) : target(std::move(t)) {}

    // Called with the lock held: a task waiting for values is woken once.
    void wake_locked() {
        if (auto w = waiter.lock()) {
            waiter.reset();
            target->post([weak = std::weak_ptr<ChannelWaiter>(w)] {
                if (auto alive = weak.lock()) resume_task(alive->ctx, alive->h);
            });
        }
    }

    std::mutex mutex;
    std::vector<T> items;
    bool open = true;       // some sender is left
    bool receiving = true;  // some receiver is left
    std::weak_ptr<ChannelWaiter> waiter;
    std::shared_ptr<PostTarget> target;
    const std::thread::id owner = std::this_thread::get_id();
};

// Shared by the copies of one end; its destruction closes that end.
template <class T>
struct SenderLink {
    explicit SenderLink(std::shared_ptr<ChannelState<T>> s) : state(std::move(s)) {}
    SenderLink(const SenderLink&) = delete;
    SenderLink& operator=(const SenderLink&) = delete;
    ~SenderLink() {
        std::lock_guard lock(state->mutex);
        state->open = false;
        state->wake_locked();
    }
    std::shared_ptr<ChannelState<T>> state;
};

template <class T>
struct ReceiverLink {
    explicit ReceiverLink(std::shared_ptr<ChannelState<T>> s) : state(std::move(s)) {}
    ReceiverLink(const ReceiverLink&) = delete;
    ReceiverLink& operator=(const ReceiverLink&) = delete;
    ~ReceiverLink() {
        std::lock_guard lock(state->mutex);
        state->receiving = false;
        state->items.clear();
    }
    std::shared_ptr<ChannelState<T>> state;
};

void check_receiver_thread(std::thread::id owner);

}  // namespace detail

// The sending end: copyable, and every member is thread-safe.
template <class T>
class Sender {
public:
    // Queues value for the receiver; false (and dropped) once no receiver is left.
    bool send(T value) const {
        auto& s = *link_->state;
        std::lock_guard lock(s.mutex);
        if (!s.receiving) return false;
        s.items.push_back(std::move(value));
        s.wake_locked();
        return true;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel();
    explicit Sender(std::shared_ptr<detail::SenderLink<T>> link) : link_(std::move(link)) {}
    std::shared_ptr<detail::SenderLink<T>> link_;
};

// The receiving end: copyable, used on the UI thread only.
template <class T>
class Receiver {
public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
        bool await_ready() {
            std::lock_guard lock(state_->mutex);
            return !state_->items.empty() || !state_->open;
        }
        template <class P>
        bool await_suspend(std::coroutine_handle<P> h) {
            std::lock_guard lock(state_->mutex);
            // A value may have come in since await_ready.
            if (!state_->items.empty() || !state_->open) return false;
            if (!state_->waiter.expired()) detail::fail("two tasks wait for values of one channel");
            waiter_ = std::make_shared<detail::ChannelWaiter>(detail::ChannelWaiter{h, h.promise().ctx});
            state_->waiter = waiter_;
            return true;
        }
        std::vector<T> await_resume() {
            std::lock_guard lock(state_->mutex);
            return std::exchange(state_->items, {});
        }

    private:
        std::shared_ptr<detail::ChannelState<T>> state_;
        std::shared_ptr<detail::ChannelWaiter> waiter_;  // with the frame: a late wake finds it gone
    };

    // Waits until something was sent, then takes everything sent so far; an
    // empty list means the channel is closed and drained.
    Awaiter receive() const {
        detail::check_receiver_thread(state().owner);
        return Awaiter(link_->state);
    }

    // Takes everything sent so far without waiting (maybe nothing).
    std::vector<T> drain() const {
        detail::check_receiver_thread(state().owner);
        std::lock_guard lock(state().mutex);
        return std::exchange(state().items, {});
    }

    // True once every sender is gone and everything sent was taken.
    bool finished() const {
        detail::check_receiver_thread(state().owner);
        std::lock_guard lock(state().mutex);
        return !state().open && state().items.empty();
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel();
    explicit Receiver(std::shared_ptr<detail::ReceiverLink<T>> link) : link_(std::move(link)) {}
    detail::ChannelState<T>& state() const { return *link_->state; }
    std::shared_ptr<detail::ReceiverLink<T>> link_;
};

// A new channel of the runtime running on this thread; call it on the UI thread.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>(detail::current_post_target("ui::channel"));
    return {Sender<T>(std::make_shared<detail::SenderLink<T>>(state)),
            Receiver<T>(std::make_shared<detail::ReceiverLink<T>>(state))};
}

}  // namespace kv::ui
