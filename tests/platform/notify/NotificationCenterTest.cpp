#include <gtest/gtest.h>

#include "platform/notify/NotificationCenter.h"

namespace harlune::platform {
namespace {

TEST(NotificationCenterTest, PostReachesTheObserversOfThatNameUntilCancelled) {
    NotificationCenter center;
    int activations = 0;
    int deactivations = 0;
    auto activate = center.observe("org.fenwold.harlune.driver.activate", [&] { ++activations; });
    auto deactivate = center.observe("org.fenwold.harlune.driver.deactivate", [&] { ++deactivations; });

    center.post("org.fenwold.harlune.driver.activate");
    center.post("org.fenwold.harlune.driver.activate");
    center.post("org.fenwold.harlune.other");
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(deactivations, 0);

    activate.cancel();
    center.post("org.fenwold.harlune.driver.activate");
    EXPECT_EQ(activations, 2);
}

TEST(NotificationCenterTest, AnObserverMayCancelItselfWhileCalled) {
    NotificationCenter center;
    int calls = 0;
    Subscription once;
    once = center.observe("ping", [&] {
        ++calls;
        once.cancel();
    });
    center.post("ping");
    center.post("ping");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace harlune::platform
