/*
 * Checks the buffer that holds events between append() and drain(): it keeps the newest 1000,
 * hands them out oldest first, and puts one warning ahead of them when older ones were pushed out.
 * Events carry their number in their code, so order and loss can be read straight from a drained
 * batch. A second drain in each test shows that the first one left neither events nor a loss count
 * behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/DiagnosticsBuffer.h"

using namespace harlune;

namespace {

DiagnosticsEvent numbered(int n) {
    DiagnosticsEvent event;
    event.event = "event_" + std::to_string(n);
    return event;
}

DiagnosticsBuffer makeBuffer() {
    return DiagnosticsBuffer(DiagnosticsEventFactory(DiagnosticsAppInfo{"1.2.3", "7", "org.example"}));
}

}  // namespace

TEST(DiagnosticsBuffer, OverflowKeepsTheNewestAndReportsTheLossFirstOnce) {
    struct Case {
        int appended;
        std::string dropped;
    };
    // 1001 is the smallest overflow: one event is lost, and the 1000 kept plus the warning make
    // 1001. 2500 loses 1500 and still yields a single warning that carries the total.
    for (const auto& [appended, dropped] : {Case{1001, "1"}, Case{2500, "1500"}}) {
        auto buffer = makeBuffer();
        for (int n = 0; n < appended; ++n) buffer.append(numbered(n));

        const auto batch = buffer.drain();
        ASSERT_EQ(batch.size(), 1001u);
        const auto& warning = batch.front();
        EXPECT_EQ(warning.event, "local_buffer_overflow");
        EXPECT_EQ(warning.severity, DiagnosticsSeverity::warning);
        EXPECT_EQ(warning.subsystem, "diagnostics");
        EXPECT_EQ(warning.message, "Diagnostics buffer overflowed; oldest events dropped.");
        EXPECT_EQ(warning.metadata, (DiagnosticsMetadata{{"dropped_event_count", dropped}}));
        EXPECT_EQ(warning.appVersion, "1.2.3");
        EXPECT_EQ(warning.appBuild, "7");
        EXPECT_EQ(warning.bundleIdentifier, "org.example");
        // The oldest survivor comes right after the warning: with 2500 appended that is
        // event_1500, and the last is event_2499.
        EXPECT_EQ(batch[1].event, "event_" + std::to_string(appended - 1000));
        EXPECT_EQ(batch.back().event, "event_" + std::to_string(appended - 1));

        EXPECT_TRUE(buffer.drain().empty()) << "the count was reset";
    }
}

TEST(DiagnosticsBuffer, DrainsOldestFirstAndEmptyWhenNothingHappened) {
    auto buffer = makeBuffer();
    EXPECT_TRUE(buffer.drain().empty());
    for (int n = 0; n < 3; ++n) buffer.append(numbered(n));
    const auto batch = buffer.drain();
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].event, "event_0");
    EXPECT_EQ(batch[2].event, "event_2");
    EXPECT_TRUE(buffer.drain().empty());
}

TEST(DiagnosticsBuffer, ClosingDropsLaterAppendsUncountedButStillDrainsEarlierOnes) {
    auto buffer = makeBuffer();
    buffer.append(numbered(1));
    buffer.close();
    // 1500 appends would overflow an open buffer, so a missing warning shows that refused events
    // are not counted as lost.
    for (int n = 0; n < 1500; ++n) buffer.append(numbered(n));
    const auto batch = buffer.drain();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].event, "event_1");
    EXPECT_TRUE(buffer.drain().empty());
}
