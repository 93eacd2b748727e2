#pragma once

#include <memory>

#include "audio/RealtimeAtomicWrappers.h"

namespace harlune {

// One mixer row's values shared with the render: `volume` is the linear gain (the row's slider
// value squared), `peak` the post-gain peak of the last render cycle, written by the render.
class RealtimeAudioParameters {
public:
    // Null when any of the three cells cannot be allocated; the caller decides what to do.
    static std::shared_ptr<RealtimeAudioParameters> make(float volume, bool muted);

    RealtimeAudioParameters(AtomicFloat volume, AtomicBool muted, AtomicFloat peak) noexcept;

    AtomicFloat volume;
    AtomicBool muted;
    AtomicFloat peak;
};

}  // namespace harlune
