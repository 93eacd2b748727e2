// The project builds with -O2, where g++ vectorises only loops whose trip count is known; these
// loops run over a buffer's frame count, so they ask for the full vectoriser.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include "audio/RenderKernels.h"

#include <bit>
#include <cstdint>
#include <cstring>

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

}  // namespace

void rampMultiply(const float* in, int stride, float* out, int n, float start, float step, float last) noexcept {
    const int ramped = n >= 2 ? n - 1 : n;
    withStride(stride, [&](auto s) {
        for (int i = 0; i < ramped; ++i) out[i] = in[i * s] * (start + step * static_cast<float>(i));
    });
    if (n >= 2) out[n - 1] = in[(n - 1) * stride] * last;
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

float maxMagnitude(const float* data, int n) noexcept {
    // With the sign bit cleared, a float's bits order like its magnitude, and an integer maximum
    // vectorises where a float one (which must honour NaN and signed zeros) does not.
    std::int32_t peak = 0;
    for (int i = 0; i < n; ++i) {
        const std::int32_t magnitude = std::bit_cast<std::int32_t>(data[i]) & 0x7fffffff;
        peak = magnitude > peak ? magnitude : peak;
    }
    return std::bit_cast<float>(peak);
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
