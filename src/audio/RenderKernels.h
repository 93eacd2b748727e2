#pragma once

namespace harlune::render {

// The vector loops of the render, kept as plain loops that the compiler vectorises. A ramp's gain
// at frame i is start + step * i, and the last of n >= 2 frames gets exactly `last`, since adding
// up the step does not land on the target exactly.

// out[i] = in[i * stride] * ramp(i) for n frames.
void rampMultiply(const float* in, int stride, float* out, int n, float start, float step, float last) noexcept;

// left[i] = in[i * stride] * ramp(i) and right[i] = in[i * stride + 1] * ramp(i), in one pass that
// also returns maxMagnitude(left, right, n).
float rampStereo(const float* in, int stride, float* left, float* right, int n, float start, float step,
                 float last) noexcept;

// data[i * channels + j] *= ramp(i) for n frames and every channel j.
void rampScaleInterleaved(float* data, int channels, int n, float start, float step, float last) noexcept;

// The largest absolute value among n samples of each of a and b (0 for none).
float maxMagnitude(const float* a, const float* b, int n) noexcept;

// out[2i] = left[i], out[2i + 1] = right[i] for n frames.
void interleave(const float* left, const float* right, float* out, int n) noexcept;

// out[i * channels + channel] = left[i], right[i] or (left[i] + right[i]) * 0.5 for n frames.
void copyToChannel(const float* in, float* out, int channels, int channel, int n) noexcept;
void mixToChannel(const float* left, const float* right, float* out, int channels, int channel, int n) noexcept;

}  // namespace harlune::render
