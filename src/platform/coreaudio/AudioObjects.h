#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/AggregateDeviceDescription.h"
#include "platform/coreaudio/AudioSignal.h"
#include "platform/coreaudio/AudioTypes.h"
#include "platform/coreaudio/ProcessTimeline.h"
#include "platform/coreaudio/TapDescription.h"

// The objects of the simulated audio system: the values a test or scene builds them from, and the
// records the system keeps.
namespace harlune::platform {

// Where a device's output volume lives: nowhere, on the main element 0, or on one element per
// output channel (1 to n).
enum class VolumeControl { none, main, perChannel };

struct DeviceSpec {
    std::string uid{};
    std::string name{};
    std::uint32_t transportType = transport::builtIn;
    std::vector<std::uint32_t> outputStreams{2};  // channels of each output stream
    std::vector<std::uint32_t> inputStreams{};  // channels of each input stream
    double sampleRate = 48000.0;
    std::uint32_t bufferFrameSize = 512;
    VolumeControl volumeControl = VolumeControl::main;
    float volume = 1.0f;  // the first value of every volume element
    bool hasMute = true;
    bool muted = false;
    bool operator==(const DeviceSpec&) const = default;
};

struct ProcessSpec {
    std::int32_t pid = 0;
    std::string bundleID{};
    std::optional<std::int32_t> responsiblePID{};  // the application a helper process works for
    std::string outputDeviceUID{};  // empty: the default output
    bool playing = false;                        // drives 'piro'
    ProcessSignal signal{};                      // what it plays while playing
    bool operator==(const ProcessSpec&) const = default;
};

struct StreamObject {
    AudioObjectID device = unknownObject;  // the device whose stream it is
    bool active = true;
};

struct DeviceObject {
    DeviceSpec spec;  // for an aggregate, the shape derived from its members
    std::vector<AudioObjectID> outputStreamIDs;
    std::vector<AudioObjectID> inputStreamIDs;
    std::map<std::uint32_t, float> volumes;                // by element
    std::optional<AggregateDeviceDescription> aggregate;  // set for aggregate devices
};

struct ProcessObject {
    ProcessSpec spec;
    std::shared_ptr<ProcessTimeline> timeline = std::make_shared<ProcessTimeline>();
};

struct TapObject {
    TapDescription description;
    std::string uid{};
};

struct IOProcObject {
    AudioObjectID device = unknownObject;
    AudioDeviceIOProc proc = nullptr;
    void* clientData = nullptr;
    bool running = false;
};

// Live objects, for leak checks.
struct AudioLiveCounts {
    std::size_t taps = 0;
    std::size_t aggregates = 0;
    std::size_t ioProcs = 0;
    std::size_t listeners = 0;
    std::size_t runningDevices = 0;
    bool operator==(const AudioLiveCounts&) const = default;
};

enum class AudioClockMode {
    manual,    // nothing runs by itself; the test delivers notifications and runs I/O cycles
    realtime,  // a notification thread delivers listener calls; devices cycle on I/O threads
};

}  // namespace harlune::platform
