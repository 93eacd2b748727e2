#pragma once

namespace harlune {

// The crossfade of one output stream from one sync delay to another, over 10 ms of frames. Only
// the render changes `from`, `to` and `progress` once the transition is published.
class OutputDelayTransition {
public:
    // Settled at `delayFrames`.
    OutputDelayTransition(int delayFrames, double sampleRate);

    // 10 ms of frames at the rate, and never fewer than 2.
    static int fadeFramesFor(double sampleRate);

    bool isSettled() const noexcept { return progress >= fadeFrames; }

    int from;
    int to;
    int progress;
    const int fadeFrames;
};

}  // namespace harlune
