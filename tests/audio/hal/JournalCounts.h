#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/coreaudio/AudioSystem.h"

namespace harlune::testsupport {

// How many calls of `operation` the audio system's journal holds.
inline std::size_t callCount(const platform::AudioSystem& audio, platform::AudioOperation operation) {
    const auto calls = audio.journal();
    return std::size_t(std::count_if(calls.begin(), calls.end(),
                                     [&](const platform::AudioCall& call) { return call.operation == operation; }));
}

// Whether the call only lets a listener go or reads a tap's or device's UID: all the engine may do
// with an object of the audio service from before a restart, where the ID may name another object.
inline bool isHarmlessOnAStaleObject(const platform::AudioCall& call) {
    using platform::AudioOperation;
    if (call.operation == AudioOperation::removeListener) return true;
    const bool read = call.operation == AudioOperation::propertyDataSize || call.operation == AudioOperation::getProperty;
    return read && (call.selector == platform::selector::tapUID || call.selector == platform::selector::uid);
}

}  // namespace harlune::testsupport
