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

}  // namespace harlune::testsupport
