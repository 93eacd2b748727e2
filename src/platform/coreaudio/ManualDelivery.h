#pragma once

#include <cstddef>

#include "platform/coreaudio/AudioSystem.h"
#include "platform/dispatch/ManualLoop.h"

namespace harlune::platform {

// For driving the simulated audio system in manual mode: hands its pending notifications to their
// listeners and runs what they posted on the main queue, again and again until neither has
// anything left (a handler's change may notify in turn). Returns how many listener calls were made.
std::size_t deliverUntilIdle(AudioSystem& audio, ManualLoop& mainQueue);

}  // namespace harlune::platform
