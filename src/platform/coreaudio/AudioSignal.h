#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace harlune::platform {

// Fills `frames` stereo frames (interleaved left, right) starting at frame `first` of the reader's
// timeline. Runs on an I/O thread: it must not block.
using SignalCallback =
    std::function<void(std::uint64_t first, std::uint32_t frames, double sampleRate, float* stereo)>;

enum class SignalKind { silence, sine, impulseTrain, callback };

// What a simulated process plays: always stereo. A signal is a function of the frame position in
// the process's timeline (ProcessTimeline), so every reader hears the same samples at the same place.
struct ProcessSignal {
    SignalKind kind = SignalKind::silence;
    double leftFrequency = 0.0;   // sine, Hz
    double rightFrequency = 0.0;  // sine, Hz
    float amplitude = 0.0f;       // sine peak; impulse height
    std::uint32_t interval = 0;   // impulse train: frames from one impulse to the next
    std::shared_ptr<const SignalCallback> callback{};  // compared by identity

    static ProcessSignal sine(double leftFrequency, double rightFrequency, float amplitude);
    static ProcessSignal impulseTrain(std::uint32_t interval, float amplitude);
    static ProcessSignal custom(SignalCallback callback);

    bool operator==(const ProcessSignal&) const = default;
};

// Writes the signal's frames [first, first + frames) at `sampleRate` into `stereo`. Allocates nothing.
void renderSignal(const ProcessSignal& signal, double sampleRate, std::uint64_t first, std::uint32_t frames,
                  float* stereo);

}  // namespace harlune::platform
