/*
 * Builds a transition that is already settled, with both delays equal and progress at its end.
 */
#include "audio/OutputDelayTransition.h"

#include <algorithm>

namespace harlune {

int OutputDelayTransition::fadeFramesFor(double sampleRate) {
    // 48000 Hz gives 480 frames; 100 Hz gives 1, raised to 2.
    return std::max(2, static_cast<int>(sampleRate * 0.01));
}

// fadeFrames copies progress, so progress must stay declared before it.
OutputDelayTransition::OutputDelayTransition(int delayFrames, double sampleRate)
    : from(delayFrames), to(delayFrames), progress(fadeFramesFor(sampleRate)), fadeFrames(progress) {}

}  // namespace harlune
