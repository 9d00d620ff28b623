// Signals stay on the UI thread; workers come back through UiThread::post
// and channels.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::ui {
namespace {

using namespace std::chrono_literals;
using ui_test::UiHarness;
using Lines = AppendList<std::string>;

struct TextProps {
    Signal<std::string> text;
    bool operator==(const TextProps&) const = default;
};

// Text reads the signal while rendering, so a later write to it changes what the harness shows in
// the "out" paragraph, as the posted-closure test checks.
Node Text(const TextProps& p) { return el("p").cls("out").add(p.text.read()); }

TEST(ThreadsDeathTest, TouchingASignalFromAWorkerThreadIsFatal) {
    // The threadsafe style runs the death statement in a freshly started child process, which
    // suits a statement that starts its own worker thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(const Signal<std::string>&)> touch;
        const char* message;
    };
    // Each case pairs one way of reading or writing a signal with the start of the fatal message
    // it must print; EXPECT_DEATH matches that text against the child's error output.
    const std::vector<Case> cases = {
        {"read", [](const Signal<std::string>& s) { (void)s.read(); }, "a signal was read on a thread that is not"},
        {"peek", [](const Signal<std::string>& s) { (void)s.peek(); }, "a signal was read on a thread that is not"},
        {"write", [](const Signal<std::string>& s) { *s.write() = "x"; }, "a signal was written on a thread that is"},
        {"set", [](const Signal<std::string>& s) { s.set("x"); }, "a signal was written on a thread that is not"},
        {"update", [](const Signal<std::string>& s) { s.update([](std::string& v) { v = "x"; }); },
         "a signal was written on a thread that is not"},
    };
    for (const auto& c : cases) {
        // The signal and harness are made inside the statement, so the thread running the
        // statement is the UI thread and the worker is the wrong thread for any access.
        EXPECT_DEATH(
            {
                Signal<std::string> text(std::string("ui"));
                UiHarness h(component(Text, TextProps{text}));
                std::thread worker([&] { c.touch(text); });
                worker.join();
            },
            c.message)
            << c.name;
    }
}

TEST(ThreadsDeathTest, AReceiverIsForTheUiThreadOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The receiver is copied into the worker, and even drain, which does not wait, must abort off
    // the UI thread.
    EXPECT_DEATH(
        {
            Signal<std::string> text(std::string("ui"));
            UiHarness h(component(Text, TextProps{text}));
            auto ends = channel<int>();
            std::thread worker([rx = ends.second] { (void)rx.drain(); });
            worker.join();
        },
        "a channel's receiver was used on a thread that is not its UI thread");
}

TEST(Threads, APostedClosureWritesOnTheUiThreadAndRenders) {
    Signal<std::string> text(std::string("waiting"));
    UiHarness h(component(Text, TextProps{text}));
    // The UiThread handle is copied into the worker; post only queues the closure, which then
    // captures its own copy of the signal.
    auto ui = ui_thread();
    std::thread worker([ui, text] { ui.post([text] { text.set("from the worker"); }); });
    worker.join();
    EXPECT_EQ(h.text(h.find("out")), "waiting");  // nothing ran yet: it waits for the UI thread
    // Running the queue applies the set on the UI thread, and the new value is then rendered.
    h.run_until_idle();
    EXPECT_EQ(h.text(h.find("out")), "from the worker");
}

TEST(Threads, ClosuresPostedAfterTheRuntimeIsGoneAreDropped) {
    Signal<std::string> text(std::string("waiting"));
    // Held in an optional so the handle can outlive the harness that made it.
    std::optional<UiThread> ui;
    {
        UiHarness h(component(Text, TextProps{text}));
        ui = ui_thread();
        ui->post([text] { text.set("queued, never run"); });  // still queued when the runtime goes
    }
    bool ran = false;
    // Posting from a worker after the runtime is gone must not run the closure; the check below
    // also shows the closure queued earlier was dropped unrun.
    std::thread worker([&] { ui->post([&ran] { ran = true; }); });
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(text.peek(), "waiting");
}

// A log fed by worker threads through a channel, drained by a UI task at
// most every 50 ms, as the build runner does.
struct Feed {
    // Lets the fixture hand out sender copies; resetting it gives up the test's own sender, so
    // only the senders held elsewhere are left.
    std::optional<Sender<std::string>> tx;
    int batches = 0;
    bool done = false;
};

// Each receive yields a batch of every value waiting; an empty batch ends the loop once every
// sender is gone and nothing is left, which sets done.
Task<> show_lines(Receiver<std::string> rx, Signal<Lines> log, Feed* feed) {
    for (;;) {
        auto lines = co_await rx.receive();
        if (lines.empty()) break;
        ++feed->batches;
        {
            // The write handle lives only in this block, so it is gone before the task suspends in
            // sleep_for.
            auto w = log.write();
            for (auto& l : lines) w->append(std::move(l));
        }
        // Values sent during this pause pile up and arrive at the next receive as one batch.
        co_await sleep_for(50ms);
    }
    feed->done = true;
}

struct FeedProps {
    Feed* feed;
    Signal<bool> shown;
    bool operator==(const FeedProps&) const = default;
};

Node FeedLog(const FeedProps& p) {
    auto log = use_signal(Lines{});
    auto& rows = use_append_rows<std::string>();
    Feed* feed = p.feed;
    // The click makes the channel, keeps a sender in the feed, and spawns the task from inside
    // FeedLog; hiding FeedLog later stops that task.
    return el("div").add(el("button").cls("start").on_click([feed, log] {
        auto [tx, rx] = channel<std::string>();
        feed->tx = tx;
        spawn(show_lines(rx, log, feed));
    }),
                         el("div").cls("log-scroll").add(rows.render(log.read(), [](const std::string& line) {
                             return el("p").cls("log-line").add(line);
                         })));
}

Node FeedHost(const FeedProps& p) { return p.shown.read() ? component(FeedLog, p) : none(); }

struct FeedFixture {
    Feed feed;
    Signal<bool> shown{true};
    // Declared after feed and shown so both exist before the harness takes their address and copy.
    UiHarness h{component(FeedHost, FeedProps{&feed, shown})};

    // Clicking start is needed before sender() can succeed.
    FeedFixture() { h.click(h.find("start")); }
    Sender<std::string> sender() const {
        if (!feed.tx) throw std::logic_error("the task has not made its channel");
        return *feed.tx;
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (auto id : h.all("log-line")) out.push_back(h.text(id));
        return out;
    }
    void send_from_thread(std::vector<std::string> lines) {
        // The sender copy travels with the thread, and join makes every send finish before this
        // returns.
        std::thread worker([tx = sender(), lines = std::move(lines)] {
            for (const auto& l : lines) tx.send(l);
        });
        worker.join();
    }
};

TEST(Threads, TwoReaderThreadsStreamIntoOneLogInTheirOwnOrder) {
    FeedFixture f;
    constexpr int PER_THREAD = 2000;
    auto reader = [](const Sender<std::string>& tx, const std::string& stream) {
        for (int i = 0; i < PER_THREAD; ++i) tx.send(stream + std::to_string(i));
    };
    // Each reader gets its own sender copy, so the channel stays open until both threads end.
    std::thread out(reader, f.sender(), "out ");
    std::thread err(reader, f.sender(), "err ");
    f.feed.tx.reset();  // the readers hold the last senders
    out.join();
    err.join();
    // At most ten 50 ms steps, stopping as soon as the task reports done.
    for (int i = 0; i < 10 && !f.feed.done; ++i) f.h.advance(50ms);

    EXPECT_TRUE(f.feed.done) << "the task ends once both readers are done";
    auto lines = f.lines();
    ASSERT_EQ(lines.size(), 2u * PER_THREAD);
    int next_out = 0;
    int next_err = 0;
    for (const auto& l : lines) {
        // The streams may interleave, but each keeps its own count; substr(4) drops the
        // 4-character "out " or "err " prefix.
        int& next = l.starts_with("out ") ? next_out : next_err;
        EXPECT_EQ(l.substr(4), std::to_string(next)) << "each stream keeps its order";
        ++next;
    }
}

TEST(Threads, ValuesSentWhileTheTaskWaitsOutItsPauseComeAsOneBatch) {
    FeedFixture f;
    f.send_from_thread({"one", "two", "three"});
    f.h.run_until_idle();
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"one", "two", "three"}));
    f.send_from_thread({"four"});
    f.send_from_thread({"five"});
    // "four" and "five" arrive during the 50 ms pause after the first batch, so at 49 ms the log
    // still has 3 lines; at 50 ms both come in one receive, making batches 2.
    f.h.advance(49ms);
    EXPECT_EQ(f.lines().size(), 3u) << "drained at most every 50 ms";
    f.h.advance(1ms);
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    EXPECT_EQ(f.feed.batches, 2);
    EXPECT_FALSE(f.feed.done);
    // Dropping the last sender lets the next receive, after the pause ends, return empty and
    // finish the task.
    f.feed.tx.reset();
    f.h.advance(50ms);
    EXPECT_TRUE(f.feed.done);
}

TEST(Threads, AStoppedReceiverIsNotResumedAndLaterSendsAreRefused) {
    FeedFixture f;
    f.shown.set(false);  // the task is stopped while it waits for values
    f.h.run_until_idle();
    bool accepted = true;
    // send reports false once the receiver's task has been stopped.
    std::thread worker([tx = f.sender(), &accepted] { accepted = tx.send("late"); });
    worker.join();
    f.h.advance(100ms);
    EXPECT_FALSE(accepted) << "no receiver is left";
    EXPECT_EQ(f.feed.batches, 0);
    EXPECT_FALSE(f.feed.done);
}

TEST(Threads, DrainTakesWhatIsThereWithoutWaiting) {
    Signal<std::string> text(std::string("ui"));
    UiHarness h(component(Text, TextProps{text}));
    auto [tx, rx] = channel<int>();
    // drain returns at once with an empty vector when nothing has been sent.
    EXPECT_TRUE(rx.drain().empty());
    std::thread worker([tx = std::move(tx)] {
        tx.send(1);
        tx.send(2);
    });  // the only sender goes with the thread's lambda
    worker.join();
    // finished stays false while sent values wait, even with no sender left; it turns true only
    // after drain empties the channel.
    EXPECT_FALSE(rx.finished()) << "two values are still to be taken";
    EXPECT_EQ(rx.drain(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(rx.finished());
}

}  // namespace
}  // namespace kv::ui
