#pragma once

// Hooks: called in the same order on every render of a component, never
// conditionally. The first render creates each hook's state; later renders
// find it again by position (a changed order ends the program with a message).

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "ui/signal.hpp"

namespace kv::ui {

namespace detail {

struct HookSlot {
    virtual ~HookSlot() = default;
};

template <class T>
struct ValueSlot final : HookSlot {
    explicit ValueSlot(T v) : value(std::move(v)) {}
    T value;
};

// The slot at the current hook position of the component now rendering;
// make() is called on its first render only.
HookSlot& next_hook(const std::type_info& type, const std::function<std::unique_ptr<HookSlot>()>& make);

void register_effect(std::function<void()> run);
void put_context(std::type_index type, std::shared_ptr<void> value);
// Nearest provider at or above the component now rendering, or null.
std::shared_ptr<void> find_context(std::type_index type);
[[noreturn]] void missing_context(const std::type_info& type);

}  // namespace detail

// State kept for the component's lifetime; make() runs on the first render.
template <class F>
auto& use_hook(F&& make) {
    using T = std::invoke_result_t<F&>;
    auto& slot = detail::next_hook(typeid(detail::ValueSlot<T>), [&]() -> std::unique_ptr<detail::HookSlot> {
        return std::make_unique<detail::ValueSlot<T>>(make());
    });
    return static_cast<detail::ValueSlot<T>&>(slot).value;
}

// A signal owned by the component; init is a value or a function giving it,
// used on the first render only.
template <class F>
auto use_signal(F&& init) {
    if constexpr (std::invocable<F&>) {
        using T = std::invoke_result_t<F&>;
        return use_hook([&] { return Signal<T>(init()); });
    } else {
        using T = std::decay_t<F>;
        return use_hook([&] { return Signal<T>(T(std::forward<F>(init))); });
    }
}

// Runs after the render is committed: once after the first render, then
// after every commit that follows a change of a signal the last run read.
// Changes within one cycle give one run. The function given at the latest
// render is the one run.
inline void use_effect(std::function<void()> run) { detail::register_effect(std::move(run)); }

// Offers value to this component and everything below it. Call it at the
// same place on every render; the value of the latest call holds.
template <class T>
void provide_context(T value) {
    detail::put_context(std::type_index(typeid(T)), std::make_shared<T>(std::move(value)));
}

template <class T>
std::optional<T> try_use_context() {
    auto p = detail::find_context(std::type_index(typeid(T)));
    if (!p) return std::nullopt;
    return *static_cast<T*>(p.get());
}

// The nearest provided value of type T; a missing provider is a programming
// error and ends the program with a message.
template <class T>
T use_context() {
    auto p = detail::find_context(std::type_index(typeid(T)));
    if (!p) detail::missing_context(typeid(T));
    return *static_cast<T*>(p.get());
}

}  // namespace kv::ui
