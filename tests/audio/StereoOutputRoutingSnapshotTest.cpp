/*
 * Builds routing snapshots from stream layouts and checks their channel maps, offsets and delays,
 * then checks how stream keys compare and hash. Raw counts and device indices go through
 * normalizedLayout first, and build turns that layout and a list of delays into one flat map of
 * sources.
 */
#include "audio/StereoOutputRoutingSnapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace harlune {
namespace {

constexpr auto L = StereoOutputSource::left;
constexpr auto R = StereoOutputSource::right;
constexpr auto M = StereoOutputSource::monoMix;

TEST(StereoOutputRoutingSnapshot, SourceMapsFollowEachDevicesChannels) {
    struct Case {
        std::string name;
        std::vector<int> counts;
        std::vector<int> devices;
        std::vector<int> offsets;
        std::vector<StereoOutputSource> sources;
    };
    // Left and right alternate across a device's streams and start again at the next device; a
    // device with one channel in total gets the mono mix. Counts {1, 1} on device 0 give L, R,
    // while the last row's single channel on device 1 gives M at offset 2 + 2 = 4.
    const std::vector<Case> cases = {
        {"one mono stream", {1}, {0}, {0}, {M}},
        {"one stereo stream", {2}, {0}, {0}, {L, R}},
        {"one 6-channel stream", {6}, {0}, {0}, {L, R, L, R, L, R}},
        {"two stereo devices", {2, 2}, {0, 1}, {0, 2}, {L, R, L, R}},
        {"a device with two mono streams", {1, 1}, {0, 0}, {0, 1}, {L, R}},
        {"two stereo streams then a mono device", {2, 2, 1}, {0, 0, 1}, {0, 2, 4}, {L, R, L, R, M}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = StereoOutputRoutingSnapshot::build(
            StereoOutputRoutingSnapshot::normalizedLayout(c.counts, c.devices), {});
        EXPECT_EQ(snapshot.channelCounts, c.counts);
        EXPECT_EQ(snapshot.sourceOffsets, c.offsets);
        EXPECT_EQ(snapshot.sources, c.sources);
        EXPECT_EQ(snapshot.delayFrames, std::vector<int>(c.counts.size(), 0));
    }
}

TEST(StereoOutputRoutingSnapshot, NormalizedLayoutRaisesCountsAndRepairsIndices) {
    using Layout = StereoOutputRoutingSnapshot::Layout;
    EXPECT_EQ(StereoOutputRoutingSnapshot::normalizedLayout({0, 1, 2, -1}, {0, 0, 1, 1}),
              (Layout{{1, 1, 2, 1}, {0, 0, 1, 1}}));
    // One index for two streams puts both on device 0. With no streams, the surplus index is
    // dropped.
    EXPECT_EQ(StereoOutputRoutingSnapshot::normalizedLayout({2, 2}, {3}), (Layout{{2, 2}, {0, 0}}));
    EXPECT_EQ(StereoOutputRoutingSnapshot::normalizedLayout({}, {1}), (Layout{{}, {}}));
}

TEST(StereoOutputRoutingSnapshot, DelaysAreNeverNegativeAndDefaultToZero) {
    // Two delays for three streams: -5 becomes 0, 480 stays, and the third stream, given none,
    // gets 0.
    const auto snapshot = StereoOutputRoutingSnapshot::build({{2, 2, 2}, {0, 1, 2}}, {-5, 480});
    EXPECT_EQ(snapshot.delayFrames, (std::vector<int>{0, 480, 0}));
}

TEST(OutputStreamKey, EqualAndHashedOnBothFields) {
    // {7, 0} is listed twice, so four entries leave three keys.
    const std::unordered_set<OutputStreamKey> keys = {{7, 0}, {7, 1}, {8, 0}, {7, 0}};
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_NE((OutputStreamKey{7, 1}), (OutputStreamKey{1, 7}));
}

}  // namespace
}  // namespace harlune
