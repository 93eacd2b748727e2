#include "audio/SessionOutputRouting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "audio/support/RenderHarness.h"

namespace harlune {
namespace {

using test::RenderHarness;

using test::deviceA;
using test::deviceB;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

RenderHarness twoStereoDevices(double sampleRate = 48000.0) {
    return RenderHarness::twoStereoDevices(sampleRate);
}

StereoOutputRoutingSnapshotBox* published(RenderHarness& harness) {
    return harness.render.routingSnapshot.acquire();
}

TEST(SessionOutputRouting, DelayFramesAreLimitedTruncatedAndSafe) {
    struct Case {
        std::string name;
        std::optional<double> milliseconds;
        double sampleRate;
        int frames;
    };
    const std::vector<Case> cases = {
        {"10 ms at 48 kHz", 10, 48000, 480},
        {"500 ms at 48 kHz", 500, 48000, 24000},
        {"750 ms is used as 500", 750, 48000, 24000},
        {"negative", -3, 48000, 0},
        {"not a number", nan, 48000, 0},
        {"infinite", inf, 48000, 0},
        {"missing", std::nullopt, 48000, 0},
        {"3 ms at 44.1 kHz is truncated", 3, 44100, 132},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderHarness harness = twoStereoDevices(c.sampleRate);
        if (c.milliseconds) harness.routing.delayMilliseconds[deviceA] = *c.milliseconds;
        EXPECT_EQ(harness.routing.delayFrames(deviceA), c.frames);
    }
}

TEST(SessionOutputRouting, DelaysFadeOverTenMillisecondsOfFrames) {
    EXPECT_EQ(OutputDelayTransition::fadeFramesFor(48000), 480);
    EXPECT_EQ(OutputDelayTransition::fadeFramesFor(44100), 441);
    EXPECT_EQ(OutputDelayTransition::fadeFramesFor(100), 2);

    RenderHarness harness = twoStereoDevices(44100);
    harness.routing.delayMilliseconds[deviceB] = 3;
    harness.refresh();
    const auto* box = published(harness);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->snapshot.delayFrames, (std::vector<int>{0, 132}));
    const OutputDelayTransition& transition = *box->outputDelays[1];
    EXPECT_EQ(transition.fadeFrames, 441);
    EXPECT_TRUE(transition.isSettled());
    EXPECT_EQ(transition.to, 132);
}

TEST(SessionOutputRouting, SoftwareVolumesBecomeClampedSquaredGains) {
    struct Case {
        std::string name;
        std::optional<double> volume;
        float gain;
    };
    const std::vector<Case> cases = {
        {"above 1", 1.5, 1.0f}, {"negative", -0.2, 0.0f}, {"infinite", inf, 0.0f}, {"minus infinite", -inf, 0.0f},
        {"not a number", nan, 0.0f}, {"half", 0.5, 0.25f}, {"missing", std::nullopt, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderHarness harness = twoStereoDevices();
        if (c.volume) harness.routing.outputVolumes[deviceB] = *c.volume;
        harness.refresh();
        const OutputGainRamp& created = *published(harness)->outputGains[1];
        EXPECT_EQ(created.target.value(), c.gain);
        EXPECT_EQ(created.previousGain, c.gain);

        // Retargeting an existing ramp leaves what the render reached alone.
        RenderHarness retargeted = twoStereoDevices();
        retargeted.refresh();
        std::unordered_map<std::uint32_t, double> volumes;
        if (c.volume) volumes[deviceB] = *c.volume;
        retargeted.routing.setOutputVolumes(volumes);
        const OutputGainRamp& existing = *published(retargeted)->outputGains[1];
        EXPECT_EQ(existing.target.value(), c.gain);
        EXPECT_EQ(existing.previousGain, 1.0f);
    }
}

TEST(SessionOutputRouting, BuildsOneEntryPerAggregateStream) {
    RenderHarness harness({{deviceA, {2, 2}}, {deviceB, {1}}}, {deviceA, deviceB});
    harness.routing.delayMilliseconds = {{deviceA, 10}};
    harness.refresh(3);
    const auto* box = published(harness);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->snapshot.channelCounts, (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(box->snapshot.delayFrames, (std::vector<int>{480, 480, 0}));
    EXPECT_EQ(box->outputDeviceIDs, (std::vector<std::uint32_t>{deviceA, deviceA, deviceB}));
    EXPECT_EQ(box->tapInputBufferIndex, 3);
    EXPECT_EQ(box->outputGains.size(), 3u);
    EXPECT_EQ(harness.routing.outputGainRamps.count({deviceA, 1}), 1u);
    EXPECT_EQ(harness.routing.outputGainRamps.at({deviceA, 1}), box->outputGains[1]);
    EXPECT_EQ(harness.routing.outputDelayTransitions.at({deviceB, 0}), box->outputDelays[2]);
    EXPECT_FALSE(harness.routing.topologyNeedsRefresh);
}

TEST(SessionOutputRouting, AMismatchedLayoutWithdrawsTheSnapshotUntilItMatches) {
    const std::vector<std::pair<std::string, std::vector<int>>> mismatches = {
        {"a stream with no channels", {2, 0}},
        {"fewer streams than sub-devices", {2}},
        {"no streams", {}},
        {"other counts", {2, 1}},
    };
    for (const auto& [name, reported] : mismatches) {
        SCOPED_TRACE(name);
        RenderHarness harness = twoStereoDevices();
        harness.refresh();
        harness.aggregateStreams = reported;
        harness.refresh();
        EXPECT_EQ(published(harness), nullptr);
        EXPECT_TRUE(harness.routing.topologyNeedsRefresh);

        harness.aggregateStreams.reset();
        harness.refresh();
        EXPECT_NE(published(harness), nullptr);
        EXPECT_FALSE(harness.routing.topologyNeedsRefresh);
    }
}

TEST(SessionOutputRouting, NoAggregateMeansNothingToRefresh) {
    RenderHarness harness = twoStereoDevices();
    harness.routing.refreshRoutingSnapshot(0, harness.outputs, 0, [](std::uint32_t) { return std::vector<int>{2}; });
    EXPECT_EQ(published(harness), nullptr);
    EXPECT_FALSE(harness.routing.topologyNeedsRefresh);
}

TEST(SessionOutputRouting, UnchangedLayoutKeepsTheBoxAndChangesKeepTheStreamState) {
    RenderHarness harness = twoStereoDevices();
    harness.refresh();
    auto* first = published(harness);
    first->outputGains[0]->previousGain = 0.3f;  // as the render leaves them
    first->outputDelays[1]->progress = 7;

    harness.refresh();
    EXPECT_EQ(published(harness), first);
    EXPECT_EQ(first->outputGains[0]->previousGain, 0.3f);
    EXPECT_EQ(first->outputDelays[1]->progress, 7);

    // A new delay gives a new box on the same ramps and transitions; the render starts the fade.
    harness.routing.delayMilliseconds[deviceB] = 10;
    harness.refresh();
    auto* delayed = published(harness);
    ASSERT_NE(delayed, first);
    EXPECT_EQ(delayed->snapshot.delayFrames, (std::vector<int>{0, 480}));
    EXPECT_EQ(delayed->outputGains[0].get(), first->outputGains[0].get());
    EXPECT_EQ(delayed->outputDelays[1].get(), first->outputDelays[1].get());
    EXPECT_EQ(delayed->outputDelays[1]->to, 0);

    harness.refresh(1);
    EXPECT_NE(published(harness), delayed);
    EXPECT_EQ(published(harness)->tapInputBufferIndex, 1);
}

}  // namespace
}  // namespace harlune
