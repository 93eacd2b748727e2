// One render cycle of a stereo tap into two 2-channel devices, the second of them delayed by
// 10 ms, on each of the render's paths, against the memory-bound floor: copying the tap buffer to
// the same outputs with a constant gain. Each benchmark times both in alternation, in samples of
// 16 cycles, and reports the render's cost as `ratio` of the fastest samples.
//
// The paths: settled (every gain and delay steady), row ramp (the row's gain moves every cycle),
// per-device ramp (both devices' software gains move every cycle) and crossfade (the delayed
// device's fade starts again at every cycle, so a cycle fades as many of its frames as a fade
// lasts: all of 256, the first 479 of 512 and 1024 at 48 kHz).
//
// The baseline gets the same vectoriser settings as the render's loops, so the ratio compares
// like with like.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/MasterAudioParameters.h"
#include "audio/RealtimeAudioParameters.h"
#include "audio/SessionOutputRouting.h"
#include "audio/SessionRender.h"

namespace {

using namespace harlune;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t aggregate = 1;
constexpr std::uint32_t deviceA = 10;
constexpr std::uint32_t deviceB = 20;
constexpr int cyclesPerSample = 16;
// The row's volume when it does not move (a slider at 80 %), and the baseline's gain.
constexpr float rowVolume = 0.64f;

enum class Path { settled, rowRamp, deviceRamp, crossfade };

struct TwoDeviceSession {
    TwoDeviceSession(int frames, Path path)
        : path(path),
          parameters(RealtimeAudioParameters::make(rowVolume, false)),
          master(std::make_shared<MasterAudioParameters>()),
          render(parameters, master),
          routing(render),
          tap(static_cast<std::size_t>(frames) * 2),
          outputData(2, std::vector<float>(static_cast<std::size_t>(frames) * 2)) {
        render.prepareHistory(48000.0);
        render.setLastGain(currentGain(*parameters, *master));
        render.renderingEnabled->setValue(true);
        for (std::size_t i = 0; i < tap.size(); ++i) tap[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
        const auto bytes = static_cast<std::uint32_t>(tap.size() * sizeof(float));
        inputs.push_back({2, bytes, tap.data()});
        for (auto& data : outputData) outputs.push_back({2, bytes, data.data()});

        refresh();
        for (int i = 0; i < 64; ++i) renderCycle();  // the delayed device reads a filled history
        routing.delayMilliseconds[deviceB] = 10.0;   // starts a fade that the settled paths let end
        refresh();
        for (int i = 0; i < 64; ++i) renderCycle();
    }

    void refresh() {
        routing.refreshRoutingSnapshot(aggregate, {deviceA, deviceB}, 0, [](std::uint32_t device) {
            return device == aggregate ? std::vector<int>{2, 2} : std::vector<int>{2};
        });
    }

    void renderCycle() {
        ++cycle;
        switch (path) {
        case Path::settled: break;
        case Path::rowRamp: parameters->volume.setValue(cycle % 2 ? rowVolume / 2 : rowVolume); break;
        case Path::deviceRamp:
            for (auto& [key, ramp] : routing.outputGainRamps) ramp->target.setValue(cycle % 2 ? 0.5f : 1.0f);
            break;
        case Path::crossfade:
            // What a new delay does to the transition, without building a snapshot per cycle.
            for (auto& [key, transition] : routing.outputDelayTransitions) {
                if (transition->to > 0) transition->progress = 0;
            }
            break;
        }
        render.render(inputs, outputs);
    }

    void baselineCycle(float gain) {
        const std::size_t samples = tap.size();
        for (auto& output : outputs) {
            auto* out = static_cast<float*>(output.data);
            for (std::size_t i = 0; i < samples; ++i) out[i] = tap[i] * gain;
        }
    }

    Path path;
    long cycle = 0;
    std::shared_ptr<RealtimeAudioParameters> parameters;
    std::shared_ptr<MasterAudioParameters> master;
    SessionRender render;
    SessionOutputRouting routing;
    std::vector<float> tap;
    std::vector<std::vector<float>> outputData;
    std::vector<RenderBuffer> inputs;
    std::vector<RenderBuffer> outputs;
};

template <class Work>
double secondsFor(Work work) {
    const auto start = Clock::now();
    for (int i = 0; i < cyclesPerSample; ++i) {
        work();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void renderCycles(benchmark::State& state, Path path) {
    TwoDeviceSession session(static_cast<int>(state.range(0)), path);
    const float gain = rowVolume;
    // The fastest sample of each is its cost without interference from other work on the machine.
    double renderFastest = 1e9;
    double baselineFastest = 1e9;
    for (auto _ : state) {
        const double rendered = secondsFor([&] { session.renderCycle(); });
        const double baseline = secondsFor([&] { session.baselineCycle(gain); });
        renderFastest = std::min(renderFastest, rendered);
        baselineFastest = std::min(baselineFastest, baseline);
        state.SetIterationTime(rendered / cyclesPerSample);
        benchmark::DoNotOptimize(session.outputData[1].data());
    }
    state.counters["ratio"] = renderFastest / baselineFastest;
    state.counters["baseline_ns"] = baselineFastest * 1e9 / cyclesPerSample;
    state.counters["render_ns"] = renderFastest * 1e9 / cyclesPerSample;
}

void BM_RenderSettled(benchmark::State& state) {
    renderCycles(state, Path::settled);
}
void BM_RenderRowRamp(benchmark::State& state) {
    renderCycles(state, Path::rowRamp);
}
void BM_RenderDeviceRamp(benchmark::State& state) {
    renderCycles(state, Path::deviceRamp);
}
void BM_RenderCrossfade(benchmark::State& state) {
    renderCycles(state, Path::crossfade);
}

BENCHMARK(BM_RenderSettled)->Arg(256)->Arg(512)->Arg(1024)->UseManualTime();
BENCHMARK(BM_RenderRowRamp)->Arg(256)->Arg(512)->Arg(1024)->UseManualTime();
BENCHMARK(BM_RenderDeviceRamp)->Arg(256)->Arg(512)->Arg(1024)->UseManualTime();
BENCHMARK(BM_RenderCrossfade)->Arg(256)->Arg(512)->Arg(1024)->UseManualTime();

}  // namespace
