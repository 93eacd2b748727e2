#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/RealtimeThread.h"

namespace harlune::platform::testsupport {

// An IOProc for the simulator's tests: records the shape of every buffer and the data of the
// input buffers it receives, and writes a constant (per output stream) into its outputs.
struct IOProcProbe {
    struct Buffer {
        std::uint32_t channels = 0;
        std::uint32_t byteSize = 0;
        bool hasData = false;
        bool operator==(const Buffer&) const = default;
    };
    struct Call {
        AudioObjectID device = unknownObject;
        bool realtime = false;
        std::vector<Buffer> inputs;
        std::vector<Buffer> outputs;
        std::vector<std::vector<float>> inputData;  // empty for a buffer without data
    };

    static OSStatus proc(AudioObjectID device, const AudioBufferList* input, AudioBufferList* output, void* data) {
        auto* self = static_cast<IOProcProbe*>(data);
        Call call{device, isRealtimeThread(), {}, {}, {}};
        for (std::uint32_t i = 0; i < input->bufferCount; ++i) {
            const AudioBuffer& buffer = input->buffers[i];
            call.inputs.push_back({buffer.channels, buffer.byteSize, buffer.data != nullptr});
            const auto* samples = static_cast<const float*>(buffer.data);
            call.inputData.emplace_back(samples, samples ? samples + buffer.byteSize / sizeof(float) : samples);
        }
        for (std::uint32_t k = 0; k < output->bufferCount; ++k) {
            AudioBuffer& buffer = output->buffers[k];
            call.outputs.push_back({buffer.channels, buffer.byteSize, buffer.data != nullptr});
            if (k < self->outputValues.size()) {
                auto* samples = static_cast<float*>(buffer.data);
                for (std::uint32_t i = 0; i < buffer.byteSize / sizeof(float); ++i) samples[i] = self->outputValues[k];
            }
        }
        std::lock_guard lock(self->mutex);
        self->calls.push_back(std::move(call));
        return 0;
    }

    OSStatus install(AudioSystem& system, AudioObjectID device, AudioDeviceIOProcID* outID) {
        OSStatus result = system.createIOProcID(device, &IOProcProbe::proc, this, outID);
        if (result == status::ok) result = system.startDevice(device, *outID);
        return result;
    }

    // One input stream's samples over every call so far.
    std::vector<float> inputStream(std::size_t index) {
        std::lock_guard lock(mutex);
        std::vector<float> joined;
        for (const auto& call : calls) joined.insert(joined.end(), call.inputData[index].begin(), call.inputData[index].end());
        return joined;
    }

    std::vector<float> outputValues{};  // per output stream
    std::mutex mutex{};
    std::vector<Call> calls{};
};

}  // namespace harlune::platform::testsupport
