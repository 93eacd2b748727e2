#pragma once

#include "audio/RealtimeAtomicWrappers.h"

namespace harlune {

// The master gain (master volume squared) and mute, shared by every session's render. Written only
// by the system takeover on the main thread.
class MasterAudioParameters {
public:
    // Gain 1.0, not muted. Stops the program when a cell cannot be allocated.
    MasterAudioParameters();

    AtomicFloat gain;
    AtomicBool muted;
};

}  // namespace harlune
