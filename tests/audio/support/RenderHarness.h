#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/MasterAudioParameters.h"
#include "audio/RealtimeAudioParameters.h"
#include "audio/SessionOutputRouting.h"
#include "audio/SessionRender.h"

namespace harlune::test {

// The output devices of the fake layouts.
inline constexpr std::uint32_t deviceA = 10;
inline constexpr std::uint32_t deviceB = 20;

// A session's render and routing on a small fake layout of output devices, without an audio
// system: the aggregate (device 1) lists the streams of `outputs` in order unless a test overrides
// what it reports. Rendering is on and the history is sized, as after a session's build.
class RenderHarness {
public:
    static constexpr std::uint32_t aggregate = 1;

    RenderHarness(std::map<std::uint32_t, std::vector<int>> deviceStreams, std::vector<std::uint32_t> outputs,
                  double sampleRate = 48000.0);

    // Devices A and B with one stereo stream each.
    static RenderHarness twoStereoDevices(double sampleRate = 48000.0);

    void refresh(int tapInputBufferIndex = 0);
    std::vector<int> channelCounts(std::uint32_t device) const;

    std::map<std::uint32_t, std::vector<int>> deviceStreams;
    std::vector<std::uint32_t> outputs;
    std::optional<std::vector<int>> aggregateStreams;  // what the aggregate reports, when overridden

    std::shared_ptr<RealtimeAudioParameters> parameters;
    std::shared_ptr<MasterAudioParameters> master;
    SessionRender render;
    SessionOutputRouting routing;
};

// The interleaved float buffers of one I/O cycle, and their descriptions for the render.
class CycleBuffers {
public:
    // One input buffer per entry of `inputChannels` and one output per entry of `outputChannels`,
    // each `frames` frames long.
    CycleBuffers(std::vector<int> inputChannels, std::vector<int> outputChannels, int frames);

    // Resizes one buffer; its description follows.
    void setInputFrames(std::size_t index, int frames);
    void setOutputFrames(std::size_t index, int frames);

    std::span<float> input(std::size_t index) { return inputData[index]; }
    std::span<const float> output(std::size_t index) const { return outputData[index]; }
    float sample(std::size_t output, int frame, int channel) const {
        return outputData[output][static_cast<std::size_t>(frame * outputs[output].channels) + channel];
    }

    void run(SessionRender& render) { render.render(inputs, outputs); }

    std::vector<std::vector<float>> inputData;
    std::vector<std::vector<float>> outputData;
    std::vector<RenderBuffer> inputs;
    std::vector<RenderBuffer> outputs;

private:
    static void describe(RenderBuffer& buffer, std::vector<float>& data, int frames);
};

}  // namespace harlune::test
