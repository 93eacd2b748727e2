#include "audio/SessionRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "audio/support/RenderHarness.h"

namespace harlune {
namespace {

using test::CycleBuffers;
using test::RenderHarness;

using test::deviceA;
using test::deviceB;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

RenderHarness twoStereoDevices() {
    return RenderHarness::twoStereoDevices();
}

// A stereo tap holding the same left and right value in every frame.
void fillConstant(CycleBuffers& buffers, float left, float right) {
    auto tap = buffers.input(0);
    for (std::size_t i = 0; i + 1 < tap.size(); i += 2) {
        tap[i] = left;
        tap[i + 1] = right;
    }
}

// A signal that names its frame: frame t of the stream is t + 1 on the left and -(t + 1) on the
// right, and silence before the stream began. Exact in float for every frame used here.
float signalAt(long frame) {
    return frame < 0 ? 0.0f : static_cast<float>(frame + 1);
}

// Frame `frameOfFade` of a 10 ms crossfade at 48 kHz from one delayed sample to another.
float crossfaded(long frameOfFade, float from, float to) {
    const float x = static_cast<float>(std::min(479L, frameOfFade)) / 479.0f;
    return to * x + from * (1.0f - x);
}

void fillNumbered(CycleBuffers& buffers, long firstFrame) {
    auto tap = buffers.input(0);
    for (std::size_t i = 0; i + 1 < tap.size(); i += 2) {
        const float value = signalAt(firstFrame + static_cast<long>(i / 2));
        tap[i] = value;
        tap[i + 1] = -value;
    }
}

TEST(SessionRender, CyclesItCannotRenderAreSilent) {
    struct Case {
        std::string name;
        std::function<void(RenderHarness&, CycleBuffers&)> arrange;
        std::optional<float> peak;  // none: unchanged
        bool recovery = false;
        float oversized = 0;
    };
    const std::vector<Case> cases = {
        {"rendering disabled", [](RenderHarness& h, CycleBuffers&) { h.render.renderingEnabled->setValue(false); },
         std::nullopt},
        {"rendering flag absent", [](RenderHarness& h, CycleBuffers&) { h.render.renderingEnabled.reset(); },
         std::nullopt},
        {"no snapshot", [](RenderHarness& h, CycleBuffers&) { h.render.routingSnapshot.store(nullptr); }, 0.0f},
        {"fewer output buffers than streams", [](RenderHarness&, CycleBuffers& b) { b.outputs.pop_back(); }, 0.0f,
         true},
        {"a buffer with other channels than its stream",
         [](RenderHarness&, CycleBuffers& b) { b.outputs[1].channels = 4; }, 0.0f, true},
        {"tap index past the inputs", [](RenderHarness& h, CycleBuffers&) { h.refresh(1); }, 0.0f},
        {"no inputs", [](RenderHarness&, CycleBuffers& b) { b.inputs.clear(); }, 0.0f},
        {"a tap buffer without a whole frame", [](RenderHarness&, CycleBuffers& b) { b.inputs[0].byteSize = 4; },
         0.0f},
        {"a tap buffer larger than the scratch", [](RenderHarness&, CycleBuffers& b) { b.setInputFrames(0, 8192); },
         0.0f, true, 8192.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderHarness harness = twoStereoDevices();
        harness.refresh();
        CycleBuffers buffers({2}, {2, 2}, 256);
        c.arrange(harness, buffers);
        fillConstant(buffers, 0.5f, 0.5f);
        for (auto& data : buffers.outputData) std::fill(data.begin(), data.end(), 9.0f);
        harness.parameters->peak.setValue(0.7f);
        harness.render.setLastGain(0.3f);

        buffers.run(harness.render);

        for (std::size_t k = 0; k < buffers.outputs.size(); ++k) {
            const auto& data = buffers.outputData[k];
            EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](float s) { return s == 0.0f; }));
        }
        EXPECT_EQ(harness.parameters->peak.value(), c.peak.value_or(0.7f));
        EXPECT_EQ(harness.render.recoveryRequested.value(), c.recovery);
        EXPECT_EQ(harness.render.oversizedFrameCount.value(), c.oversized);
        EXPECT_EQ(harness.render.lastGain(), 0.3f);
    }
}

TEST(SessionRender, WithoutAnyOutputFrameStillMetersAndRecords) {
    RenderHarness harness = twoStereoDevices();
    harness.routing.delayMilliseconds[deviceB] = 1;  // 48 frames
    harness.refresh();
    CycleBuffers buffers({2}, {2, 2}, 256);
    fillNumbered(buffers, 0);
    for (auto& output : buffers.outputs) output.byteSize = 4;  // half a frame
    buffers.run(harness.render);
    EXPECT_EQ(harness.parameters->peak.value(), 256.0f);
    EXPECT_FALSE(harness.render.recoveryRequested.value());

    // The frames went into the history all the same: the delayed stream plays them next.
    CycleBuffers next({2}, {2, 2}, 256);
    fillNumbered(next, 256);
    next.run(harness.render);
    EXPECT_EQ(next.sample(1, 0, 0), signalAt(256 - 48));
}

TEST(SessionRender, AGrownScratchTakesTheOversizedBuffer) {
    RenderHarness harness = twoStereoDevices();
    harness.refresh();
    CycleBuffers buffers({2}, {2, 2}, 8192);
    fillConstant(buffers, 0.5f, 0.5f);
    buffers.run(harness.render);
    EXPECT_EQ(harness.render.oversizedFrameCount.value(), 8192.0f);

    // What the session's rebuild does with the request.
    harness.render.ensureScratchCapacity(8192);
    harness.render.prepareHistory(48000.0);
    EXPECT_EQ(harness.render.mixBufFrames(), 8192);
    EXPECT_EQ(harness.render.historyCapacity(), 24000 + 8192);
    buffers.run(harness.render);
    EXPECT_EQ(buffers.sample(1, 8191, 1), 0.5f);
    EXPECT_EQ(harness.parameters->peak.value(), 0.5f);
}

// The last cycle ended at gain 0.2 and the row's volume is now 0.7.
void rampFromPointTwoToPointSeven(RenderHarness& harness) {
    harness.refresh();
    harness.render.setLastGain(0.2f);
    harness.parameters->volume.setValue(0.7f);
}

TEST(SessionRender, RampsTheRowGainAcrossOneBufferExactly) {
    RenderHarness harness = twoStereoDevices();
    rampFromPointTwoToPointSeven(harness);
    CycleBuffers buffers({2}, {2, 2}, 512);
    fillConstant(buffers, 1.0f, -0.5f);

    buffers.run(harness.render);
    const float step = (0.7f - 0.2f) / 511.0f;
    EXPECT_EQ(buffers.sample(0, 0, 0), 0.2f);
    EXPECT_EQ(buffers.sample(0, 0, 1), -0.5f * 0.2f);
    EXPECT_EQ(buffers.sample(0, 511, 0), 0.7f);
    EXPECT_EQ(buffers.sample(0, 511, 1), -0.5f * 0.7f);
    for (int i = 0; i < 511; ++i) EXPECT_FLOAT_EQ(buffers.sample(1, i, 0), 0.2f + step * static_cast<float>(i));
    EXPECT_EQ(harness.parameters->peak.value(), 0.7f);

    buffers.run(harness.render);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(buffers.sample(0, i, 0), 0.7f) << i;
}

TEST(SessionRender, MutingRampsDownThenStaysSilent) {
    RenderHarness harness = twoStereoDevices();
    harness.refresh();
    CycleBuffers buffers({2}, {2, 2}, 256);
    fillConstant(buffers, 0.5f, 0.5f);
    harness.parameters->muted.setValue(true);

    buffers.run(harness.render);
    EXPECT_EQ(buffers.sample(0, 0, 0), 0.5f);
    EXPECT_EQ(buffers.sample(0, 255, 0), 0.0f);
    EXPECT_GT(buffers.sample(0, 128, 0), 0.0f);
    EXPECT_EQ(harness.parameters->peak.value(), 0.5f);

    buffers.run(harness.render);
    EXPECT_TRUE(std::all_of(buffers.outputData[0].begin(), buffers.outputData[0].end(), [](float s) { return s == 0; }));
    EXPECT_EQ(harness.parameters->peak.value(), 0.0f);
}

TEST(SessionRender, GainIsRowVolumeTimesMasterAndNeverNotANumber) {
    struct Case {
        std::string name;
        float volume;
        float masterGain;
        bool masterMuted;
        float gain;
    };
    const std::vector<Case> cases = {
        {"volume and master", 0.64f, 0.25f, false, 0.64f * 0.25f},
        {"master muted", 1.0f, 1.0f, true, 0.0f},
        {"volume not a number", nan, 1.0f, false, 0.0f},
        {"infinite master gain", 1.0f, inf, false, 0.0f},
        {"an overflowing product", 1e30f, 1e30f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderHarness harness = twoStereoDevices();
        harness.refresh();
        harness.parameters->volume.setValue(c.volume);
        harness.master->gain.setValue(c.masterGain);
        harness.master->muted.setValue(c.masterMuted);
        EXPECT_EQ(currentGain(*harness.parameters, *harness.master), c.gain);

        CycleBuffers buffers({2}, {2, 2}, 64);
        fillConstant(buffers, 1.0f, 1.0f);
        buffers.run(harness.render);
        EXPECT_EQ(buffers.sample(0, 63, 0), c.gain);
        EXPECT_EQ(harness.render.lastGain(), c.gain);
        EXPECT_TRUE(std::isfinite(harness.parameters->peak.value()));
    }
}

TEST(SessionRender, ASingleFrameGetsThePreviousGain) {
    RenderHarness harness = twoStereoDevices();
    rampFromPointTwoToPointSeven(harness);
    CycleBuffers buffers({2}, {2, 2}, 1);
    fillConstant(buffers, 1.0f, 1.0f);
    buffers.run(harness.render);
    EXPECT_EQ(buffers.sample(0, 0, 0), 0.2f);
    EXPECT_EQ(harness.render.lastGain(), 0.7f);
}

TEST(SessionRender, MapsTheStereoSourceOntoEachStreamsChannels) {
    struct Case {
        std::string name;
        std::vector<int> streams;           // of the single output device
        std::vector<int> tapChannels;       // one entry per input buffer; the tap is the first
        std::vector<float> expectedFrame0;  // output channels of the first stream
        float peak;
    };
    // Left 0.25 and right 0.75, or a mono tap of 0.25 followed by a right buffer of 0.75.
    const std::vector<Case> cases = {
        {"six channels alternate", {6}, {2}, {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f}, 0.75f},
        {"a mono device plays the mix", {1}, {2}, {0.5f}, 0.75f},
        {"a mono tap takes its right channel from the next buffer", {2}, {1, 1}, {0.25f, 0.75f}, 0.75f},
        {"a mono tap alone plays left on both sides", {2}, {1}, {0.25f, 0.25f}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderHarness harness({{deviceA, c.streams}}, {deviceA});
        harness.refresh();
        CycleBuffers buffers(c.tapChannels, c.streams, 32);
        if (c.tapChannels[0] == 2) {
            fillConstant(buffers, 0.25f, 0.75f);
        } else {
            std::fill(buffers.inputData[0].begin(), buffers.inputData[0].end(), 0.25f);
            if (buffers.inputData.size() > 1) std::fill(buffers.inputData[1].begin(), buffers.inputData[1].end(), 0.75f);
        }
        buffers.run(harness.render);
        for (int frame : {0, 31}) {
            for (std::size_t j = 0; j < c.expectedFrame0.size(); ++j) {
                EXPECT_EQ(buffers.sample(0, frame, static_cast<int>(j)), c.expectedFrame0[j]) << frame << "/" << j;
            }
        }
        EXPECT_EQ(harness.parameters->peak.value(), c.peak);
    }
}

TEST(SessionRender, AShortRightBufferFillsOnlyItsFrames) {
    RenderHarness harness({{deviceA, {2}}}, {deviceA});
    harness.refresh();
    CycleBuffers buffers({1, 1}, {2}, 64);
    buffers.setInputFrames(1, 40);
    std::fill(buffers.inputData[0].begin(), buffers.inputData[0].end(), 0.25f);
    std::fill(buffers.inputData[1].begin(), buffers.inputData[1].end(), 0.75f);
    buffers.run(harness.render);
    EXPECT_EQ(buffers.sample(0, 39, 1), 0.75f);
    EXPECT_EQ(buffers.sample(0, 40, 1), 0.0f);
    EXPECT_EQ(buffers.sample(0, 63, 0), 0.25f);
}

TEST(SessionRender, PlaysTheSmallestBuffersFramesEverywhere) {
    RenderHarness harness = twoStereoDevices();
    harness.refresh();
    CycleBuffers buffers({2}, {2, 2}, 256);
    buffers.setOutputFrames(1, 100);
    fillNumbered(buffers, 0);
    buffers.run(harness.render);
    EXPECT_EQ(buffers.sample(0, 99, 0), signalAt(99));
    EXPECT_EQ(buffers.sample(0, 100, 0), 0.0f);
    EXPECT_EQ(buffers.sample(1, 99, 1), -signalAt(99));
}

TEST(SessionRender, SoftwareGainRampsWithinOneCycleThenHolds) {
    RenderHarness harness = twoStereoDevices();
    harness.refresh();
    harness.routing.setOutputVolumes({{deviceB, 0.5}});
    CycleBuffers buffers({2}, {2, 2}, 256);
    fillConstant(buffers, 1.0f, 1.0f);

    buffers.run(harness.render);
    EXPECT_EQ(buffers.sample(1, 0, 0), 1.0f);
    EXPECT_EQ(buffers.sample(1, 0, 1), 1.0f);
    EXPECT_EQ(buffers.sample(1, 255, 0), 0.25f);
    EXPECT_EQ(buffers.sample(1, 255, 1), 0.25f);
    EXPECT_FLOAT_EQ(buffers.sample(1, 85, 0), 1.0f - 0.75f * 85.0f / 255.0f);
    EXPECT_EQ(harness.parameters->peak.value(), 1.0f);  // measured before the stream's own gain
    for (int i = 0; i < 256; ++i) ASSERT_EQ(buffers.sample(0, i, 0), 1.0f);

    buffers.run(harness.render);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(buffers.sample(1, i, 1), 0.25f);
}

// Runs cycles of `frames` tap frames of the numbered signal; `check` sees each cycle's buffers and
// the stream frame of its first tap frame.
class NumberedStream {
public:
    NumberedStream(RenderHarness& harness, int frames, std::vector<int> outputFrames = {})
        : harness_(harness), buffers_({2}, std::vector<int>(harness.outputs.size(), 2), frames), frames_(frames) {
        for (std::size_t k = 0; k < outputFrames.size(); ++k) buffers_.setOutputFrames(k, outputFrames[k]);
    }

    void run(int cycles, const std::function<void(const CycleBuffers&, long)>& check = {}) {
        for (int c = 0; c < cycles; ++c) {
            fillNumbered(buffers_, next_);
            buffers_.run(harness_.render);
            if (check) check(buffers_, next_);
            next_ += frames_;
        }
    }

private:
    RenderHarness& harness_;
    CycleBuffers buffers_;
    int frames_;
    long next_ = 0;
};

TEST(SessionRender, CrossfadesToANewDelaySampleBySample) {
    RenderHarness harness = twoStereoDevices();
    harness.refresh();
    NumberedStream stream(harness, 256);
    stream.run(4);

    harness.routing.delayMilliseconds[deviceB] = 10;  // 480 frames
    harness.refresh();
    long faded = 0;
    stream.run(3, [&](const CycleBuffers& buffers, long first) {
        for (int i = 0; i < 256; ++i, ++faded) {
            const long t = first + i;
            const float expected = crossfaded(faded, signalAt(t), signalAt(t - 480));
            ASSERT_FLOAT_EQ(buffers.sample(1, i, 0), expected) << "frame " << faded << " of the fade";
            ASSERT_FLOAT_EQ(buffers.sample(1, i, 1), -expected);
            ASSERT_EQ(buffers.sample(0, i, 0), signalAt(t));
        }
    });
    stream.run(1, [&](const CycleBuffers& buffers, long first) {
        for (int i = 0; i < 256; ++i) ASSERT_EQ(buffers.sample(1, i, 0), signalAt(first + i - 480));
    });
}

TEST(SessionRender, AChangeInMidFadeRestartsFromTheOldTarget) {
    RenderHarness harness = twoStereoDevices();
    harness.refresh();
    NumberedStream stream(harness, 240);
    stream.run(8);
    harness.routing.delayMilliseconds[deviceB] = 10;
    harness.refresh();
    stream.run(1);  // half of the fade to 480 frames

    harness.routing.delayMilliseconds[deviceB] = 20;  // 960 frames
    harness.refresh();
    long faded = 0;
    stream.run(3, [&](const CycleBuffers& buffers, long first) {
        for (int i = 0; i < 240; ++i, ++faded) {
            const long t = first + i;
            ASSERT_FLOAT_EQ(buffers.sample(1, i, 0), crossfaded(faded, signalAt(t - 480), signalAt(t - 960)))
                << "frame " << faded << " of the second fade";
        }
    });
}

// An output buffer shorter than the tap's: every stream plays the same first frames of the cycle,
// the delayed one exactly its delay behind, during a fade as well as after it.
TEST(SessionRender, ShortOutputBuffersKeepDelayedStreamsInStep) {
    RenderHarness harness = twoStereoDevices();
    harness.refresh();
    NumberedStream stream(harness, 256, {256, 100});
    stream.run(4);

    harness.routing.delayMilliseconds[deviceB] = 10;
    harness.refresh();
    long faded = 0;
    stream.run(8, [&](const CycleBuffers& buffers, long first) {
        for (int i = 0; i < 100; ++i, ++faded) {
            const long t = first + i;
            ASSERT_FLOAT_EQ(buffers.sample(1, i, 0), crossfaded(faded, signalAt(t), signalAt(t - 480)))
                << "frame " << faded << " of the fade";
            ASSERT_EQ(buffers.sample(0, i, 0), signalAt(t));
        }
    });
    stream.run(2, [&](const CycleBuffers& buffers, long first) {
        for (int i = 0; i < 100; ++i) ASSERT_EQ(buffers.sample(1, i, 0), signalAt(first + i - 480)) << i;
    });
}

TEST(SessionRender, DelayedStreamsStayInStepAcrossTheEndOfTheRing) {
    RenderHarness harness = twoStereoDevices();
    harness.routing.delayMilliseconds[deviceB] = 500;  // 24000 frames, settled from the start
    harness.refresh();
    // The history holds the longest delay behind the largest cycle the scratch takes, and no more.
    ASSERT_EQ(harness.render.historyCapacity(), 24000 + 4096);
    NumberedStream stream(harness, 4096);
    stream.run(20, [&](const CycleBuffers& buffers, long first) {
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(buffers.sample(1, i, 1), -signalAt(first + i - 24000)) << first + i;
    });
}

}  // namespace
}  // namespace harlune
