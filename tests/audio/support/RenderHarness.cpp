/*
 * Builds a session's render and routing over a made-up device layout, and the sample buffers to
 * run them on. The routing asks the harness for channel counts through a callback, and
 * CycleBuffers keeps each buffer's description in step with the memory it points to.
 */
#include "audio/support/RenderHarness.h"

namespace harlune::test {

// The members are built in the order of the header, which puts the parameters before the render
// that takes them and the render before the routing.
RenderHarness::RenderHarness(std::map<std::uint32_t, std::vector<int>> deviceStreams,
                             std::vector<std::uint32_t> outputs, double sampleRate)
    : deviceStreams(std::move(deviceStreams)),
      outputs(std::move(outputs)),
      parameters(RealtimeAudioParameters::make(1.0f, false)),
      master(std::make_shared<MasterAudioParameters>()),
      render(parameters, master),
      routing(render) {
    render.prepareHistory(sampleRate);
    // Starting the last gain at the current one means no gain change is pending when the first
    // cycle runs.
    render.setLastGain(currentGain(*parameters, *master));
    render.renderingEnabled->setValue(true);
}

RenderHarness RenderHarness::twoStereoDevices(double sampleRate) {
    return RenderHarness({{deviceA, {2}}, {deviceB, {2}}}, {deviceA, deviceB}, sampleRate);
}

// With A and B at one stereo stream each, the aggregate answers {2, 2}. An entry of `outputs`
// without a layout makes at() throw, whereas asking for an unknown device directly gives an empty
// list.
std::vector<int> RenderHarness::channelCounts(std::uint32_t device) const {
    if (device == aggregate) {
        if (aggregateStreams) return *aggregateStreams;
        std::vector<int> all;
        for (std::uint32_t output : outputs) {
            const auto& streams = deviceStreams.at(output);
            all.insert(all.end(), streams.begin(), streams.end());
        }
        return all;
    }
    const auto found = deviceStreams.find(device);
    return found == deviceStreams.end() ? std::vector<int>{} : found->second;
}

// The callback answers from the layout as it stands when called, so a test can change the public
// fields and refresh again.
void RenderHarness::refresh(int tapInputBufferIndex) {
    routing.refreshRoutingSnapshot(aggregate, outputs, tapInputBufferIndex,
                                   [this](std::uint32_t device) { return channelCounts(device); });
}

CycleBuffers::CycleBuffers(std::vector<int> inputChannels, std::vector<int> outputChannels, int frames)
    : inputData(inputChannels.size()),
      outputData(outputChannels.size()),
      inputs(inputChannels.size()),
      outputs(outputChannels.size()) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].channels = static_cast<std::uint32_t>(inputChannels[i]);
        describe(inputs[i], inputData[i], frames);
    }
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        outputs[k].channels = static_cast<std::uint32_t>(outputChannels[k]);
        describe(outputs[k], outputData[k], frames);
    }
}

void CycleBuffers::setInputFrames(std::size_t index, int frames) {
    describe(inputs[index], inputData[index], frames);
}

void CycleBuffers::setOutputFrames(std::size_t index, int frames) {
    describe(outputs[index], outputData[index], frames);
}

// 512 frames of 2 channels become 1024 zeroed floats and 4096 bytes. A buffer of 0 channels is
// sized as if it had one. assign() may move the storage, so the pointer is taken afterwards, and
// `channels` has to be set before this runs.
void CycleBuffers::describe(RenderBuffer& buffer, std::vector<float>& data, int frames) {
    data.assign(static_cast<std::size_t>(frames) * std::max<std::uint32_t>(buffer.channels, 1), 0.0f);
    buffer.byteSize = static_cast<std::uint32_t>(data.size() * sizeof(float));
    buffer.data = data.data();
}

}  // namespace harlune::test
