#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/coreaudio/AudioFaults.h"
#include "platform/coreaudio/AudioSignal.h"
#include "platform/coreaudio/AudioTypes.h"
#include "platform/coreaudio/FrameRing.h"
#include "platform/coreaudio/ProcessTimeline.h"

namespace harlune::platform {

// Where one tap's reader is in a process's timeline: nowhere until its first cycle, which starts
// where the process is then; from there it moves on by the reader's own periods. Only the reading
// device's I/O touches it, and it outlives the reader's plans, so a new plan carries on.
struct IOCursor {
    std::optional<std::uint64_t> next{};
};

// A process as one reader hears it.
struct IOSource {
    ProcessSignal signal{};
    std::shared_ptr<ProcessTimeline> timeline{};
    std::shared_ptr<IOCursor> cursor{};  // a tap's; the device the process plays on reads the timeline
};

// An input stream of a device's I/O cycle: a sub-device's input (silence) or a tap's stream.
struct IOInputStream {
    std::uint32_t channels = 0;
    bool active = true;  // an inactive stream keeps its place, without data
    bool mixdown = true;  // a tap's processes summed as stereo; else each spread over `channels`
    std::vector<IOSource> sources{};  // what the tap hears; none for a sub-device's input
};

// An output stream of a device's I/O cycle and where its audio goes: the bus that the device
// owning the stream plays from, or nowhere when that device is not recorded.
struct IOOutputStream {
    std::uint32_t channels = 0;
    std::shared_ptr<FrameRing> bus{};
};

// What a recorded output device plays each period: the buses of the IOProcs writing to its
// streams, plus the processes heard directly (on its first stream), times each channel's gain.
struct IOPlayback {
    std::vector<std::uint32_t> streamChannels{};
    std::vector<std::size_t> streamOffsets{};  // first channel of each stream in a frame
    std::uint32_t totalChannels = 0;
    std::vector<std::pair<std::size_t, std::shared_ptr<FrameRing>>> buses{};  // (stream, bus)
    std::vector<IOSource> direct{};
    std::vector<float> gains{};  // per channel: the device's volume, 0 while muted
    std::shared_ptr<FrameRing> recording{};
};

struct IOProcEntry {
    AudioDeviceIOProc proc = nullptr;
    void* clientData = nullptr;
};

// Everything one device's I/O cycle needs, built on the system's side whenever the world changes
// and handed to the device's I/O as a whole. The scratch buffers are sized here, so that a cycle
// allocates nothing; only the one device's cycle ever touches them.
struct IOPlan {
    AudioObjectID device = unknownObject;
    double sampleRate = 48000.0;
    std::uint32_t frames = 512;
    std::vector<IOProcEntry> ioProcs{};  // the running ones
    // The processes playing on this device: each cycle moves them on by one period.
    std::vector<std::shared_ptr<ProcessTimeline>> clocked{};
    std::vector<IOInputStream> inputs{};
    std::vector<IOOutputStream> outputs{};
    std::optional<IOPlayback> playback{};
    std::optional<ArmedIOCycleFault> oversized{};
    std::optional<ArmedIOCycleFault> shortOutput{};

    // Sizes the scratch for the largest cycle this plan can run.
    void allocateScratch();
    std::uint32_t maxFrames() const;

    struct Scratch {
        std::vector<std::vector<float>> inputs;
        std::vector<std::vector<float>> outputs;
        std::vector<std::vector<float>> mixed;  // the sum of every IOProc's outputs
        std::vector<AudioBuffer> inputList;     // storage of an AudioBufferList
        std::vector<AudioBuffer> outputList;
        std::vector<float> stereo;
        std::vector<float> frame;               // one period of every playback channel
        std::vector<float> bus;
    } scratch{};
};

}  // namespace harlune::platform
