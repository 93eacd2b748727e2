/*
 * Builds signal descriptions and renders them into interleaved stereo blocks. Apart from custom
 * callbacks, a sample depends just on the signal, the sample rate and the absolute frame number,
 * so blocks rendered separately join without a seam.
 */
#include "platform/coreaudio/AudioSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace harlune::platform {

ProcessSignal ProcessSignal::sine(double leftFrequency, double rightFrequency, float amplitude) {
    return {.kind = SignalKind::sine, .leftFrequency = leftFrequency, .rightFrequency = rightFrequency, .amplitude = amplitude};
}

ProcessSignal ProcessSignal::impulseTrain(std::uint32_t interval, float amplitude) {
    return {.kind = SignalKind::impulseTrain, .amplitude = amplitude, .interval = interval};
}

ProcessSignal ProcessSignal::custom(SignalCallback callback) {
    // Copies of the signal share one callback, and equality compares the pointer: two calls with
    // the same function give unequal signals.
    return {.kind = SignalKind::callback, .callback = std::make_shared<const SignalCallback>(std::move(callback))};
}

namespace {

// The phase is reduced in double precision so that hours of frames keep the sine exact.
float sineAt(double frequency, double sampleRate, std::uint64_t frame, float amplitude) {
    // At 1000 Hz and 48000 frames per second, frame 60 is 1.25 cycles in; dropping the whole cycle
    // leaves 0.25, the sine's peak.
    const double cycles = frequency * double(frame) / sampleRate;
    return amplitude * float(std::sin(2.0 * std::numbers::pi * (cycles - std::floor(cycles))));
}

}  // namespace

void renderSignal(const ProcessSignal& signal, double sampleRate, std::uint64_t first, std::uint32_t frames,
                  float* stereo) {
    // Clearing first gives the gaps between impulses, and an empty callback leaves silence.
    std::fill(stereo, stereo + 2 * std::size_t(frames), 0.0f);
    switch (signal.kind) {
    case SignalKind::silence: return;
    case SignalKind::sine:
        for (std::uint32_t i = 0; i < frames; ++i) {
            stereo[2 * i] = sineAt(signal.leftFrequency, sampleRate, first + i, signal.amplitude);
            stereo[2 * i + 1] = sineAt(signal.rightFrequency, sampleRate, first + i, signal.amplitude);
        }
        return;
    case SignalKind::impulseTrain:
        if (signal.interval == 0) return;
        for (std::uint32_t i = 0; i < frames; ++i) {
            // With interval 4 and first 6, frames 8 and 12 sound, at i = 2 and 6.
            if ((first + i) % signal.interval == 0) stereo[2 * i] = stereo[2 * i + 1] = signal.amplitude;
        }
        return;
    case SignalKind::callback:
        if (signal.callback && *signal.callback) (*signal.callback)(first, frames, sampleRate, stereo);
        return;
    }
}

}  // namespace harlune::platform
