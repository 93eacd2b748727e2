/*
 * Device settings and stream layouts become one box that the render reads by output buffer index,
 * so channel counts, delays, gain ramps and delay transitions all follow the same stream order. A
 * refresh checks the layout first, then reuses the current box or builds a new one around the
 * ramps and transitions already held for each stream. Volume changes reach a published box through
 * its shared ramps, while delay changes need another refresh.
 */
#include "audio/SessionOutputRouting.h"

#include <algorithm>
#include <cmath>

#include "audio/SyncDelayMilliseconds.h"

namespace harlune {

float softwareGain(double volume) noexcept {
    // Infinity counts as 0 here, not as full volume; a volume of 0.5 gives a gain of 0.25.
    const double clamped = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    return static_cast<float>(clamped * clamped);
}

float SessionOutputRouting::gainFor(std::uint32_t deviceID) const {
    const auto found = outputVolumes.find(deviceID);
    return found == outputVolumes.end() ? 1.0f : softwareGain(found->second);
}

int SessionOutputRouting::delayFrames(std::uint32_t deviceID) const {
    const auto found = delayMilliseconds.find(deviceID);
    double milliseconds = found == delayMilliseconds.end() ? 0.0 : found->second;
    // Not a number would pass both limits and then not convert to an integer.
    if (!std::isfinite(milliseconds)) milliseconds = 0.0;
    milliseconds = std::clamp(milliseconds, 0.0, maximumSyncDelayMilliseconds);
    const int frames = static_cast<int>(milliseconds / 1000.0 * render_.sampleRate());
    // A delayed read starts this far behind the cycle's first frame, so the delay and a full mix
    // buffer must fit in the ring together. 100 ms at 48000 Hz is 4800 frames, if the ring has
    // room.
    return std::min(frames, std::max(0, render_.historyCapacity() - render_.mixBufFrames()));
}

void SessionOutputRouting::setOutputVolumes(std::unordered_map<std::uint32_t, double> volumes) {
    outputVolumes = std::move(volumes);
    for (auto& [key, ramp] : outputGainRamps) ramp->target.setValue(gainFor(key.deviceID));
}

void SessionOutputRouting::withdraw() {
    topologyNeedsRefresh = true;
    // Without a box the render plays silence. `currentSnapshot` stays, so a later refresh that
    // matches it can publish it again.
    render_.routingSnapshot.store(nullptr);
}

void SessionOutputRouting::refreshRoutingSnapshot(std::uint32_t aggregateDeviceID,
                                                  const std::vector<std::uint32_t>& outputDeviceIDs,
                                                  int tapInputBufferIndex,
                                                  const OutputChannelCountReader& outputChannelCounts) {
    if (aggregateDeviceID == 0) return;
    const std::vector<int> counts = outputChannelCounts(aggregateDeviceID);
    if (counts.empty() || std::any_of(counts.begin(), counts.end(), [](int count) { return count < 1; })) {
        return withdraw();
    }

    std::vector<int> expected;
    std::vector<int> deviceIndices;
    std::vector<int> delays;
    for (std::size_t i = 0; i < outputDeviceIDs.size(); ++i) {
        const int delay = delayFrames(outputDeviceIDs[i]);
        for (int count : outputChannelCounts(outputDeviceIDs[i])) {
            expected.push_back(count);
            deviceIndices.push_back(static_cast<int>(i));
            delays.push_back(delay);
        }
    }
    // Order counts as well as the numbers: devices with streams {2} and {1, 2} need exactly {2, 1,
    // 2}.
    if (expected != counts) return withdraw();
    topologyNeedsRefresh = false;

    std::vector<std::uint32_t> streamDevices;
    for (int index : deviceIndices) streamDevices.push_back(outputDeviceIDs[static_cast<std::size_t>(index)]);
    auto snapshot = StereoOutputRoutingSnapshot::build(
        StereoOutputRoutingSnapshot::normalizedLayout(counts, deviceIndices), delays);

    if (currentSnapshot && currentSnapshot->snapshot == snapshot &&
        currentSnapshot->tapInputBufferIndex == tapInputBufferIndex && currentSnapshot->outputDeviceIDs == streamDevices) {
        render_.routingSnapshot.store(currentSnapshot);
        return;
    }

    std::vector<OutputStreamKey> keys;
    std::unordered_map<std::uint32_t, int> streamsSoFar;
    // Streams are numbered within their device: devices 7, 7, 9 give {7, 0}, {7, 1}, {9, 0}.
    for (std::uint32_t device : streamDevices) keys.push_back({device, streamsSoFar[device]++});

    std::vector<std::shared_ptr<OutputGainRamp>> ramps;
    for (const OutputStreamKey& key : keys) {
        auto& ramp = outputGainRamps[key];
        if (!ramp) ramp = std::make_shared<OutputGainRamp>(gainFor(key.deviceID));
        ramps.push_back(ramp);
    }
    std::vector<std::shared_ptr<OutputDelayTransition>> transitions;
    for (std::size_t s = 0; s < keys.size(); ++s) {
        auto& transition = outputDelayTransitions[keys[s]];
        // A kept transition still holds the delay last played, and the render starts a crossfade
        // when the snapshot's delay differs from it.
        if (!transition) transition = std::make_shared<OutputDelayTransition>(snapshot.delayFrames[s], render_.sampleRate());
        transitions.push_back(transition);
    }

    currentSnapshot = std::make_shared<StereoOutputRoutingSnapshotBox>(
        std::move(snapshot), tapInputBufferIndex, std::move(ramps), std::move(streamDevices), std::move(transitions));
    render_.routingSnapshot.store(currentSnapshot);
}

}  // namespace harlune
