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
#include <cstdint>
#include <cstring>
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

// Four samples in one vector register. The loops that turn the tap's interleaved frames into planes
// (and back) are written on these by hand: vectorised by the compiler they compute every gain once
// per channel, and keep the peak in a pass of its own.
using Quad = float __attribute__((vector_size(16)));
using QuadBits = std::uint32_t __attribute__((vector_size(16)));
using QuadFrames = std::int32_t __attribute__((vector_size(16)));

constexpr int quadFrames = 4;

Quad load(const float* p) {
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(float* p, Quad v) {
    std::memcpy(p, &v, sizeof v);
}

Quad magnitude(Quad v) {
    return reinterpret_cast<Quad>(reinterpret_cast<QuadBits>(v) & 0x7fffffffu);
}

Quad larger(Quad a, Quad b) {
    return a > b ? a : b;
}

float largest(Quad v) {
    return larger(larger(v[0], v[1]), larger(v[2], v[3]));
}

// A ramp's gains for quads of lanes, at(k) for the k-th quad, four frames further on after each
// next(). Flat and unit gains are constants, so a loop spends nothing on a gain that does not move
// and nothing at all on a gain of 1. A moving ramp keeps its lanes' frame numbers as integers and
// computes start + step * frame from them: adding the step to running gains would cost less, but
// drifts from the formula and makes each step wait for the last.
struct UnitQuads {
    static Quad at(int) { return Quad{1.0f, 1.0f, 1.0f, 1.0f}; }
    static void next() {}
};

struct FlatQuads {
    Quad gains;
    Quad at(int) const { return gains; }
    void next() {}
};

template <int count>
struct MovingQuads {
    Quad start;
    Quad step;
    QuadFrames frames[count];
    Quad at(int k) const { return start + step * __builtin_convertvector(frames[k], Quad); }
    void next() {
        for (QuadFrames& lane : frames) lane += quadFrames;
    }
};

// body(quads) for `count` quads of lanes whose frames, counted from `first`, are `lanes`.
template <int count, class Body>
void withQuads(const GainRamp& ramp, int first, const QuadFrames (&lanes)[count], Body body) {
    if (ramp.isFlat() && ramp.start == 1.0f) {
        body(UnitQuads{});
    } else if (ramp.isFlat()) {
        body(FlatQuads{ramp.start + Quad{}});
    } else {
        MovingQuads<count> quads{ramp.start + Quad{}, ramp.step + Quad{}, {}};
        for (int k = 0; k < count; ++k) quads.frames[k] = first + lanes[k];
        body(quads);
    }
}

// The lanes of four frames as planes hold them, and as an interleaved stereo buffer holds them.
constexpr QuadFrames planeLanes[1] = {{0, 1, 2, 3}};
constexpr QuadFrames stereoLanes[2] = {{0, 0, 1, 1}, {2, 2, 3, 3}};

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
    int i = begin;
    float peak = 0.0f;
    if (stride == 2) {
        Quad peaks = {};
        const int ramped = formulaFrames(ramp, end);
        withQuads(ramp, i, stereoLanes, [&](auto gains) {
            for (; i + quadFrames <= ramped; i += quadFrames, gains.next()) {
                const Quad a = load(in + 2 * i) * gains.at(0);
                const Quad b = load(in + 2 * i + 4) * gains.at(1);
                store(left + i, __builtin_shufflevector(a, b, 0, 2, 4, 6));
                store(right + i, __builtin_shufflevector(a, b, 1, 3, 5, 7));
                peaks = larger(peaks, larger(magnitude(a), magnitude(b)));
            }
        });
        peak = largest(peaks);
    }
    for (; i < end; ++i) {
        const float gain = gainAt(ramp, i);
        left[i] = in[i * stride] * gain;
        right[i] = in[i * stride + 1] * gain;
        peak = larger(peak, larger(std::fabs(left[i]), std::fabs(right[i])));
    }
    return peak;
}

float rampStereoInterleaved(const float* __restrict in, int stride, float* __restrict left, float* __restrict right,
                            float* __restrict out, int frames, const GainRamp& ramp,
                            const GainRamp& device) noexcept {
    int i = 0;
    float peak = 0.0f;
    if (stride == 2) {
        Quad peaks = {};
        // Both ramps run on their formulas up to the first of their last frames.
        const int ramped = std::min(formulaFrames(ramp, frames), formulaFrames(device, frames));
        withQuads(ramp, 0, stereoLanes, [&](auto gains) {
            withQuads(device, 0, stereoLanes, [&](auto deviceGains) {
                for (; i + quadFrames <= ramped; i += quadFrames, gains.next(), deviceGains.next()) {
                    const Quad a = load(in + 2 * i) * gains.at(0);
                    const Quad b = load(in + 2 * i + 4) * gains.at(1);
                    store(left + i, __builtin_shufflevector(a, b, 0, 2, 4, 6));
                    store(right + i, __builtin_shufflevector(a, b, 1, 3, 5, 7));
                    store(out + 2 * i, a * deviceGains.at(0));
                    store(out + 2 * i + 4, b * deviceGains.at(1));
                    peaks = larger(peaks, larger(magnitude(a), magnitude(b)));
                }
            });
        });
        peak = largest(peaks);
    }
    for (; i < frames; ++i) {
        const float gain = gainAt(ramp, i);
        const float deviceGain = gainAt(device, i);
        left[i] = in[i * stride] * gain;
        right[i] = in[i * stride + 1] * gain;
        out[2 * i] = left[i] * deviceGain;
        out[2 * i + 1] = right[i] * deviceGain;
        peak = larger(peak, larger(std::fabs(left[i]), std::fabs(right[i])));
    }
    return peak;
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
    int i = 0;
    const int ramped = formulaFrames(ramp, ramp.frames);
    withQuads(ramp, 0, planeLanes, [&](auto gains) {
        for (; i + quadFrames <= ramped; i += quadFrames, gains.next()) {
            const Quad l = load(left + i) * gains.at(0);
            const Quad r = load(right + i) * gains.at(0);
            store(out + 2 * i, __builtin_shufflevector(l, r, 0, 4, 1, 5));
            store(out + 2 * i + 4, __builtin_shufflevector(l, r, 2, 6, 3, 7));
        }
    });
    for (; i < ramp.frames; ++i) {
        const float gain = gainAt(ramp, i);
        out[2 * i] = left[i] * gain;
        out[2 * i + 1] = right[i] * gain;
    }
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
