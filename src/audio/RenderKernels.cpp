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

#include <cmath>
#include <cstring>
#include <type_traits>

namespace harlune::render {

namespace {

// A known stride lets the compiler vectorise the (de)interleaving; other strides run as written.
template <class Body>
void withStride(int stride, Body body) {
    switch (stride) {
    case 1: body(std::integral_constant<int, 1>{}); break;
    case 2: body(std::integral_constant<int, 2>{}); break;
    default: body(stride); break;
    }
}

float larger(float a, float b) {
    return a > b ? a : b;
}

}  // namespace

void rampMultiply(const float* in, int stride, float* out, int n, float start, float step, float last) noexcept {
    const int ramped = n >= 2 ? n - 1 : n;
    withStride(stride, [&](auto s) {
        for (int i = 0; i < ramped; ++i) out[i] = in[i * s] * (start + step * static_cast<float>(i));
    });
    if (n >= 2) out[n - 1] = in[(n - 1) * stride] * last;
}

float rampStereo(const float* in, int stride, float* left, float* right, int n, float start, float step,
                 float last) noexcept {
    float peak = 0.0f;
    const int ramped = n >= 2 ? n - 1 : n;
    withStride(stride, [&](auto s) {
        for (int i = 0; i < ramped; ++i) {
            const float gain = start + step * static_cast<float>(i);
            left[i] = in[i * s] * gain;
            right[i] = in[i * s + 1] * gain;
            peak = larger(peak, larger(std::fabs(left[i]), std::fabs(right[i])));
        }
    });
    if (n >= 2) {
        left[n - 1] = in[(n - 1) * stride] * last;
        right[n - 1] = in[(n - 1) * stride + 1] * last;
        peak = larger(peak, larger(std::fabs(left[n - 1]), std::fabs(right[n - 1])));
    }
    return peak;
}

void rampScaleInterleaved(float* data, int channels, int n, float start, float step, float last) noexcept {
    const int ramped = n >= 2 ? n - 1 : n;
    withStride(channels, [&](auto c) {
        for (int i = 0; i < ramped; ++i) {
            const float gain = start + step * static_cast<float>(i);
            for (int j = 0; j < c; ++j) data[i * c + j] *= gain;
        }
    });
    if (n >= 2) {
        float* frame = data + static_cast<std::ptrdiff_t>(n - 1) * channels;
        for (int j = 0; j < channels; ++j) frame[j] *= last;
    }
}

float maxMagnitude(const float* a, const float* b, int n) noexcept {
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) peak = larger(peak, larger(std::fabs(a[i]), std::fabs(b[i])));
    return peak;
}

void interleave(const float* left, const float* right, float* out, int n) noexcept {
    for (int i = 0; i < n; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

void copyToChannel(const float* in, float* out, int channels, int channel, int n) noexcept {
    if (channels == 1) {
        std::memcpy(out, in, sizeof(float) * static_cast<std::size_t>(n));
        return;
    }
    withStride(channels, [&](auto c) {
        for (int i = 0; i < n; ++i) out[i * c + channel] = in[i];
    });
}

void mixToChannel(const float* left, const float* right, float* out, int channels, int channel, int n) noexcept {
    withStride(channels, [&](auto c) {
        for (int i = 0; i < n; ++i) out[i * c + channel] = (left[i] + right[i]) * 0.5f;
    });
}

}  // namespace harlune::render
