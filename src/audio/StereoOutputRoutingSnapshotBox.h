#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/OutputDelayTransition.h"
#include "audio/OutputGainRamp.h"
#include "audio/StereoOutputRoutingSnapshot.h"

namespace harlune {

// Everything the render needs about the output streams, in arrays indexed by output buffer, so a
// cycle does no lookup and no allocation. Every array has one entry per stream of the snapshot and
// no pointer is null, so the render indexes them without checks. Built and published once on the
// main thread and never changed; the ramps and transitions it points to are the render's to update.
class StereoOutputRoutingSnapshotBox {
public:
    StereoOutputRoutingSnapshotBox(StereoOutputRoutingSnapshot snapshot, int tapInputBufferIndex,
                                   std::vector<std::shared_ptr<OutputGainRamp>> outputGains,
                                   std::vector<std::uint32_t> outputDeviceIDs,
                                   std::vector<std::shared_ptr<OutputDelayTransition>> outputDelays)
        : snapshot(std::move(snapshot)),
          tapInputBufferIndex(tapInputBufferIndex),
          outputGains(std::move(outputGains)),
          outputDeviceIDs(std::move(outputDeviceIDs)),
          outputDelays(std::move(outputDelays)) {}

    const StereoOutputRoutingSnapshot snapshot;
    const int tapInputBufferIndex;  // the tap's buffer among the aggregate's input buffers
    const std::vector<std::shared_ptr<OutputGainRamp>> outputGains;
    const std::vector<std::uint32_t> outputDeviceIDs;  // the sub-device of each stream
    const std::vector<std::shared_ptr<OutputDelayTransition>> outputDelays;
};

}  // namespace harlune
