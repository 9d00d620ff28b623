#include "platform/gtk/main_queue.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace kv::gtk {

namespace {

struct MainQueue {
    std::mutex mutex;
    std::deque<MainTask> tasks;
    bool scheduled = false;
};

MainQueue& main_queue() {
    static auto* q = new MainQueue;  // lives to the end of the process
    return *q;
}

// One idle source drains everything posted before it runs, so posting stays
// cheap and the order is the posting order.
gboolean drain_main_queue(gpointer) {
    auto& q = main_queue();
    std::deque<MainTask> batch;
    {
        std::lock_guard lock(q.mutex);
        batch.swap(q.tasks);
        q.scheduled = false;
    }
    for (auto& task : batch) task();
    return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(MainTask fn) {
    auto& q = main_queue();
    bool schedule = false;
    {
        std::lock_guard lock(q.mutex);
        q.tasks.push_back(std::move(fn));
        schedule = !q.scheduled;
        q.scheduled = true;
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain_main_queue, nullptr, nullptr);
}

}  // namespace kv::gtk
