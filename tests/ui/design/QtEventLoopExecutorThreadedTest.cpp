/*
 * Runs the executor against real threads, a real clock and the Qt event loop. Work and timers are
 * handed over first and run only once runEventsUntil turns the loop, so each test can look at the
 * state before and after.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "ui/UiTestSupport.h"
#include "ui/design/QtEventLoopExecutor.h"

using namespace harlune;
using namespace std::chrono_literals;
using ui::testsupport::runEventsUntil;

TEST(QtEventLoopExecutorThreaded, WorkPostedFromOtherThreadsRunsOnTheMainThreadInOrder) {
    ui::QtEventLoopExecutor executor;
    std::vector<int> ran;  // touched on the main thread only
    std::atomic<bool> offMainThread{false};
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) {
            executor.post([&, i] {
                if (QThread::currentThread() != QCoreApplication::instance()->thread()) offMainThread = true;
                ran.push_back(i);
            });
        }
    });
    // The main thread waits here without running its event loop, so the 100 items are queued but
    // can't have run, and reading the list is free of races.
    producer.join();
    EXPECT_TRUE(ran.empty()) << "posted work never runs inside the caller";
    ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 100; }));
    EXPECT_FALSE(offMainThread);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST(QtEventLoopExecutorThreaded, TimersRunInDueOrderNotBeforeTheirTimeAndCancelledOnesNever) {
    ui::QtEventLoopExecutor executor;
    std::vector<std::string> ran;
    const auto start = executor.now();
    platform::Duration lateFiredAfter{};
    executor.after(60ms, [&] {
        lateFiredAfter = executor.now() - start;
        ran.push_back("late");
    });
    executor.after(20ms, [&] { ran.push_back("early"); });
    auto cancelled = executor.after(30ms, [&] { ran.push_back("cancelled"); });
    cancelled.cancel();
    int repeats = 0;
    // Declared before the timer is made, because the callback captures it by reference to cancel
    // itself on the third run.
    platform::TimerHandle repeating;
    repeating = executor.every(10ms, [&] {
        if (++repeats == 3) repeating.cancel();
    });

    ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 2 && repeats == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));
    EXPECT_GE(lateFiredAfter, 60ms);
    // Nothing further arrives: the repeating timer and the cancelled item are gone.
    runEventsUntil([] { return false; }, 50ms);
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(ran.size(), 2u);
}

TEST(QtEventLoopExecutorThreaded, WorkLeftWhenTheExecutorGoesAwayNeverRuns) {
    bool ran = false;
    {
        ui::QtEventLoopExecutor executor;
        executor.post([&] { ran = true; });
    }
    // Gives the loop time to deliver the work, had it outlived its executor.
    runEventsUntil([] { return false; }, 30ms);
    EXPECT_FALSE(ran);
}
