#pragma once

// Handing results from worker threads to the UI thread.
//
// Signals belong to the UI thread: a read or write from any other thread ends
// the program with a message. A worker has three sanctioned ways back:
//
// 1. Return the result from a blocking job and co_await it (ui::blocking in
//    ui/task.hpp): one result, at the job's end.
// 2. Post a closure with a UiThread taken on the UI thread; it runs there,
//    in posting order, and may write signals:
//
//      auto ui = ui::ui_thread();  // in a render, handler, effect or task
//      auto job = [ui, log] {      // log: a signal handle, only carried
//          ... ui.post([log, line] { log.write()->append(line); });
//      };
//
// 3. Stream many values through a ui::Channel (ui/channel.hpp) that a UI task
//    drains: the sender is thread-safe and cheap per value, the task takes
//    them in batches.
//
// Closures posted after the runtime is gone are dropped without running.

#include <memory>
#include <mutex>

#include "ui/services.hpp"

namespace kv::ui {

namespace detail {

// Where closures for the runtime go. The runtime detaches it when it ends;
// handles held by workers may outlive it.
class PostTarget : public std::enable_shared_from_this<PostTarget> {
public:
    explicit PostTarget(Services& services) : services_(&services) {}

    // Thread-safe. fn runs on the UI thread, unless the runtime is gone by
    // then; an exception fn throws is reported and dropped.
    void post(MainThreadFn fn);
    void detach();

private:
    bool attached();
    std::mutex mutex_;
    Services* services_;
};

// The target of the runtime that owns this thread; the program ends with a
// message naming `caller` when there is none.
std::shared_ptr<PostTarget> current_post_target(const char* caller);

}  // namespace detail

// The UI thread of one runtime, as a worker thread can reach it.
class UiThread {
public:
    // Thread-safe: fn runs on the UI thread soon, after what was posted before
    // it. Capture signal handles and values, never references into a
    // component or a task.
    void post(MainThreadFn fn) const { target_->post(std::move(fn)); }

private:
    friend UiThread ui_thread();
    explicit UiThread(std::shared_ptr<detail::PostTarget> target) : target_(std::move(target)) {}
    std::shared_ptr<detail::PostTarget> target_;
};

// The UI thread of the runtime running on this thread. Call it on the UI
// thread (anywhere a runtime is current) and hand the copy to the worker.
UiThread ui_thread();

}  // namespace kv::ui
