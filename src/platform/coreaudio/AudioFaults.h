#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/coreaudio/AudioTypes.h"

namespace harlune::platform {

// Every call of the simulated audio system's interface, for faults and the journal.
enum class AudioOperation {
    propertyDataSize,
    getProperty,
    setProperty,
    hasProperty,
    addListener,
    removeListener,
    createTap,
    destroyTap,
    createAggregate,
    destroyAggregate,
    createIOProc,
    startDevice,
    stopDevice,
    destroyIOProc,
};

std::string_view toString(AudioOperation operation);

// One journal line. `object` is the object the call addressed (0 for creations, the device for
// IOProc calls); `selector` is 0 outside the property calls.
struct AudioCall {
    AudioOperation operation{};
    AudioObjectID object = unknownObject;
    std::uint32_t selector = 0;
    OSStatus status = status::ok;
    bool operator==(const AudioCall&) const = default;
};

// Makes calls of `operation` fail with `status`, optionally only for one object or one selector;
// `count` calls in all (every call while unset). A refused has-query answers false.
struct AudioFault {
    AudioOperation operation{};
    OSStatus status = status::unspecified;
    std::optional<AudioObjectID> object{};
    std::optional<std::uint32_t> selector{};
    std::optional<int> count = 1;
};

// Makes a property answer claim `bytes` bytes: a size query answers `bytes`; a read reports
// `bytes` and copies at most that many (padding with zeros past the real value) and never more
// than the caller's buffer. Shorter than the value gives a short answer, longer an oversized one.
struct AnswerSizeFault {
    AudioOperation operation = AudioOperation::getProperty;  // propertyDataSize or getProperty
    std::optional<AudioObjectID> object{};
    std::optional<std::uint32_t> selector{};
    std::uint32_t bytes = 0;
    std::optional<int> count = 1;
};

// Makes I/O cycles of a device misbehave: `count` cycles in all (every cycle while unset).
enum class IOCycleFaultKind {
    oversizedBuffer,    // every buffer of the cycle holds `frames` frames, more than the device's buffer size
    shortOutputBuffer,  // output stream `stream` holds only `frames` frames, fewer than the tap's buffer
};

struct IOCycleFault {
    IOCycleFaultKind kind{};
    AudioObjectID device = unknownObject;
    std::uint32_t frames = 0;
    std::size_t stream = 0;
    std::optional<int> count = 1;
};

// An armed I/O fault. The I/O cycle that uses it counts `remaining` down (below zero: unlimited);
// the count is shared so that a cycle can use it up without the system's lock.
struct ArmedIOCycleFault {
    IOCycleFault fault;
    std::shared_ptr<std::atomic<int>> remaining;

    // Uses one cycle of the fault if any is left.
    bool take() const;
};

// The armed faults. Not thread-safe: the audio system guards it with its own lock.
class AudioFaults {
public:
    void add(AudioFault fault) { faults_.push_back(fault); }
    void add(AnswerSizeFault fault) { answerSizes_.push_back(fault); }
    void add(IOCycleFault fault);
    void clear();

    // The status of the first armed fault that matches the call, using up one of its count.
    std::optional<OSStatus> take(AudioOperation operation, AudioObjectID object, std::uint32_t selector);
    std::optional<std::uint32_t> takeAnswerSize(AudioOperation operation, AudioObjectID object,
                                                std::uint32_t selector);

    // The first armed I/O fault of this kind for the device; spent ones are dropped first.
    std::optional<ArmedIOCycleFault> ioCycleFault(AudioObjectID device, IOCycleFaultKind kind);

private:
    std::vector<AudioFault> faults_;
    std::vector<AnswerSizeFault> answerSizes_;
    std::vector<ArmedIOCycleFault> ioCycleFaults_;
};

}  // namespace harlune::platform
