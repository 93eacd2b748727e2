/*
 * Runs a ThreadLoop with real threads and checks that work runs one item at a time on the loop's
 * own thread. Promises carry results back: waiting on the future blocks until the loop has run the
 * item that sets it, so no test sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/dispatch/ThreadLoop.h"

using namespace harlune::platform;
using namespace std::chrono_literals;

TEST(ThreadLoopThreaded, RunsWorkSeriallyInSubmissionOrderFromManyThreads) {
    ThreadLoop loop("test-loop");
    std::vector<int> ran;  // touched only on the loop's thread
    std::atomic<int> concurrent{0};
    bool overlapped = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) loop.post([&, t, i] {
                // fetch_add returns the count before adding, so anything but 0 means another item
                // was still between its two counter calls.
                if (concurrent.fetch_add(1) != 0) overlapped = true;
                ran.push_back(t * 1000 + i);
                concurrent.fetch_sub(1);
            });
        });
    }
    for (auto& poster : posters) poster.join();
    std::promise<std::vector<int>> done;
    // Posted once the posters are joined, so it runs behind all 1000 items and copies `ran` on the
    // thread that fills it.
    loop.post([&] { done.set_value(ran); });
    auto result = done.get_future().get();

    EXPECT_FALSE(overlapped);
    ASSERT_EQ(result.size(), 1000u);
    std::vector<int> last(4, -1);  // each poster's items keep their order
    for (int value : result) {
        // A value of 2017 is item 17 of poster 2. Items of different posters may interleave
        // freely.
        EXPECT_GT(value % 1000, last[value / 1000]);
        last[value / 1000] = value % 1000;
    }
}

TEST(ThreadLoopThreaded, TimersFireOnTheLoopThreadAndCancelledOnesDoNot) {
    ThreadLoop loop("test-timers");
    std::promise<bool> fired;
    std::atomic<bool> cancelledRan{false};
    auto cancelled = loop.after(20ms, [&] { cancelledRan = true; });
    cancelled.cancel();
    // Due 20 ms after the cancelled timer, so that one's time has passed when this fires.
    loop.after(40ms, [&] { fired.set_value(loop.isCurrentThread()); });
    EXPECT_TRUE(fired.get_future().get());
    EXPECT_FALSE(cancelledRan.load());
}

TEST(ThreadLoopThreaded, StopJoinsAndDropsLaterWork) {
    auto loop = std::make_unique<ThreadLoop>("test-stop");
    std::atomic<int> ran{0};
    loop->after(1h, [&] { ++ran; });
    loop->stop();
    loop->post([&] { ++ran; });
    loop.reset();
    EXPECT_EQ(ran.load(), 0);
}
