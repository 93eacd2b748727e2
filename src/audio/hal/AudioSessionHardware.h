#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/PropertyListener.h"
#include "platform/coreaudio/AggregateDeviceDescription.h"
#include "platform/coreaudio/AudioTypes.h"
#include "platform/dispatch/Executor.h"

namespace harlune::platform {
class AudioSystem;
}

namespace harlune {

// Every Core Audio operation an application audio session makes, so that the session runs on the
// audio system or on a replacement record. Statuses come back unchanged; reads fail soft to the
// neutral value each field names. Listener handlers run on the main queue. Main thread.
struct AudioSessionHardware {
    std::function<platform::OSStatus(const platform::AggregateDeviceDescription& description,
                                     platform::AudioObjectID* outDevice)>
        createAggregate;
    std::function<platform::OSStatus(platform::AudioObjectID device)> destroyAggregate;
    // The new IOProc's ID goes to `outID`; 0 means none.
    std::function<platform::OSStatus(platform::AudioObjectID device, platform::AudioDeviceIOProc proc, void* clientData,
                                     platform::AudioDeviceIOProcID* outID)>
        createIOProc;
    std::function<platform::OSStatus(platform::AudioObjectID device, platform::AudioDeviceIOProcID ioProc)> start;
    std::function<platform::OSStatus(platform::AudioObjectID device, platform::AudioDeviceIOProcID ioProc)> stop;
    std::function<platform::OSStatus(platform::AudioObjectID device, platform::AudioDeviceIOProcID ioProc)>
        destroyIOProc;
    std::function<std::optional<std::string>(platform::AudioObjectID device)> deviceUID;
    // 0 when it cannot be read.
    std::function<std::uint32_t(platform::AudioObjectID device)> bufferFrameSize;
    // 48000.0 when it cannot be read.
    std::function<double(platform::AudioObjectID device)> sampleRate;
    // Channels of each output buffer; empty when the layout cannot be read.
    std::function<std::vector<int>(platform::AudioObjectID device)> outputChannelCounts;
    // The device's input streams, in buffer-list order.
    std::function<std::vector<platform::AudioObjectID>(platform::AudioObjectID device)> inputStreams;
    // Deactivates a stream; whether Core Audio agreed is not reported.
    std::function<void(platform::AudioObjectID stream)> disableInputStream;
    // Listens to the device's stream layout in `scope`.
    std::function<PropertyListenerCancel(platform::AudioObjectID device, std::uint32_t scope,
                                         PropertyListenerHandler handler)>
        addStreamListener;
    // Listens to a global property of the device (its sample rate or buffer size).
    std::function<PropertyListenerCancel(platform::AudioObjectID device, std::uint32_t selector,
                                         PropertyListenerHandler handler)>
        addFormatListener;
    // False: sessions start no maintenance timer.
    bool automaticScheduling = true;

    // The record on the audio system, with listener handlers on `mainQueue`. Both must outlive every
    // session that uses the record.
    static AudioSessionHardware live(platform::AudioSystem& system, platform::Executor& mainQueue);

    // The name of the first operation the record lacks; none when it has them all.
    const char* missingOperation() const;
};

}  // namespace harlune
