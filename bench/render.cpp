// One render cycle of a stereo tap into two 2-channel devices, one of them delayed, against the
// memory-bound floor: copying the tap buffer to the same outputs with a constant gain. Each
// benchmark times both in alternation, in samples of 16 cycles, and reports the render's cost as
// `ratio` of the fastest samples.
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

struct TwoDeviceSession {
    explicit TwoDeviceSession(int frames)
        : parameters(RealtimeAudioParameters::make(1.0f, false)),
          master(std::make_shared<MasterAudioParameters>()),
          render(parameters, master),
          routing(render),
          tap(static_cast<std::size_t>(frames) * 2),
          outputData(2, std::vector<float>(static_cast<std::size_t>(frames) * 2)) {
        render.prepareHistory(48000.0);
        render.setLastGain(currentGain(*parameters, *master));
        render.renderingEnabled->setValue(true);
        routing.delayMilliseconds[deviceB] = 10.0;
        routing.refreshRoutingSnapshot(aggregate, {deviceA, deviceB}, 0, [](std::uint32_t device) {
            return device == aggregate ? std::vector<int>{2, 2} : std::vector<int>{2};
        });
        for (std::size_t i = 0; i < tap.size(); ++i) tap[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
        const auto bytes = static_cast<std::uint32_t>(tap.size() * sizeof(float));
        inputs.push_back({2, bytes, tap.data()});
        for (auto& data : outputData) outputs.push_back({2, bytes, data.data()});
    }

    void renderCycle() { render.render(inputs, outputs); }

    void baselineCycle(float gain) {
        const std::size_t samples = tap.size();
        for (auto& output : outputs) {
            auto* out = static_cast<float*>(output.data);
            for (std::size_t i = 0; i < samples; ++i) out[i] = tap[i] * gain;
        }
    }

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

void BM_RenderCycle(benchmark::State& state) {
    TwoDeviceSession session(static_cast<int>(state.range(0)));
    for (int i = 0; i < 64; ++i) session.renderCycle();  // the delayed device reads a filled history
    const float gain = 0.8f;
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

BENCHMARK(BM_RenderCycle)->Arg(256)->Arg(512)->Arg(1024)->UseManualTime();

}  // namespace
