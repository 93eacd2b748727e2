/*
 * Lets tests read and write properties as plain C++ values and record the notifications they
 * cause. The readers for lists and strings build on readBytes, which asks for the size and then
 * for the data; read and write handle one value whose type sets the size. RecordingListener
 * registers itself as the callback's data pointer and collects calls until taken() empties it.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/AudioSystem.h"

// Small readers and a recording listener for the simulator's own tests.
namespace harlune::platform::testsupport {

inline std::vector<std::uint8_t> readBytes(AudioSystem& system, AudioObjectID object, AudioPropertyAddress address,
                                           OSStatus* outStatus = nullptr) {
    std::uint32_t size = 0;
    OSStatus result = system.propertyDataSize(object, address, &size);
    std::vector<std::uint8_t> bytes(size);
    if (result == status::ok) {
        result = system.getPropertyData(object, address, &size, bytes.data());
        // The answer may report more bytes than were asked for, so the smaller size counts: a
        // claim of 12 for a buffer of 8 keeps 8.
        bytes.resize(std::min<std::size_t>(size, bytes.size()));
    }
    if (outStatus) *outStatus = result;
    if (result != status::ok) bytes.clear();
    return bytes;
}

// The returned size must equal that of T, so a short or oversized answer gives nullopt just as a
// failed call does.
template <typename T>
std::optional<T> read(AudioSystem& system, AudioObjectID object, AudioPropertyAddress address) {
    T value{};
    std::uint32_t size = sizeof value;
    if (system.getPropertyData(object, address, &size, &value) != status::ok || size != sizeof value) return std::nullopt;
    return value;
}

inline std::vector<AudioObjectID> readList(AudioSystem& system, AudioObjectID object, AudioPropertyAddress address) {
    auto bytes = readBytes(system, object, address);
    // The division drops an incomplete last ID: 6 bytes give one.
    std::vector<AudioObjectID> ids(bytes.size() / sizeof(AudioObjectID));
    if (!ids.empty()) std::memcpy(ids.data(), bytes.data(), ids.size() * sizeof(AudioObjectID));
    return ids;
}

inline std::string readString(AudioSystem& system, AudioObjectID object, AudioPropertyAddress address) {
    auto bytes = readBytes(system, object, address);
    return std::string(bytes.begin(), bytes.end());
}

template <typename T>
OSStatus write(AudioSystem& system, AudioObjectID object, AudioPropertyAddress address, T value) {
    return system.setPropertyData(object, address, sizeof value, &value);
}

// An IOProc that leaves its outputs silent.
inline OSStatus silentIOProc(AudioObjectID, const AudioBufferList*, AudioBufferList*, void*) {
    return 0;
}

// Records every call it receives (the object and selector of each), from any thread.
struct RecordingListener {
    struct Call {
        AudioObjectID object;
        std::uint32_t selector;
        bool operator==(const Call&) const = default;
    };

    static OSStatus proc(AudioObjectID object, std::uint32_t count, const AudioPropertyAddress* addresses, void* data) {
        auto* self = static_cast<RecordingListener*>(data);
        std::lock_guard lock(self->mutex);
        for (std::uint32_t i = 0; i < count; ++i) self->calls.push_back({object, addresses[i].selector});
        // Called with the mutex held, after the calls are recorded.
        if (self->onCall) self->onCall();
        return 0;
    }

    // Passes this as the data pointer, so the listener must stay in place while calls can still
    // arrive.
    OSStatus listen(AudioSystem& system, AudioObjectID object, AudioPropertyAddress address) {
        return system.addPropertyListener(object, address, &RecordingListener::proc, this);
    }

    std::vector<Call> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    std::mutex mutex;
    std::vector<Call> calls;
    std::function<void()> onCall;
};

}  // namespace harlune::platform::testsupport
