#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "audio/OutputDelayTransition.h"
#include "audio/OutputGainRamp.h"
#include "audio/SessionRender.h"
#include "audio/StereoOutputRoutingSnapshotBox.h"

namespace harlune {

// The channel count of each output stream of a device, in stream order (empty when unknown).
using OutputChannelCountReader = std::function<std::vector<int>(std::uint32_t deviceID)>;

// The square of a software volume limited to 0...1; a volume that is not a finite number counts
// as 0.
float softwareGain(double volume) noexcept;

// The main-thread side of a session's output routing: the per-device sync delays and software
// volumes, the per-stream gain ramps and delay transitions (kept by stream so they survive a
// rebuilt snapshot), and the snapshot box it publishes to the session's render.
class SessionOutputRouting {
public:
    explicit SessionOutputRouting(SessionRender& render) : render_(render) {}

    // Rebuilds the snapshot from the aggregate's output streams and publishes it. A layout that
    // does not match the sub-devices withdraws the snapshot and sets `topologyNeedsRefresh`; an
    // unchanged one republishes the same box, so ramps and fades in progress go on undisturbed.
    void refreshRoutingSnapshot(std::uint32_t aggregateDeviceID, const std::vector<std::uint32_t>& outputDeviceIDs,
                                int tapInputBufferIndex, const OutputChannelCountReader& outputChannelCounts);

    // The device's sync delay in frames: 0 to 500 ms at the render's rate, within the history.
    int delayFrames(std::uint32_t deviceID) const;

    // Stores the volumes and retargets every ramp; the render ramps to the new gains on its next
    // cycle.
    void setOutputVolumes(std::unordered_map<std::uint32_t, double> volumes);

    std::unordered_map<std::uint32_t, double> delayMilliseconds;
    std::unordered_map<std::uint32_t, double> outputVolumes;
    std::unordered_map<OutputStreamKey, std::shared_ptr<OutputGainRamp>> outputGainRamps;
    std::unordered_map<OutputStreamKey, std::shared_ptr<OutputDelayTransition>> outputDelayTransitions;
    bool topologyNeedsRefresh = false;
    std::shared_ptr<StereoOutputRoutingSnapshotBox> currentSnapshot;

private:
    float gainFor(std::uint32_t deviceID) const;
    void withdraw();

    SessionRender& render_;
};

}  // namespace harlune
