#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace kv::ui {

namespace detail {

// A render or an effect run that read a signal; gen tells runs apart so a
// stale entry is ignored.
struct Subscriber {
    std::uint64_t id = 0;
    std::uint64_t gen = 0;
};

// Subscribes the render or effect now running on this thread, if any.
void track_read(std::vector<Subscriber>& subscribers);
// Marks every live subscriber dirty and forgets them: they subscribe again
// when they run.
void notify_write(std::vector<Subscriber>& subscribers);

enum class Access : std::uint8_t { Read, Write };
// Ends the program with a message: a signal was touched away from its thread.
[[noreturn]] void wrong_thread(Access access);

// A signal belongs to the thread that made it (the UI thread: signals are
// made in renders, or by the code that mounts the root). Touching it from any
// other thread is a programming error, caught in every build.
inline void check_thread(std::thread::id owner, Access access) {
    if (std::this_thread::get_id() != owner) [[unlikely]]
        wrong_thread(access);
}

}  // namespace detail

template <class T>
class Signal;

// Sole access to a signal's value; readers are marked dirty when it ends,
// whether or not the value changed.
template <class T>
class SignalWrite {
public:
    SignalWrite(SignalWrite&& other) noexcept : state_(std::move(other.state_)) {}
    SignalWrite& operator=(SignalWrite&&) = delete;
    ~SignalWrite() { end(); }

    T& operator*() const { return state_->value; }
    T* operator->() const { return &state_->value; }

    // Ends the write early (the destructor does it otherwise).
    void end() {
        if (state_) {
            auto state = std::move(state_);
            detail::check_thread(state->owner, detail::Access::Write);
            detail::notify_write(state->subscribers);
        }
    }

private:
    friend class Signal<T>;
    explicit SignalWrite(std::shared_ptr<typename Signal<T>::State> state) : state_(std::move(state)) {}
    std::shared_ptr<typename Signal<T>::State> state_;
};

// A handle to one reactive value. Copies share the value; comparing handles
// compares identity. Every read and write happens on the thread that made the
// signal (the UI thread) or ends the program; worker threads hand their
// results over with ui::UiThread::post or a ui::Channel (ui/ui_thread.hpp).
// Copying, moving and dropping a handle is allowed anywhere.
template <class T>
class Signal {
public:
    Signal() = default;
    explicit Signal(T initial) : state_(std::make_shared<State>(std::move(initial))) {}

    // Reads and, inside a render or an effect, subscribes it.
    const T& read() const {
        detail::check_thread(state_->owner, detail::Access::Read);
        detail::track_read(state_->subscribers);
        return state_->value;
    }
    // Reads without subscribing.
    const T& peek() const {
        detail::check_thread(state_->owner, detail::Access::Read);
        return state_->value;
    }
    T get() const { return read(); }

    SignalWrite<T> write() const {
        detail::check_thread(state_->owner, detail::Access::Write);
        return SignalWrite<T>(state_);
    }
    void set(T value) const {
        detail::check_thread(state_->owner, detail::Access::Write);
        state_->value = std::move(value);
        detail::notify_write(state_->subscribers);
    }
    template <class F>
    void update(F&& change) const {
        auto w = write();
        std::forward<F>(change)(*w);
    }

    explicit operator bool() const { return state_ != nullptr; }
    bool operator==(const Signal& other) const { return state_ == other.state_; }

private:
    friend class SignalWrite<T>;
    struct State {
        explicit State(T v) : value(std::move(v)) {}
        T value;
        std::vector<detail::Subscriber> subscribers;
        std::thread::id owner = std::this_thread::get_id();
    };
    std::shared_ptr<State> state_;
};

}  // namespace kv::ui
