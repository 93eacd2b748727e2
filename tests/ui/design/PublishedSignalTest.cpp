#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/dispatch/Published.h"
#include "ui/design/PublishedSignal.h"

using namespace harlune::ui;
using harlune::platform::Published;

TEST(PublishedSignal, DeliversTheCurrentValueAtOnceThenEveryAssignmentWhileTheReceiverLives) {
    Published<std::string> name{"Speakers"};
    std::vector<std::string> seen;
    auto receiver = std::make_unique<QWidget>();
    PublishedSignal::connect(name, receiver.get(), [&](const std::string& value) { seen.push_back(value); });
    EXPECT_EQ(seen, std::vector<std::string>{"Speakers"});

    name.set("Headphones");
    name.set("Headphones");  // an equal value is news too
    EXPECT_EQ(seen, (std::vector<std::string>{"Speakers", "Headphones", "Headphones"}));

    receiver.reset();
    name.set("Display");
    EXPECT_EQ(seen.size(), 3u);
}

TEST(PublishedSignal, AReceiverMayOutliveTheModel) {
    auto published = std::make_unique<Published<int>>(1);
    int calls = 0;
    QWidget receiver;
    PublishedSignal::connect(*published, &receiver, [&](int) { ++calls; });
    published.reset();
    EXPECT_EQ(calls, 1);  // and destroying the receiver afterwards ends a subscription that is gone
}

TEST(PublishedSignal, AHandlerThatAssignsAgainIsToldOfEachAssignment) {
    // A view that calls the model from its handler may be told of the model's answer at once.
    Published<int> level{0};
    std::vector<int> seen;
    QWidget receiver;
    PublishedSignal::connect(level, &receiver, [&](int value) {
        seen.push_back(value);
        if (value == 1) level.set(2);
    });
    level.set(1);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(level(), 2);
}
