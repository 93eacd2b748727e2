/*
 * Sizes a plan's scratch buffers before its first cycle. allocateScratch() appends to the
 * per-stream lists, so it is meant to run once per plan, after the streams, playback and faults
 * are set.
 */
#include "platform/coreaudio/IOPlan.h"

#include <algorithm>

namespace harlune::platform {

std::uint32_t IOPlan::maxFrames() const {
    std::uint32_t most = frames;
    if (oversized) most = std::max(most, oversized->fault.frames);
    return most;
}

void IOPlan::allocateScratch() {
    const std::size_t most = maxFrames();
    for (const auto& input : inputs) scratch.inputs.emplace_back(input.channels * most, 0.0f);
    for (const auto& output : outputs) {
        scratch.outputs.emplace_back(output.channels * most, 0.0f);
        scratch.mixed.emplace_back(output.channels * most, 0.0f);
    }
    // A buffer list is a count and the buffers; one extra AudioBuffer covers the count.
    scratch.inputList.resize(inputs.size() + 1);
    scratch.outputList.resize(outputs.size() + 1);
    scratch.stereo.resize(2 * most);
    if (playback) {
        // Playback uses the plain period even when an oversized cycle is armed.
        scratch.frame.resize(playback->totalChannels * std::size_t(frames));
        // Buses are read one after another into the same buffer, so the widest stream decides its
        // size.
        std::uint32_t widest = 1;
        for (auto channels : playback->streamChannels) widest = std::max(widest, channels);
        scratch.bus.resize(widest * std::size_t(frames));
    }
}

}  // namespace harlune::platform
