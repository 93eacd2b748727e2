#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "diagnostics/BriefMutex.h"

using namespace harlune;

// Enough threads and rounds that waiters outlast their watching and sleep: a lost wake-up hangs
// the test, a broken exclusion loses increments (and ThreadSanitizer reports the race).
TEST(BriefMutexThreaded, ExcludesAndWakesEveryWaiterUnderContention) {
    constexpr int threadCount = 8;
    constexpr int rounds = 20000;
    BriefMutex mutex;
    long counter = 0;
    int inside = 0;
    int overlaps = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            for (int n = 0; n < rounds; ++n) {
                std::lock_guard guard(mutex);
                if (++inside != 1) ++overlaps;
                ++counter;
                --inside;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, long(threadCount) * rounds);
    EXPECT_EQ(overlaps, 0);
    // A held mutex refuses a second owner until it is released.
    mutex.lock();
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock();
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}
