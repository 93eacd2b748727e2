/*
 * Checks when a Published value calls its observers and when it stops. Subscribing delivers the
 * current value at once, and set stores a value before notifying. The Subscription keeps its
 * observer registered until it is cancelled or destroyed, so each test holds the token for as long
 * as it expects deliveries.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/dispatch/Published.h"

using namespace harlune::platform;

TEST(Published, DeliversCurrentValueThenEveryAssignmentIncludingEqualOnes) {
    Published<int> value(3);
    std::vector<int> seen;
    Subscription token = value.subscribe([&](const int& v) { seen.push_back(v); });
    value.set(3);
    value.set(4);
    EXPECT_EQ(seen, (std::vector<int>{3, 3, 4}));
}

TEST(Published, ObserverSeesTheStoredValueWhenNotified) {
    Published<int> value(0);
    std::optional<int> storedDuringNotify;
    // Reads the publisher instead of the argument: were observers notified before the value was
    // stored, this would still find 0.
    Subscription token = value.subscribe([&](const int&) { storedDuringNotify = value.value(); });
    value.set(7);
    EXPECT_EQ(storedDuringNotify, 7);
}

TEST(Published, TokenDestructionUnsubscribesAndMayOutliveThePublisher) {
    std::vector<int> seen;
    Subscription survivor;
    {
        Published<int> value(1);
        {
            Subscription token = value.subscribe([&](const int& v) { seen.push_back(v); });
            value.set(2);
        }
        // The token's scope has ended, so 3 reaches no observer.
        value.set(3);
        survivor = value.subscribe([](const int&) {});
    }
    survivor.cancel();  // publisher already gone: nothing to do
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(Published, ObserverRemovedDuringNotificationIsNotCalledAgain) {
    Published<int> value(0);
    Subscription second;
    std::vector<int> firstSeen, secondSeen;
    Subscription first = value.subscribe([&](const int& v) {
        firstSeen.push_back(v);
        // `second` is notified after this observer, so cancelling it here keeps even the 1 of the
        // same round from it.
        if (v == 1) second.cancel();
    });
    second = value.subscribe([&](const int& v) { secondSeen.push_back(v); });
    value.set(1);
    value.set(2);
    EXPECT_EQ(firstSeen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(secondSeen, (std::vector<int>{0}));
}

TEST(Published, NestedSetDuringNotificationDeliversBothValuesInOrderToLaterObservers) {
    Published<int> value(0);
    std::vector<int> seen;
    Subscription bumper = value.subscribe([&](const int& v) {
        // The condition ends the recursion: the nested call comes back here with 2 and sets
        // nothing.
        if (v == 1) value.set(2);
    });
    Subscription recorder = value.subscribe([&](const int& v) { seen.push_back(v); });
    value.set(1);
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 1}));  // the nested assignment is delivered inside the outer one
    // The recorder's last delivery was 1 although 2 is stored, so an observer that needs the
    // latest value must read value().
    EXPECT_EQ(value.value(), 2);
}
