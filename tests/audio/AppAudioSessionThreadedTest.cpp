/*
 * Stress test of a session that renders in real time: a tap on a simulated playing process feeds
 * an AppAudioSession, while the test thread keeps changing its levels, delays and outputs. Session
 * upkeep runs on a ManualLoop, so it happens only when the test advances or drains that loop. The
 * two sides meet in the shared parameters: the test writes volume and gain, and a peak that turns
 * nonzero proves that sound flows before and after the changes. The end checks that teardown
 * leaves no aggregate device, IOProc, further session owner or pending cleanup.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "audio/AppAudioSession.h"
#include "audio/PendingAudioSessionCleanup.h"
#include "audio/hal/ProcessTapHelpers.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/dispatch/ManualLoop.h"

namespace harlune {
namespace {

using platform::AudioObjectID;
using platform::seconds;

// The render runs on the audio system's own I/O threads while the main thread (this test's,
// through virtual time) changes gains, volumes, delays and outputs, rebuilds and tears down. The
// render must only ever see buffers and snapshots that stay valid for its cycle.
TEST(AppAudioSessionThreaded, RendersOnItsIOThreadWhileTheMainThreadReroutesAndTearsDown) {
    CapturingDiagnosticsSink diagnostics;
    platform::ManualLoop loop;
    platform::AudioSystem audio{platform::AudioClockMode::realtime};
    // Short buffers, so that cycles come every 0.67 ms.
    const AudioObjectID speakers = audio.addDevice({.uid = "speakers", .bufferFrameSize = 32});
    const AudioObjectID headphones = audio.addDevice({.uid = "headphones", .outputStreams = {1}, .bufferFrameSize = 32});
    const AudioObjectID player = audio.addProcess({.pid = 501,
                                                  .bundleID = "com.example.player",
                                                  .playing = true,
                                                  .signal = platform::ProcessSignal::sine(440.0, 660.0, 0.5f)});
    AudioObjectID tap = 0;
    std::optional<std::string> tapUID;
    const AudioObjectID processes[] = {player};
    ASSERT_EQ(createMixdownTap(audio, processes, "com.example.player", true, &tap, &tapUID), platform::status::ok);

    auto parameters = RealtimeAudioParameters::make(1.0f, false);
    auto master = std::make_shared<MasterAudioParameters>();
    auto session = AppAudioSession::create({.tapID = tap, .tapUID = *tapUID, .bundleID = "com.example.player"},
                                           parameters, master, AudioSessionHardware::live(audio, loop), loop,
                                           SessionMaintenanceTicker::create(loop));
    session->start({speakers}, {}, {});

    // Zeroes the peak first, so a value from before the call can't count as sound. The deadline
    // uses the real clock because the I/O threads run in real time, while draining the loop lets
    // queued session work run without moving virtual time.
    const auto heard = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        parameters->peak.setValue(0.0f);
        while (parameters->peak.value() == 0.0f) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.runUntilIdle();
            std::this_thread::yield();
        }
        return true;
    };
    ASSERT_TRUE(heard());
    for (int round = 0; round < 60; ++round) {
        parameters->volume.setValue(0.5f + float(round % 3) * 0.25f);
        master->gain.setValue(round % 2 == 0 ? 1.0f : 0.5f);
        // Over four rounds the speakers get 0, 1/3, 2/3 and 1, so silence and full volume both
        // occur.
        session->setOutputVolumes({{speakers, float(round % 4) / 3.0}, {headphones, 0.5}});
        session->setDelayMilliseconds({{headphones, double(round % 5)}});
        session->refreshRoutingSnapshot();
        // Rounds 5, 25 and 45 open both devices and rounds 15, 35 and 55 the headphones alone, so
        // the speakers are dropped and brought back. The last check for sound therefore runs on
        // the headphones.
        if (round % 10 == 5) {
            session->updateOutputs(round % 20 == 5 ? std::vector{speakers, headphones} : std::vector{headphones}, {});
            ASSERT_TRUE(session->isRendering());
        }
        loop.advance(AppAudioSession::maintenanceInterval);  // reclaims the snapshots the render let go
        std::this_thread::yield();
    }
    ASSERT_TRUE(heard());
    EXPECT_TRUE(session->teardown());
    EXPECT_EQ(audio.liveCounts().aggregates, 0u);
    EXPECT_EQ(audio.liveCounts().ioProcs, 0u);
    // Only the test's own pointer is left, so neither the loop nor the ticker keeps the session
    // alive after teardown.
    EXPECT_EQ(session.use_count(), 1);
    EXPECT_EQ(PendingAudioSessionCleanup::shared().count(), 0u);
}

}  // namespace
}  // namespace harlune
