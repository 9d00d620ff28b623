#pragma once

// UI tasks: C++20 coroutines run on the main thread and owned by the
// component that spawned them. A task awaits blocking jobs, timers, dialogs,
// script evaluations and other tasks:
//
//   ui::Task<> choose_parent_folder(ui::Signal<std::optional<fs::path>> folder) {
//       const ui::FileDialog dialog{.title = "..."};
//       auto picked = co_await ui::open_folder_dialog(dialog);
//       if (picked) folder.set(*picked);
//   }
//   ...on_click([=] { ui::spawn(choose_parent_folder(parent_folder)); })
//
// Write tasks as free functions taking their inputs by value: with g++ 12 a
// coroutine lambda's captures dangle once the lambda object is gone.
//
// g++ 12 also destroys twice any temporary built with braces or any lambda
// written inside a co_await expression. Name them first; the functions below
// only take named values (lvalues) for that reason:
//
//   const ui::FileDialog dialog{.title = "Choose App Logo", .filters = {...}};
//   auto picked = co_await ui::open_file_dialog(dialog);
//   auto job = [src, dst] { return copy_logo(src, dst); };
//   auto copied = co_await ui::blocking(job);
//
// When the owner unmounts, the task's frame is destroyed at its current wait
// (its locals are destroyed, nothing after the co_await runs); a blocking job
// already running finishes on its thread and its result is dropped.

#include <chrono>
#include <concepts>
#include <coroutine>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/services.hpp"

namespace kv::ui {

template <class T = void>
class Task;

namespace detail {

struct TaskContext;

// Ends the program with a message: a programming error.
[[noreturn]] void fail(const char* message);

Services& task_services(const TaskContext& ctx);
// Resumes h on behalf of the task ctx belongs to, then lets the runtime
// finish the root task and render what it changed.
void resume_task(const std::shared_ptr<TaskContext>& ctx, std::coroutine_handle<> h);
void root_task_finished(TaskContext& ctx, std::exception_ptr error) noexcept;
std::string describe_exception(std::exception_ptr error);

struct PromiseBase {
    std::shared_ptr<TaskContext> ctx;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
        auto& p = h.promise();
        if (p.continuation) return p.continuation;
        root_task_finished(*p.ctx, p.error);
        return std::noop_coroutine();
    }
    void await_resume() noexcept {}
};

template <class T>
struct ValuePromise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    FinalAwaiter final_suspend() noexcept { return {}; }
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

struct VoidPromise : PromiseBase {
    Task<void> get_return_object();
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = std::conditional_t<std::is_void_v<T>, detail::VoidPromise, detail::ValuePromise<T>>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    ~Task() { reset(); }

    // Awaiting a task from another task runs it to its end in the same owner.
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        h_.promise().ctx = parent.promise().ctx;
        h_.promise().continuation = parent;
        return h_;
    }
    T await_resume() {
        auto& p = h_.promise();
        if (p.error) std::rethrow_exception(p.error);
        if constexpr (!std::is_void_v<T>) {
            if (!p.value) detail::fail("a task ended without returning its value");
            return std::move(*p.value);
        }
    }

    Handle handle() const { return h_; }
    explicit operator bool() const { return static_cast<bool>(h_); }

private:
    void reset() {
        if (h_) std::exchange(h_, {}).destroy();
    }
    Handle h_;
};

template <class T>
Task<T> detail::ValuePromise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<ValuePromise<T>>::from_promise(*this));
}
inline Task<void> detail::VoidPromise::get_return_object() {
    return Task<void>(std::coroutine_handle<VoidPromise>::from_promise(*this));
}

// Starts a task owned by the component now rendering, running an effect or
// handling an event (or the owner of the task now running). It runs at once
// up to its first wait.
void spawn(Task<> task);

namespace detail {

// Awaits one platform call that answers through a callback on the main
// thread. The callback holds only a weak reference: once the task's frame is
// gone, a late answer is dropped.
template <class R>
class PlatformAwait {
public:
    using Start = std::move_only_function<void(Services&, std::move_only_function<void(R)>)>;
    explicit PlatformAwait(Start start) : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        shared_ = std::make_shared<Shared>();
        shared_->h = h;
        shared_->ctx = h.promise().ctx;
        std::weak_ptr<Shared> weak = shared_;
        start_(task_services(*shared_->ctx), [weak](R r) {
            if (auto s = weak.lock()) {
                s->result.emplace(std::move(r));
                resume_task(s->ctx, s->h);
            }
        });
    }
    R await_resume() {
        auto& result = shared_->result;
        if (!result) fail("a platform call resumed its task without an answer");
        return std::move(*result);
    }

private:
    struct Shared {
        std::coroutine_handle<> h;
        std::shared_ptr<TaskContext> ctx;
        std::optional<R> result;
    };
    Start start_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace detail

namespace detail {

template <class R>
struct BlockingResult {
    using type = std::expected<R, std::string>;
    using error_type = std::string;
};
template <class T, class E>
struct BlockingResult<std::expected<T, E>> {
    using type = std::expected<T, E>;
    using error_type = E;
};

// The error a job's exception becomes: error_from_exception(type_identity<E>,
// text) when E's namespace offers one, else E built from the text.
template <class E>
E error_from_exception_text(std::string text) {
    if constexpr (requires { error_from_exception(std::type_identity<E>{}, std::move(text)); }) {
        return error_from_exception(std::type_identity<E>{}, std::move(text));
    } else {
        static_assert(std::constructible_from<E, std::string>,
                      "a blocking job's error type needs a constructor from the exception text, or an "
                      "error_from_exception(std::type_identity<E>, std::string) beside it");
        return E(std::move(text));
    }
}

}  // namespace detail

// What co_await blocking(job) gives for a job returning R: R's own
// std::expected<T, E> when it is one (one level, never expected<expected>),
// else std::expected<R, std::string>.
template <class R>
using BlockingResultOf = typename detail::BlockingResult<R>::type;

// Runs job (moved from) on the blocking pool; the result comes back on the
// main thread. A job that throws gives the exception's text as the error: the
// text itself for std::string errors; for an error type E, what
//   E error_from_exception(std::type_identity<E>, std::string text)
// found beside E (by argument-dependent lookup) makes of it, or else E(text).
// An error struct with a kind gives the exception its own kind there, so
// callers can still tell it apart:
//
//   auto job = [request] { return http::send(request); };  // std::expected<Reply, http::Error>
//   std::expected<Reply, http::Error> reply = co_await ui::blocking(job);
template <class F>
auto blocking(F& job) {
    using R = std::invoke_result_t<F&>;
    using Out = BlockingResultOf<R>;
    using E = typename detail::BlockingResult<R>::error_type;
    return detail::PlatformAwait<Out>([job = std::move(job)](Services& services,
                                                             std::move_only_function<void(Out)> done) mutable {
        services.run_blocking([job = std::move(job), done = std::move(done), &services]() mutable {
            std::optional<Out> out;
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                    out.emplace();
                } else {
                    out.emplace(job());
                }
            } catch (...) {
                out.emplace(std::unexpect,
                            detail::error_from_exception_text<E>(detail::describe_exception(std::current_exception())));
            }
            services.post([done = std::move(done), out = std::move(*out)]() mutable { done(std::move(out)); });
        });
    });
}

struct Elapsed {};

detail::PlatformAwait<Elapsed> sleep_for(std::chrono::milliseconds delay);
detail::PlatformAwait<std::optional<std::filesystem::path>> open_file_dialog(const FileDialog& dialog);
detail::PlatformAwait<std::vector<std::filesystem::path>> open_files_dialog(const FileDialog& dialog);
detail::PlatformAwait<std::optional<std::filesystem::path>> open_folder_dialog(const FileDialog& dialog);
detail::PlatformAwait<std::optional<std::filesystem::path>> save_file_dialog(const FileDialog& dialog);
// A dialog written in place is a braced temporary (see the top of this file).
void open_file_dialog(FileDialog&&) = delete;
void open_files_dialog(FileDialog&&) = delete;
void open_folder_dialog(FileDialog&&) = delete;
void save_file_dialog(FileDialog&&) = delete;
// The result as JSON text, or the page's error.
detail::PlatformAwait<std::expected<std::string, std::string>> evaluate_script(std::string script);

}  // namespace kv::ui
