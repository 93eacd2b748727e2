// The project builds with -O2, where g++ vectorises only loops whose trip count is known; these
// loops run over a buffer's frame count, so they ask for the full vectoriser. A running float
// maximum is vectorised only when NaN and signed zeros need not be kept exactly as the scalar loop
// would keep them; for a meter's peak they need not (a NaN sample may or may not show), and
// nothing else here compares floats.
// Other compilers (clang builds the fuzzers) keep their own choices.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic", "finite-math-only", "no-signed-zeros")
#endif

#include "audio/RenderKernels.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace harlune::render {

namespace {

// A stride among `known` lets the compiler vectorise the (de)interleaving; other strides run as
// written.
template <int... known, class Body>
void withStride(int stride, Body body) {
    const bool matched = ((stride == known && (body(std::integral_constant<int, known>{}), true)) || ...);
    if (!matched) body(stride);
}

float larger(float a, float b) {
    return a > b ? a : b;
}

float gainAt(const GainRamp& ramp, int frame) {
    return frame >= ramp.frames - 1 ? ramp.last : ramp.start + ramp.step * static_cast<float>(frame);
}

// body(gain) with gain(i) the ramp's gain at frame i before its last frame: a constant when the
// ramp is flat, so the loop spends nothing on a gain that does not move, and nothing at all on a
// gain of 1.
template <class Body>
void withRamp(const GainRamp& ramp, Body body) {
    if (ramp.start == 1.0f && ramp.last == 1.0f) {
        body([](int) { return 1.0f; });
    } else if (ramp.isFlat()) {
        body([gain = ramp.start](int) { return gain; });
    } else {
        body([start = ramp.start, step = ramp.step](int i) { return start + step * static_cast<float>(i); });
    }
}

// The frames before `end` that the ramp's formula serves: all of them when it is flat, else those
// before its last frame, which gets its exact target.
int formulaFrames(const GainRamp& ramp, int end) {
    return ramp.isFlat() ? end : std::min(end, ramp.frames - 1);
}

// body(i, gain(i)) for frames [begin, end) of the ramp: one vectorisable loop, then frame by frame
// from the ramp's last frame.
template <class Body>
void forFrames(const GainRamp& ramp, int begin, int end, Body body) {
    const int ramped = formulaFrames(ramp, end);
    withRamp(ramp, [&](auto gain) {
        for (int i = begin; i < ramped; ++i) body(i, gain(i));
    });
    for (int i = std::max(begin, ramped); i < end; ++i) body(i, gainAt(ramp, i));
}

}  // namespace

float rampStereo(const float* __restrict in, int stride, float* __restrict left, float* __restrict right, int begin,
                 int end, const GainRamp& ramp) noexcept {
    withStride<2>(stride, [&](auto s) {
        forFrames(ramp, begin, end, [&](int i, float gain) {
            left[i] = in[i * s] * gain;
            right[i] = in[i * s + 1] * gain;
        });
    });
    return maxMagnitude(left + begin, right + begin, end - begin);
}

float rampStereoInterleaved(const float* __restrict in, int stride, float* __restrict left, float* __restrict right,
                            float* __restrict out, int frames, const GainRamp& ramp,
                            const GainRamp& device) noexcept {
    const auto frame = [&](auto s, int i, float gain, float deviceGain) {
        const float l = in[i * s] * gain;
        const float r = in[i * s + 1] * gain;
        left[i] = l;
        right[i] = r;
        out[2 * i] = l * deviceGain;
        out[2 * i + 1] = r * deviceGain;
    };
    // Both ramps run on their formulas up to the first of their last frames; the rest frame by frame.
    const int ramped = std::min(formulaFrames(ramp, frames), formulaFrames(device, frames));
    withStride<2>(stride, [&](auto s) {
        withRamp(ramp, [&](auto gain) {
            withRamp(device, [&](auto deviceGain) {
                for (int i = 0; i < ramped; ++i) frame(s, i, gain(i), deviceGain(i));
            });
        });
    });
    for (int i = std::max(ramped, 0); i < frames; ++i) frame(stride, i, gainAt(ramp, i), gainAt(device, i));
    return maxMagnitude(left, right, frames);
}

void rampMultiply(const float* __restrict in, int stride, float* __restrict out, const GainRamp& ramp) noexcept {
    withStride<1, 2>(stride, [&](auto s) {
        forFrames(ramp, 0, ramp.frames, [&](int i, float gain) { out[i] = in[i * s] * gain; });
    });
}

float maxMagnitude(const float* a, const float* b, int n) noexcept {
    // Several running maxima side by side: with one, every step waits for the one before, and
    // the loop runs at the latency of a comparison instead of the speed of loading samples.
    constexpr int lanes = 16;
    float peaks[lanes] = {};
    int i = 0;
    for (; i + lanes <= n; i += lanes) {
#pragma GCC unroll 16
        for (int k = 0; k < lanes; ++k) peaks[k] = larger(peaks[k], larger(std::fabs(a[i + k]), std::fabs(b[i + k])));
    }
    float peak = 0.0f;
    for (; i < n; ++i) peak = larger(peak, larger(std::fabs(a[i]), std::fabs(b[i])));
    for (const float lane : peaks) peak = larger(peak, lane);
    return peak;
}

void interleave(const float* __restrict left, const float* __restrict right, float* __restrict out,
                const GainRamp& ramp) noexcept {
    forFrames(ramp, 0, ramp.frames, [&](int i, float gain) {
        out[2 * i] = left[i] * gain;
        out[2 * i + 1] = right[i] * gain;
    });
}

void copyToChannel(const float* __restrict in, float* __restrict out, int channels, int channel,
                   const GainRamp& ramp) noexcept {
    withStride<1>(channels, [&](auto c) {
        forFrames(ramp, 0, ramp.frames, [&](int i, float gain) { out[i * c + channel] = in[i] * gain; });
    });
}

void mixToChannel(const float* __restrict left, const float* __restrict right, float* __restrict out, int channels,
                  int channel, const GainRamp& ramp) noexcept {
    withStride<1>(channels, [&](auto c) {
        forFrames(ramp, 0, ramp.frames,
                  [&](int i, float gain) { out[i * c + channel] = (left[i] + right[i]) * 0.5f * gain; });
    });
}

void crossfade(const float* __restrict oldLeft, const float* __restrict oldRight, const float* __restrict newLeft,
               const float* __restrict newRight, float* __restrict left, float* __restrict right, int n, int firstStep,
               float stepSize) noexcept {
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(firstStep + i) * stepSize;
        left[i] = newLeft[i] * x + oldLeft[i] * (1.0f - x);
        right[i] = newRight[i] * x + oldRight[i] * (1.0f - x);
    }
}

}  // namespace harlune::render
