#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/AppAudioSession.h"
#include "audio/PendingAudioSessionCleanup.h"
#include "audio/hal/AudioSessionHardware.h"
#include "audio/hal/JournalCounts.h"
#include "audio/hal/ProcessTapHelpers.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/ManualDelivery.h"
#include "platform/dispatch/ManualLoop.h"

namespace harlune::test {

// Sessions on the simulated audio system in manual mode, with the live session record and the
// main queue on virtual time. The player process is tapped by a muted mixdown tap, as the pipeline
// makes it. Whatever a test leaves running or pending is released afterwards, so that no session
// outlives its audio system.
class AppAudioSessionFixture : public ::testing::Test {
protected:
    AppAudioSessionFixture() = default;

    ~AppAudioSessionFixture() override {
        audio.clearFaults();
        for (const auto& made : sessions) {
            if (const auto session = made.lock()) session->teardown();
        }
        PendingAudioSessionCleanup::shared().abandonAll();
    }

    // Adds the player (pid 501) and its muted tap; call after the devices exist.
    void addPlayer(platform::ProcessSpec spec = {.pid = 501, .bundleID = "com.example.player", .playing = true}) {
        player = audio.addProcess(std::move(spec));
        std::optional<std::string> uid;
        const platform::AudioObjectID processes[] = {player};
        ASSERT_EQ(createMixdownTap(audio, processes, "com.example.player", true, &tapID, &uid), platform::status::ok);
        tapUID = uid.value_or("");
    }

    AppAudioSession::TapInfo playerTap(std::string bundleID = "com.example.player") const {
        return {.tapID = tapID, .tapUID = tapUID, .bundleID = std::move(bundleID)};
    }

    std::shared_ptr<AppAudioSession> makeSession(std::optional<AppAudioSession::TapInfo> tap = std::nullopt) {
        auto session =
            AppAudioSession::create(tap.value_or(playerTap()), parameters, master, hardware, loop, maintenance);
        sessions.push_back(session);
        return session;
    }

    // Builds a session on `outputs` and expects it to render.
    std::shared_ptr<AppAudioSession> startedSession(const std::vector<platform::AudioObjectID>& outputs,
                                                    AppAudioSession::DeviceMap delays = {},
                                                    AppAudioSession::DeviceMap volumes = {}) {
        auto session = makeSession();
        session->start(outputs, std::move(delays), std::move(volumes));
        EXPECT_TRUE(session->isRendering());
        return session;
    }

    void deliver() { platform::deliverUntilIdle(audio, loop); }

    std::size_t calls(platform::AudioOperation operation) const { return testsupport::callCount(audio, operation); }

    static bool isPending(const AppAudioSession& session) {
        return PendingAudioSessionCleanup::shared().contains(&session);
    }

    CapturingDiagnosticsSink diagnostics;
    platform::ManualLoop loop;
    platform::AudioSystem audio{platform::AudioClockMode::manual};
    AudioSessionHardware hardware = AudioSessionHardware::live(audio, loop);
    std::shared_ptr<SessionMaintenanceTicker> maintenance = SessionMaintenanceTicker::create(loop);
    std::shared_ptr<RealtimeAudioParameters> parameters = RealtimeAudioParameters::make(1.0f, false);
    std::shared_ptr<MasterAudioParameters> master = std::make_shared<MasterAudioParameters>();
    platform::AudioObjectID player = platform::unknownObject;
    platform::AudioObjectID tapID = platform::unknownObject;
    std::string tapUID;
    std::vector<std::weak_ptr<AppAudioSession>> sessions;  // every session made, to release them
};

}  // namespace harlune::test
