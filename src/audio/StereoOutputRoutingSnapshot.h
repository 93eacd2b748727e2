#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace harlune {

// What feeds one output channel: the tap's left or right channel, or their average.
enum class StereoOutputSource : std::uint8_t { left = 0, right = 1, monoMix = 2 };

// The routing of every output stream of a session's aggregate device, in stream order.
struct StereoOutputRoutingSnapshot {
    std::vector<int> channelCounts;           // channels of each stream, at least 1
    std::vector<int> sourceOffsets;           // index in `sources` of each stream's first channel
    std::vector<StereoOutputSource> sources;  // one per channel, streams concatenated
    std::vector<int> delayFrames;             // delay of each stream, never negative

    bool operator==(const StereoOutputRoutingSnapshot&) const = default;

    struct Layout {
        std::vector<int> channelCounts;
        std::vector<int> deviceIndices;  // the sub-device of each stream, as an index
        bool operator==(const Layout&) const = default;
    };

    // Counts below 2 become 1; device indices that do not pair up with the counts become zeros.
    static Layout normalizedLayout(std::vector<int> channelCounts, std::vector<int> deviceIndices);

    // Stream s gets the sources of `stereoSourceMap` and delays[s] (0 when negative or missing).
    static StereoOutputRoutingSnapshot build(const Layout& layout, const std::vector<int>& delays);
};

// Per stream, the source of each channel. A device's channels alternate left, right across all of
// its streams; a device with a single channel plays the mono mix.
std::vector<std::vector<StereoOutputSource>> stereoSourceMap(const std::vector<int>& channelCounts,
                                                             const std::vector<int>& deviceIndices);

// One output stream of a sub-device: the device and the stream's position among its own outputs.
struct OutputStreamKey {
    std::uint32_t deviceID = 0;
    int streamIndex = 0;
    bool operator==(const OutputStreamKey&) const = default;
};

}  // namespace harlune

template <>
struct std::hash<harlune::OutputStreamKey> {
    std::size_t operator()(const harlune::OutputStreamKey& key) const noexcept {
        std::size_t seed = std::hash<std::uint32_t>{}(key.deviceID);
        seed ^= std::hash<int>{}(key.streamIndex) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
