#pragma once

#include <atomic>
#include <cstdint>

namespace harlune::platform {

// Where a process is in what it plays. The device it plays on moves it on by one period per cycle
// while it plays, and every reader hears it from there: the device itself, and a tap that starts
// listening at any time (a new aggregate after a rebuild included), so a process's sound never
// restarts because someone else listens to it. Positions are frames at a reader's rate; the
// timeline counts at its device's rate and converts. Lock-free: devices read it on their I/O
// threads while the one playing the process moves it on.
class ProcessTimeline {
public:
    // The frame the process is at now, counted at `sampleRate`.
    std::uint64_t position(double sampleRate) const noexcept;
    // The device the process plays on played `frames` frames at `sampleRate`.
    void advance(std::uint32_t frames, double sampleRate) noexcept;

private:
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<double> rate_{0.0};  // what frames_ counts in; 0 until the first period
};

}  // namespace harlune::platform
