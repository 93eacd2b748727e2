/*
 * Keeps a frame count with the rate it is counted in, and converts when a reader or the next
 * period uses another rate.
 */
#include "platform/coreaudio/ProcessTimeline.h"

#include <cmath>

namespace harlune::platform {

std::uint64_t ProcessTimeline::position(double sampleRate) const noexcept {
    const std::uint64_t frames = frames_.load(std::memory_order_acquire);
    const double rate = rate_.load(std::memory_order_relaxed);
    if (rate <= 0.0 || rate == sampleRate || !(sampleRate > 0.0)) return frames;
    return std::uint64_t(std::llround(double(frames) * sampleRate / rate));
}

void ProcessTimeline::advance(std::uint32_t frames, double sampleRate) noexcept {
    // Carries the count over to the new rate first: 48000 frames at 48000, then 512 at 44100,
    // gives 44100 + 512 = 44612. Load and store are separate steps, so only one thread may advance
    // at a time.
    const std::uint64_t now = position(sampleRate);
    rate_.store(sampleRate, std::memory_order_relaxed);
    frames_.store(now + frames, std::memory_order_release);
}

}  // namespace harlune::platform
