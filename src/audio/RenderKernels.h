#pragma once

namespace harlune::render {

// The vector loops of the render, kept as plain loops that the compiler vectorises. What a kernel
// writes never overlaps anything else it is given.

// A gain ramped linearly across `frames` frames: frame i gets start + step * i, and the last of two
// or more frames gets exactly the target, since adding up the step does not land on it exactly. A
// single frame gets the start gain.
struct GainRamp {
    float start = 1.0f;
    float step = 0.0f;
    float last = 1.0f;
    int frames = 0;

    static GainRamp between(float from, float to, int frames) noexcept {
        if (frames < 2) return {from, 0.0f, from, frames};
        if (from == to) return {from, 0.0f, to, frames};
        return {from, (to - from) / static_cast<float>(frames - 1), to, frames};
    }

    // Every frame gets the same gain.
    bool isFlat() const noexcept { return start == last; }
};

// For frames [begin, end) of `ramp`: left[i] = in[i * stride] * gain(i), and right[i] the same of
// in[i * stride + 1]. Returns maxMagnitude of what it wrote.
float rampStereo(const float* in, int stride, float* left, float* right, int begin, int end,
                 const GainRamp& ramp) noexcept;

// rampStereo over frames [0, frames) that also writes those frames interleaved into a stereo
// output: out[2i] = left[i] * device gain(i), out[2i + 1] = right[i] * device gain(i). `frames` is
// at most the frames of either ramp.
float rampStereoInterleaved(const float* in, int stride, float* left, float* right, float* out, int frames,
                            const GainRamp& ramp, const GainRamp& device) noexcept;

// out[i] = in[i * stride] * gain(i) for the ramp's frames.
void rampMultiply(const float* in, int stride, float* out, const GainRamp& ramp) noexcept;

// The largest absolute value among n samples of each of a and b (0 for none).
float maxMagnitude(const float* a, const float* b, int n) noexcept;

// out[2i] = left[i] * gain(i), out[2i + 1] = right[i] * gain(i) for the ramp's frames.
void interleave(const float* left, const float* right, float* out, const GainRamp& ramp) noexcept;

// out[i * channels + channel] = in[i] * gain(i), or (left[i] + right[i]) * 0.5 * gain(i), for the
// ramp's frames.
void copyToChannel(const float* in, float* out, int channels, int channel, const GainRamp& ramp) noexcept;
void mixToChannel(const float* left, const float* right, float* out, int channels, int channel,
                  const GainRamp& ramp) noexcept;

// left[i] = newLeft[i] * x(i) + oldLeft[i] * (1 - x(i)), and the same for the right, over n frames,
// where x(i) = (firstStep + i) * stepSize.
void crossfade(const float* oldLeft, const float* oldRight, const float* newLeft, const float* newRight, float* left,
               float* right, int n, int firstStep, float stepSize) noexcept;

}  // namespace harlune::render
