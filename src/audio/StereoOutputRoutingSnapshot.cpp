/*
 * Turns the channel counts of a device's streams into the flat routing arrays of a snapshot. A
 * layout is meant to pass through normalizedLayout first, because build takes its counts as they
 * come; build then has stereoSourceMap choose the sources and joins the lists, with a running
 * offset that marks where each stream begins.
 */
#include "audio/StereoOutputRoutingSnapshot.h"

#include <algorithm>
#include <map>

namespace harlune {

StereoOutputRoutingSnapshot::Layout StereoOutputRoutingSnapshot::normalizedLayout(
    std::vector<int> channelCounts, std::vector<int> deviceIndices) {
    for (int& count : channelCounts) count = std::max(count, 1);
    // A mismatch drops all the indices: 3 counts with 2 indices put the three streams on device 0,
    // where their channels alternate as one run.
    if (deviceIndices.size() != channelCounts.size()) deviceIndices.assign(channelCounts.size(), 0);
    return {std::move(channelCounts), std::move(deviceIndices)};
}

std::vector<std::vector<StereoOutputSource>> stereoSourceMap(const std::vector<int>& channelCounts,
                                                             const std::vector<int>& deviceIndices) {
    auto deviceOf = [&](std::size_t stream) {
        return stream < deviceIndices.size() ? deviceIndices[stream] : 0;
    };
    // The totals must be complete before a source is chosen: two one-channel streams on one device
    // total 2 and play left and right, but on two devices each plays the mono mix.
    std::map<int, int> deviceTotals;
    for (std::size_t s = 0; s < channelCounts.size(); ++s) {
        deviceTotals[deviceOf(s)] += std::max(channelCounts[s], 0);
    }
    std::map<int, int> deviceChannelsSoFar;
    std::vector<std::vector<StereoOutputSource>> map;
    map.reserve(channelCounts.size());
    for (std::size_t s = 0; s < channelCounts.size(); ++s) {
        const int device = deviceOf(s);
        // A reference, so the advance below carries over to the device's next stream: counts 3 and
        // 2 on one device give left, right, left, then right, left.
        int& earlier = deviceChannelsSoFar[device];
        std::vector<StereoOutputSource> stream;
        for (int j = 0; j < channelCounts[s]; ++j) {
            if (deviceTotals[device] > 1) {
                stream.push_back((earlier + j) % 2 == 0 ? StereoOutputSource::left : StereoOutputSource::right);
            } else {
                stream.push_back(StereoOutputSource::monoMix);
            }
        }
        earlier += std::max(channelCounts[s], 0);
        map.push_back(std::move(stream));
    }
    return map;
}

StereoOutputRoutingSnapshot StereoOutputRoutingSnapshot::build(const Layout& layout,
                                                               const std::vector<int>& delays) {
    StereoOutputRoutingSnapshot snapshot;
    int offset = 0;
    const auto map = stereoSourceMap(layout.channelCounts, layout.deviceIndices);
    for (std::size_t s = 0; s < map.size(); ++s) {
        const int count = static_cast<int>(map[s].size());
        snapshot.channelCounts.push_back(count);
        snapshot.sourceOffsets.push_back(offset);
        snapshot.sources.insert(snapshot.sources.end(), map[s].begin(), map[s].end());
        snapshot.delayFrames.push_back(s < delays.size() ? std::max(delays[s], 0) : 0);
        offset += count;
    }
    return snapshot;
}

}  // namespace harlune
