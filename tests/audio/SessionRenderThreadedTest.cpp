#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "audio/SessionRender.h"
#include "audio/support/RealtimeChecks.h"
#include "audio/support/RenderHarness.h"
#include "platform/coreaudio/RealtimeThread.h"

namespace harlune {
namespace {

using test::CycleBuffers;
using test::RenderHarness;

using test::deviceA;
using test::deviceB;

void fillSine(CycleBuffers& buffers) {
    auto tap = buffers.input(0);
    for (std::size_t i = 0; i < tap.size(); ++i) tap[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
}

// The main thread republishes snapshots (new delays, so fades start and restart; withdrawn and
// restored layouts; a moved tap) and flips every cell while another thread renders cycles of
// several sizes, some too large for the scratch. The render thread must neither allocate nor
// lock, and every box must end up released.
TEST(SessionRenderThreaded, RendersWhileTheMainThreadRepublishes) {
    RenderHarness harness = RenderHarness::twoStereoDevices();
    harness.refresh();

    std::vector<CycleBuffers> cycles;
    cycles.emplace_back(std::vector<int>{2, 2}, std::vector<int>{2, 2}, 512);
    cycles.emplace_back(std::vector<int>{2, 2}, std::vector<int>{2, 2}, 256);
    cycles.back().setOutputFrames(1, 100);
    cycles.emplace_back(std::vector<int>{2, 2}, std::vector<int>{2, 2}, 8192);
    cycles.emplace_back(std::vector<int>{2, 2}, std::vector<int>{2, 2}, 1);
    for (CycleBuffers& buffers : cycles) fillSine(buffers);

    // Both sides go on until each has done its share, whatever the scheduler does.
    constexpr int cycleCount = 20000;
    constexpr int stepCount = 2000;
    std::atomic<bool> rendering{true};
    std::atomic<int> steps{0};
    int audibleCycles = 0;
    test::resetRealtimeViolations();
    std::thread renderer([&] {
        platform::RealtimeThreadScope realtime;
        for (int i = 0; i < cycleCount || steps.load() < stepCount; ++i) {
            CycleBuffers& buffers = cycles[static_cast<std::size_t>(i % 7 == 6 ? 2 : i % 7 == 5 ? 3 : i % 2)];
            buffers.run(harness.render);
            if (buffers.outputData[1][0] != 0.0f) ++audibleCycles;
        }
        rendering = false;
    });

    while (rendering) {
        const int step = ++steps;
        harness.routing.delayMilliseconds[deviceB] = (step % 5) * 3.0;
        harness.parameters->volume.setValue(static_cast<float>(step % 10) / 10.0f);
        harness.parameters->muted.setValue(step % 13 == 0);
        harness.master->gain.setValue(step % 3 == 0 ? 0.25f : 1.0f);
        harness.master->muted.setValue(step % 17 == 0);
        harness.render.renderingEnabled->setValue(step % 19 != 0);
        harness.routing.setOutputVolumes({{deviceA, (step % 4) / 4.0}});
        harness.aggregateStreams = step % 11 == 0 ? std::optional<std::vector<int>>{{2}} : std::nullopt;
        harness.refresh(step % 23 == 0 ? 1 : 0);
        if (harness.render.recoveryRequested.value()) {
            harness.render.recoveryRequested.setValue(false);
            harness.render.oversizedFrameCount.setValue(0.0f);
        }
        harness.render.routingSnapshot.reclaimRetired();
        std::this_thread::yield();
    }
    renderer.join();

    EXPECT_EQ(test::realtimeViolations(), test::RealtimeViolations{});
    EXPECT_GT(audibleCycles, 0);

    // The owner's shutdown releases every box: then only the session's own maps hold the ramps.
    harness.render.routingSnapshot.store(nullptr);
    harness.render.routingSnapshot.releaseHazard();
    harness.render.routingSnapshot.reclaimRetired();
    harness.routing.currentSnapshot.reset();
    for (const auto& [key, ramp] : harness.routing.outputGainRamps) EXPECT_EQ(ramp.use_count(), 1);
    for (const auto& [key, transition] : harness.routing.outputDelayTransitions) EXPECT_EQ(transition.use_count(), 1);
}

}  // namespace
}  // namespace harlune
