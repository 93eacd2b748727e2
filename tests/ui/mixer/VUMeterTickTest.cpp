/*
 * Checks the shared meter clock on a loop whose time is moved by hand, so ticks fall at exact
 * simulated moments, 33 ms apart. The clock counts its subscribers: the first starts one timer,
 * further ones share it, and the last to leave cancels it. The published count outlives a stop and
 * continues at the next start.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/dispatch/ManualLoop.h"
#include "ui/mixer/VUMeterTick.h"

using namespace harlune;
using namespace std::chrono_literals;

TEST(VUMeterTick, StartsWithTheFirstSubscriberAndStopsWithTheLast) {
    platform::ManualLoop loop;
    ui::VUMeterTick clock(loop);
    std::vector<std::uint64_t> seen;
    auto observation = clock.tickCount.subscribe([&](std::uint64_t count) { seen.push_back(count); });
    // Drops whatever the observation delivered while being set up, so that `seen` holds ticks
    // alone. Observing the count is not a subscription to the clock: the 100 ms below bring no
    // tick.
    seen.clear();

    loop.advance(100ms);
    EXPECT_TRUE(seen.empty()) << "no subscriber, no ticks";

    clock.subscribe();
    clock.subscribe();
    EXPECT_TRUE(clock.isRunning());
    loop.advance(32ms);
    EXPECT_TRUE(seen.empty()) << "the first tick comes one interval after the subscription";
    loop.advance(1ms);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1}));
    loop.advance(66ms);
    EXPECT_EQ(seen.back(), 3u);
    EXPECT_EQ(loop.pendingCount(), 1u) << "two subscriptions share one timer";

    clock.unsubscribe();
    EXPECT_TRUE(clock.isRunning());
    loop.advance(33ms);
    EXPECT_EQ(seen.back(), 4u);

    clock.unsubscribe();
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(loop.pendingCount(), 0u);
    loop.advance(1s);
    EXPECT_EQ(seen.back(), 4u);

    clock.subscribe();
    loop.advance(33ms);
    EXPECT_EQ(seen.back(), 5u) << "the count goes on from where it stopped";
}

TEST(VUMeterTick, UnsubscribingWithNoSubscriberDoesNothing) {
    platform::ManualLoop loop;
    ui::VUMeterTick clock(loop);
    clock.unsubscribe();
    EXPECT_EQ(clock.subscribers(), 0);

    clock.subscribe();
    EXPECT_EQ(clock.subscribers(), 1) << "the earlier unsubscribe did not go negative";
    EXPECT_TRUE(clock.isRunning());
    loop.advance(33ms);
    EXPECT_EQ(clock.tickCount.value(), 1u);
}

TEST(VUMeterTick, CountWrapsAfterTheLargestValue) {
    platform::ManualLoop loop;
    ui::VUMeterTick clock(loop);
    // One tick adds 1 to the largest 64-bit value, which wraps to 0 in unsigned arithmetic.
    clock.tickCount.set(std::numeric_limits<std::uint64_t>::max());
    clock.subscribe();
    loop.advance(33ms);
    EXPECT_EQ(clock.tickCount.value(), 0u);
}
