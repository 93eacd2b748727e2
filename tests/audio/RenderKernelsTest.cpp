#include "audio/RenderKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace harlune::render {
namespace {

// The stereo kernels work four frames at a time and finish frame by frame; every frame they write
// must be what the ramp's formula gives, whatever the frame count, the tap's channel count or the
// kind of ramp, and the peak must be the largest magnitude among them.

float expectedGain(const GainRamp& ramp, int frame) {
    if (frame >= ramp.frames - 1) return ramp.last;
    return ramp.start + ramp.step * static_cast<float>(frame);
}

std::vector<float> tapSamples(int frames, int stride) {
    std::vector<float> tap(static_cast<std::size_t>(frames * stride));
    for (std::size_t i = 0; i < tap.size(); ++i) {
        // Both signs, and a largest magnitude that moves with the frame count.
        tap[i] = std::sin(0.37f * static_cast<float>(i)) * (i % 7 == 3 ? -1.5f : 0.8f);
    }
    return tap;
}

struct Ramps {
    const char* name;
    float rowFrom, rowTo, deviceFrom, deviceTo;
};

constexpr Ramps rampKinds[] = {
    {"unit", 1.0f, 1.0f, 1.0f, 1.0f},
    {"flat", 0.64f, 0.64f, 0.3f, 0.3f},
    {"row moves", 0.2f, 0.9f, 1.0f, 1.0f},
    {"device moves", 0.64f, 0.64f, 1.0f, 0.25f},
    {"both move", 1.0f, 0.0f, 0.1f, 0.7f},
};

TEST(RenderKernels, StereoKernelsWriteEveryFrameByTheRampsFormula) {
    for (const Ramps& kind : rampKinds) {
        for (const int stride : {2, 3}) {
            for (const int frames : {1, 2, 3, 4, 5, 7, 8, 9, 13, 256, 259}) {
                SCOPED_TRACE(std::string(kind.name) + ", stride " + std::to_string(stride) + ", " +
                             std::to_string(frames) + " frames");
                const GainRamp row = GainRamp::between(kind.rowFrom, kind.rowTo, frames);
                const GainRamp device = GainRamp::between(kind.deviceFrom, kind.deviceTo, frames);
                const std::vector<float> tap = tapSamples(frames, stride);
                const auto n = static_cast<std::size_t>(frames);
                std::vector<float> left(n), right(n), out(2 * n), planeLeft(n), planeRight(n), interleaved(2 * n);

                const float fusedPeak =
                    rampStereoInterleaved(tap.data(), stride, left.data(), right.data(), out.data(), frames, row, device);
                // The same frames in two calls, the second from a frame that is not a multiple of four.
                const int split = frames / 3;
                float planePeak = rampStereo(tap.data(), stride, planeLeft.data(), planeRight.data(), 0, split, row);
                planePeak = std::max(planePeak, rampStereo(tap.data(), stride, planeLeft.data(), planeRight.data(),
                                                           split, frames, row));
                interleave(left.data(), right.data(), interleaved.data(), device);

                float peak = 0.0f;
                for (int i = 0; i < frames; ++i) {
                    const auto f = static_cast<std::size_t>(i);
                    const float l = tap[f * stride] * expectedGain(row, i);
                    const float r = tap[f * stride + 1] * expectedGain(row, i);
                    const float d = expectedGain(device, i);
                    peak = std::max({peak, std::fabs(l), std::fabs(r)});
                    ASSERT_FLOAT_EQ(left[f], l) << "frame " << i;
                    ASSERT_FLOAT_EQ(right[f], r) << "frame " << i;
                    ASSERT_FLOAT_EQ(planeLeft[f], l) << "frame " << i;
                    ASSERT_FLOAT_EQ(planeRight[f], r) << "frame " << i;
                    ASSERT_FLOAT_EQ(out[2 * f], l * d) << "frame " << i;
                    ASSERT_FLOAT_EQ(out[2 * f + 1], r * d) << "frame " << i;
                    ASSERT_FLOAT_EQ(interleaved[2 * f], l * d) << "frame " << i;
                    ASSERT_FLOAT_EQ(interleaved[2 * f + 1], r * d) << "frame " << i;
                }
                EXPECT_FLOAT_EQ(fusedPeak, peak);
                EXPECT_FLOAT_EQ(planePeak, peak);
                // A ramp ends exactly on its target, where the next cycle's ramp starts.
                EXPECT_EQ(out[2 * n - 2], left[n - 1] * device.last);
            }
        }
    }
}

}  // namespace
}  // namespace harlune::render
