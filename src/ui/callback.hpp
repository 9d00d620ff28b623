#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace kv::ui {

// An event handler passed as a prop (on_open, on_back, on_close). Cheap to
// copy; two callbacks are equal only when they are copies of one another.
// It runs in its caller's context: a task it spawns belongs to the caller's
// component. Keep it in a hook (use_hook) when the child should not render
// again each time the parent does.
template <class... Args>
class Callback {
public:
    Callback() = default;
    template <class F>
    requires std::invocable<F&, Args...> &&(!std::same_as<std::remove_cvref_t<F>, Callback>)Callback(F&& f)
        : fn_(std::make_shared<std::function<void(Args...)>>(std::forward<F>(f))) {}

    void operator()(Args... args) const {
        if (fn_) (*fn_)(std::forward<Args>(args)...);
    }
    explicit operator bool() const { return fn_ != nullptr; }
    bool operator==(const Callback& other) const { return fn_ == other.fn_; }

private:
    std::shared_ptr<std::function<void(Args...)>> fn_;
};

}  // namespace kv::ui
