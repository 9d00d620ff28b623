// The runtime's services on GTK: posting from any thread, the blocking pool, timers.

#include <gtest/gtest.h>

#include <thread>

#include "page_driver.hpp"
#include "platform/gtk/gtk_services.hpp"

namespace {

using namespace kv::testing;

// Checks three services against the thread that built the window. post from another thread lands
// on this thread in posting order, run_blocking runs its job on another thread, and a timer fires
// no earlier than its delay.
TEST(GtkServices, PostsInOrderOntoTheMainThreadAndRunsJobsElsewhere) {
    auto window =
        kv::gtk::DesktopWindow::create({"services", 320, 240, {}}, std::filesystem::path(KV_BINARY_DIR) / "page");
    ASSERT_TRUE(window) << window.error();
    kv::gtk::GtkServices services(**window);
    const auto main_thread = std::this_thread::get_id();

    std::vector<int> order;
    bool all_on_main = true;
    // The poster is joined before the loop is pumped, so all 100 closures are queued before any
    // runs; is_sorted then proves they come out in the order posted.
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            services.post([&, i] {
                order.push_back(i);
                // The && keeps a single run off the main thread from being hidden by later runs on
                // it.
                all_on_main = all_on_main && std::this_thread::get_id() == main_thread;
            });
    });
    poster.join();
    ASSERT_TRUE(run_until(**window, 5s, [&] { return order.size() == 100; }));
    EXPECT_TRUE(all_on_main);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    // Stays empty until the posted result arrives, so "not run yet" differs from "ran on the main
    // thread".
    std::optional<bool> job_off_main;
    bool result_on_main = false;
    services.run_blocking([&] {
        bool off = std::this_thread::get_id() != main_thread;
        services.post([&, off] {
            job_off_main = off;
            result_on_main = std::this_thread::get_id() == main_thread;
        });
    });
    ASSERT_TRUE(run_until(**window, 5s, [&] { return job_off_main.has_value(); }));
    EXPECT_EQ(job_off_main, true);
    EXPECT_TRUE(result_on_main);

    // A throwing job does not take the pool down.
    services.run_blocking([] { throw std::runtime_error("boom"); });
    bool after = false;
    // Queued after the throwing job: if the throw had stopped the pool, this job would never post
    // and after would stay false.
    services.run_blocking([&] { services.post([&] { after = true; }); });
    EXPECT_TRUE(run_until(**window, 5s, [&] { return after; }));

    auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> fired;
    services.start_timer(60ms, [&] { fired = std::chrono::steady_clock::now() - start; });
    ASSERT_TRUE(run_until(**window, 5s, [&] { return fired.has_value(); }));
    // value_or(0ms) turns a timer that never fired into a failed comparison instead of an
    // exception.
    EXPECT_GE(fired.value_or(0ms), 60ms);
}

}  // namespace
