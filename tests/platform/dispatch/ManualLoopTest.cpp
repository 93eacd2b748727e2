/*
 * Drives a ManualLoop by hand and checks which work ran, in what order and at what reading of its
 * clock. Work queued with post, after or every waits until the test calls advance or runUntilIdle,
 * which run it on the calling thread. The queued lambdas record into locals captured by reference,
 * and the assertions read those once the call has returned.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/ManualLoop.h"

using namespace harlune::platform;
using namespace std::chrono_literals;

TEST(ManualLoop, RunsDueWorkInDueTimeThenSubmissionOrder) {
    ManualLoop loop;
    std::vector<std::string> ran;
    loop.after(300ms, [&] { ran.push_back("c@300"); });
    loop.after(100ms, [&] { ran.push_back("a@100"); });
    loop.after(100ms, [&] { ran.push_back("b@100"); });
    loop.post([&] { ran.push_back("now"); });

    // The result counts the items run: by 99 ms only the posted one is due, and both 100 ms items
    // wait for the next millisecond.
    EXPECT_EQ(loop.advance(99ms), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    loop.advance(1ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "a@100", "b@100"}));
    loop.advance(1s);
    EXPECT_EQ(ran.back(), "c@300");
    // The clock ends at the sum of the advances, 99 + 1 + 1000 = 1100 ms, not at the 300 ms of the
    // last item run.
    EXPECT_EQ(loop.now(), TimePoint(1100ms));
}

TEST(ManualLoop, ClockReadsEachItemsDueTimeAndWorkScheduledWhileRunningRunsInTheWindow) {
    ManualLoop loop;
    std::vector<std::pair<std::string, Duration>> ran;
    auto stamp = [&](std::string name) { ran.emplace_back(std::move(name), loop.now().time_since_epoch()); };
    loop.after(100ms, [&] {
        stamp("first");
        loop.post([&] { stamp("posted"); });
        loop.after(50ms, [&] { stamp("nested"); });
        loop.after(500ms, [&] { stamp("late"); });
    });
    loop.after(120ms, [&] { stamp("second"); });

    loop.advance(200ms);

    // "nested" is due at 100 + 50 = 150 ms, counted from the item that scheduled it, so "second"
    // at 120 ms comes before it. "late", due at 100 + 500 = 600 ms, lies beyond the 200 ms window
    // and is the one item still pending.
    const std::vector<std::pair<std::string, Duration>> expected{
        {"first", 100ms}, {"posted", 100ms}, {"second", 120ms}, {"nested", 150ms}};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(loop.pendingCount(), 1u);
}

TEST(ManualLoop, CancellationBeforeAndAfterRunning) {
    ManualLoop loop;
    int ranA = 0, ranB = 0;
    TimerHandle a = loop.after(10ms, [&] { ++ranA; });
    TimerHandle b = loop.after(10ms, [&] { ++ranB; });
    EXPECT_TRUE(a.isActive());
    a.cancel();
    EXPECT_FALSE(a.isActive());
    // The cancelled item leaves the count at once, not when its time comes.
    EXPECT_EQ(loop.pendingCount(), 1u);

    loop.advance(10ms);
    EXPECT_EQ(ranA, 0);
    EXPECT_EQ(ranB, 1);

    b.cancel();  // after it ran: nothing happens, nothing runs again
    b.cancel();
    loop.advance(1s);
    EXPECT_EQ(ranB, 1);
    EXPECT_FALSE(TimerHandle().isActive());
}

TEST(ManualLoop, RepeatingTimerRunsEveryIntervalUntilCancelled) {
    ManualLoop loop;
    std::vector<Duration> at;
    // Declared before it is assigned so that the callback can capture it and cancel its own timer.
    TimerHandle timer;
    timer = loop.every(250ms, [&] {
        at.push_back(loop.now().time_since_epoch());
        if (at.size() == 3) timer.cancel();  // cancelling from inside stops the next run
    });
    loop.advance(249ms);
    EXPECT_TRUE(at.empty());
    loop.advance(10s);
    EXPECT_EQ(at, (std::vector<Duration>{250ms, 500ms, 750ms}));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(ManualLoop, WorkPostedFromAnotherThreadRunsOnTheAdvancingThread) {
    ManualLoop loop;
    std::vector<int> ran;
    std::thread::id runner;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) loop.post([&, i] {
            ran.push_back(i);
            runner = std::this_thread::get_id();
        });
    });
    poster.join();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(loop.runUntilIdle(), 100u);
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
    EXPECT_EQ(runner, std::this_thread::get_id());
}

TEST(ManualLoop, RunUntilIdleRunsPostedChainsButNotFutureTimers) {
    ManualLoop loop;
    int depth = 0;
    bool future = false;
    // Calls itself through a reference, so it must outlive the run. The fifth call finds 5 < 5
    // false and posts nothing, which lets runUntilIdle end.
    std::function<void()> chain = [&] {
        if (++depth < 5) loop.post(chain);
    };
    loop.post(chain);
    loop.after(1ms, [&] { future = true; });
    loop.runUntilIdle();
    EXPECT_EQ(depth, 5);
    EXPECT_FALSE(future);
}
