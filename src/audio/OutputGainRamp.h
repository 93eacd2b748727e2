#pragma once

#include "audio/RealtimeAtomicWrappers.h"

namespace harlune {

// The software gain of one output stream. The main thread sets `target`; the render ramps from
// `previousGain` to it across one buffer and then stores what it reached in `previousGain`, which
// only the render writes once the ramp is published.
class OutputGainRamp {
public:
    // Starts settled at `gain`, so a new ramp does not fade. Stops the program when the target
    // cell cannot be allocated.
    explicit OutputGainRamp(float gain);

    AtomicFloat target;
    float previousGain;
};

}  // namespace harlune
