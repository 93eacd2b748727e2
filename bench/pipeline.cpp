// The session pipeline on the simulated audio system, loaded as a user running many applications
// would load it: N applications, each one process playing, each given its row and its session.
//  - BM_SteadyRefresh/N: one refresh when nothing changed, with 10, 100 and 500 playing processes.
//    The refresh of 500 reports `x_100`, its cost as a ratio to the refresh of 100 measured before
//    it in the same run; linear growth is 5.
//  - BM_BuildSessions/N: a start of the pipeline that builds every session (tap, aggregate device,
//    IOProc, render buffers) of N playing applications; `first_ms` is the first of them, which
//    also pays for the process's first touch of that memory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "pipeline/AppMetadataCache.h"
#include "pipeline/AudioSessionPipeline.h"
#include "audio/PendingAudioSessionCleanup.h"
#include "audio/ProcessTapCleanup.h"
#include "devices/MixerHardware.h"
#include "devices/OutputDeviceManager.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/dispatch/WallClock.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/workspace/Workspace.h"
#include "preferences/MixerPreferencesStore.h"
#include "services/AppSettingsStore.h"

namespace {

using namespace harlune;
using Clock = std::chrono::steady_clock;

// N applications playing silence to the one output device, and a pipeline over them whose refreshes
// run when the benchmark calls them. Logging goes to a capture, not to disk.
class World {
public:
    explicit World(int applications) {
        audio.addDevice({.uid = "speakers", .name = "Speakers"});
        deviceManager->refreshDevices();
        for (int n = 0; n < applications; ++n) {
            const std::int32_t pid = 1000 + n;
            const std::string bundleID = "org.example.app" + std::to_string(n);
            workspace.addRunningApplication({.pid = pid, .bundleID = bundleID, .name = "App " + std::to_string(n)});
            audio.addProcess({.pid = pid, .bundleID = bundleID, .playing = true});
        }
        hardware.automaticScheduling = false;
        hardware.session.automaticScheduling = false;
    }

    ~World() {
        if (pipeline) pipeline->stop();
        PendingAudioSessionCleanup::shared().abandonAll();
    }

    void makePipeline() {
        if (pipeline) pipeline->stop();
        pipeline = AudioSessionPipeline::create({deviceManager,
                                                 preferences,
                                                 metadata,
                                                 std::make_shared<MasterAudioParameters>(),
                                                 tapCleanup,
                                                 hardware,
                                                 {.graceInterval = 120.0},
                                                 {.ownPID = 1, .ownBundleID = "org.fenwold.harlune"}},
                                                loop);
    }

    CapturingDiagnosticsSink diagnostics;
    platform::ManualLoop loop;
    platform::ManualWallClock clock{platform::WallClock::system().now()};
    platform::NotificationCenter notifications;
    platform::AudioSystem audio{platform::AudioClockMode::manual, &notifications};
    platform::Workspace workspace;
    std::shared_ptr<AppSettingsStore> settings =
        std::make_shared<AppSettingsStore>(std::make_shared<platform::InMemoryUserDefaults>());
    MixerHardware mixerHardware =
        MixerHardware::live(audio, loop, notifications, [] { return AudioDriverStatus::installed("1"); });
    std::shared_ptr<OutputDeviceManager> deviceManager = OutputDeviceManager::create(settings, mixerHardware);
    std::shared_ptr<MixerPreferencesStore> preferences =
        std::make_shared<MixerPreferencesStore>(std::make_shared<platform::InMemoryUserDefaults>(), loop);
    std::shared_ptr<ProcessTapCleanup> tapCleanup = ProcessTapCleanup::live(audio, loop);
    AudioPipelineHardware hardware = AudioPipelineHardware::live(audio, workspace, loop, clock);
    std::shared_ptr<AppMetadataCache> metadata =
        std::make_shared<AppMetadataCache>(workspace, [this] { return clock.now(); });
    std::shared_ptr<AudioSessionPipeline> pipeline;
};

std::atomic<double> refreshOf100{0};

// The mean time of one refresh, measured here rather than by the library so that the 500 run can
// report its ratio to the 100 run.
void BM_SteadyRefresh(benchmark::State& state) {
    const int applications = int(state.range(0));
    World world(applications);
    world.makePipeline();
    world.pipeline->start();
    if (world.pipeline->apps().size() != std::size_t(applications)) state.SkipWithError("not every row was built");
    Clock::duration busy{};
    for (auto _ : state) {
        const auto start = Clock::now();
        world.pipeline->refresh();
        busy += Clock::now() - start;
    }
    const double perRefresh = std::chrono::duration<double>(busy).count() / double(state.iterations());
    state.counters["refresh_us"] = perRefresh * 1e6;
    if (applications == 100) refreshOf100.store(perRefresh);
    if (applications == 500 && refreshOf100.load() > 0) state.counters["x_100"] = perRefresh / refreshOf100.load();
}

void BM_BuildSessions(benchmark::State& state) {
    const int applications = int(state.range(0));
    World world(applications);
    double first = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        world.makePipeline();
        state.ResumeTiming();
        const auto start = Clock::now();
        world.pipeline->start();
        if (first == 0.0) first = std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        if (world.pipeline->apps().size() != std::size_t(applications)) state.SkipWithError("not every row was built");
        world.pipeline->stop();
        world.loop.runUntilIdle();
        state.ResumeTiming();
    }
    // The first build also takes the process's first touch of the sessions' memory.
    state.counters["first_ms"] = first * 1e3;
}

}  // namespace

BENCHMARK(BM_SteadyRefresh)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildSessions)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSessions)->Arg(500)->Iterations(5)->Unit(benchmark::kMillisecond);
