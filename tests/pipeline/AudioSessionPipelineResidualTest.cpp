/*
 * Checks the pipeline's residual session from creation to removal: which processes its tap
 * excludes, which outputs it plays to, and what happens when a step fails. The device manager's
 * masterOutputDeviceIDs decides whether the session is wanted: a list with entries asks for it,
 * while an empty list or no value does not. Tests change that value, then call start(), refresh(),
 * ensureResidualSession() or a reconciling method to make the pipeline act on it. Outcomes are
 * read from the residual binding, the failures map, the captured events and the counts of
 * simulated objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "AudioSessionPipelineFixture.h"
#include "audio/AudioMixerError.h"
#include "audio/hal/Decimal.h"
#include "devices/VirtualDeviceDriver.h"
#include "platform/coreaudio/AudioSignal.h"

namespace harlune {
namespace {

using platform::AudioFault;
using platform::AudioObjectID;
using platform::AudioOperation;
using IDs = std::vector<std::uint32_t>;
namespace selector = platform::selector;
namespace status = platform::status;

// Compared in full with the failures map, the status and the degraded callback, so a changed
// wording in the pipeline must be changed here too.
const std::string residualMessage = "Couldn't route system audio. App audio is unaffected.";

// The residual session while the system output is taken over: the virtual device exists and the
// device manager has master outputs.
class AudioSessionPipelineResidualTest : public testsupport::AudioSessionPipelineFixture {
protected:
    // The takeover is in place before any test calls start(), so start() creates the residual
    // session unless the test undoes it. The own process goes straight to the audio system,
    // without a workspace entry, and is expected to get no row.
    AudioSessionPipelineResidualTest() {
        speakers = addOutput("speakers", "Speakers");
        dac = addOutput("x-dac", "DAC");
        addOutput(virtual_device_driver::deviceUID, "Harlune");
        own = audio.addProcess({.pid = ownPID, .bundleID = ownBundleID, .playing = true});
        takeOver({speakers});
    }

    // An empty list is still a takeover, only one with nothing to play to. To end the takeover,
    // tests reset the optional instead.
    void takeOver(IDs outputs) { deviceManager->masterOutputDeviceIDs = std::move(outputs); }

    // Null both without a binding and with a binding that has no session. The shared pointer keeps
    // a session alive after the pipeline drops it, so a test can check that it stopped rendering.
    std::shared_ptr<AppAudioSession> residualSession() const {
        return pipeline->residualBinding() ? pipeline->residualBinding()->session : nullptr;
    }

    AudioObjectID speakers = 0;
    AudioObjectID dac = 0;
    AudioObjectID own = 0;
};

TEST_F(AudioSessionPipelineResidualTest, StartCreatesItExcludingTappedAndOwnProcesses) {
    const auto player = addProcess(501, "com.example.player", "Player");
    makePipeline();
    pipeline->start();

    const auto binding = pipeline->residualBinding();
    ASSERT_TRUE(binding && binding->session);
    EXPECT_EQ(binding->stateID, 0u);
    // Zero is the ID of a binding without a tap.
    EXPECT_NE(binding->tapID, 0u);
    // The list is in ascending object ID order, hence min and max. Its two entries are the
    // excluded_count of the event below.
    EXPECT_EQ(binding->sourceProcessObjectIDs, (IDs{std::min(own, player), std::max(own, player)}));
    EXPECT_TRUE(binding->session->isRendering());
    EXPECT_EQ(binding->session->currentOutputDeviceIDs(), IDs{speakers});
    EXPECT_EQ(binding->session->tap(), (AppAudioSession::TapInfo{.tapID = binding->tapID,
                                                                 .tapUID = binding->tapUID,
                                                                 .bundleID = "system.residual",
                                                                 .driftCompensated = true}));
    ASSERT_TRUE(pipeline->residualParameters());
    // Full volume and not muted: the residual session passes sound on at its own level, which the
    // next test measures.
    EXPECT_EQ(pipeline->residualParameters()->volume.value(), 1.0f);
    EXPECT_FALSE(pipeline->residualParameters()->muted.value());
    EXPECT_TRUE(pipeline->failures().empty());
    ASSERT_EQ(events("residual_tap_created").size(), 1u);
    EXPECT_EQ(events("residual_tap_created")[0],
              (DiagnosticsEntry{.severity = DiagnosticsSeverity::info,
                                .subsystem = "audio",
                                .event = "residual_tap_created",
                                .message = "Residual system-audio tap created on the Harlune device.",
                                .metadata = {{"excluded_count", "2"}, {"device_ids", decimal(speakers)}}}));
}

// What the virtual device receives reaches the shared outputs once: sounds no row taps through the
// residual session, a row's application through its row only.
TEST_F(AudioSessionPipelineResidualTest, UntappedSoundReachesTheSharedOutputsAndTappedSoundOnlyOnce) {
    // Each process plays a sine of amplitude 0.25 into the virtual device. Heard through one
    // session it peaks at 0.25; heard through two it could reach 0.5, far outside the 0.01
    // tolerance used below.
    const auto toVirtualDevice = [](std::int32_t pid, std::string bundleID, double frequency) {
        return platform::ProcessSpec{.pid = pid,
                                     .bundleID = std::move(bundleID),
                                     .outputDeviceUID = virtual_device_driver::deviceUID,
                                     .playing = true,
                                     .signal = platform::ProcessSignal::sine(frequency, frequency, 0.25f)};
    };
    // The largest absolute sample the speakers get during eight cycles, or 0 for silence.
    // Capturing starts and stops around those cycles, so each call measures only the sound playing
    // at that time.
    const auto peak = [this] {
        audio.startCapture("speakers");
        audio.runCycles(8);
        const auto played = audio.capturedOutput("speakers");
        audio.stopCapture("speakers");
        float peak = 0.0f;
        for (const float sample : played) peak = std::max(peak, std::abs(sample));
        return peak;
    };
    makePipeline();
    pipeline->start();
    audio.addProcess(toVirtualDevice(700, "", 500.0));  // a system sound: no row
    pipeline->refresh();
    // Without a bundle ID the process gets no row, so the residual session is the only path by
    // which it can reach the speakers.
    ASSERT_TRUE(pipeline->apps().empty());
    EXPECT_NEAR(peak(), 0.25f, 0.01f);

    // The first sound has to go, or the two sines would mix and the peak would say nothing about
    // doubling.
    audio.removeProcess(700);
    audio.addProcess(toVirtualDevice(501, "com.example.player", 700.0));
    // This one refresh must both tap the player for its new row and add it to the residual
    // exclusions. If the second were left out, the player would be heard through both sessions.
    pipeline->refresh();
    ASSERT_EQ(pipeline->apps().size(), 1u);
    EXPECT_NEAR(peak(), 0.25f, 0.01f) << "not doubled by the residual session";
}

TEST_F(AudioSessionPipelineResidualTest, ItsOwnProcessesAreAlwaysExcludedAndNoProcessTwice) {
    const auto player = addProcess(501, "com.example.player", "Player");
    std::set<std::uint32_t> readAsOwn;
    // The live function is moved into the capture under another name, because the assignment
    // replaces `hardware.pid` itself. It happens before makePipeline(), which hands `hardware` to
    // the pipeline.
    hardware.pid = [live = hardware.pid, &readAsOwn](std::uint32_t process) {
        return readAsOwn.contains(process) ? ownPID : live(process);
    };
    makePipeline();
    // Before start() there are no rows, so the exclusions consist of the own process alone
    // although the player is already running.
    EXPECT_EQ(pipeline->ownProcessObjectIDs(hardware.processIDs()), IDs{own});
    EXPECT_EQ(pipeline->residualExclusions(hardware.processIDs()), IDs{own}) << "no rows";

    pipeline->start();
    // The player's process is now both tapped by its row and one of this application's.
    readAsOwn.insert(player);
    EXPECT_EQ(pipeline->ownProcessObjectIDs(hardware.processIDs()), (IDs{own, player}));
    // The player now qualifies twice, as a tapped process and as an own one, yet the list still
    // has two entries rather than three.
    EXPECT_EQ(pipeline->residualExclusions(hardware.processIDs()), (IDs{std::min(own, player), std::max(own, player)}));
}

TEST_F(AudioSessionPipelineResidualTest, NotWantedWithoutMasterOutputsOrSharedOutputs) {
    makePipeline();
    pipeline->start();
    ASSERT_TRUE(residualSession());
    // Kept so that its rendering can be checked after the pipeline has let go of it.
    const auto session = residualSession();

    takeOver({});
    // The same call creates the session when it is wanted and removes it when it is not.
    pipeline->ensureResidualSession(hardware.processIDs());
    EXPECT_FALSE(pipeline->residualBinding()) << "taken over, but nothing to play to";
    EXPECT_FALSE(pipeline->residualParameters());
    EXPECT_FALSE(session->isRendering());
    // No application is running here, so the residual tap was the only one and none may remain.
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    EXPECT_TRUE(pipeline->failures().empty());

    // A failure is forgotten with the takeover, even though shared outputs exist.
    takeOver({speakers});
    // Without a count the fault fires once, which is enough to fail this one creation.
    audio.injectFault(AudioFault{.operation = AudioOperation::createTap, .status = status::unspecified});
    pipeline->ensureResidualSession(hardware.processIDs());
    EXPECT_EQ(pipeline->statusMessage(), residualMessage);
    // Resetting, rather than emptying, leaves the manager with shared outputs. The ended takeover
    // is then the only reason why the session is not wanted.
    deviceManager->masterOutputDeviceIDs.reset();
    ASSERT_FALSE(deviceManager->sharedOutputDeviceIDs().empty());
    pipeline->ensureResidualSession(hardware.processIDs());
    EXPECT_FALSE(pipeline->residualBinding());
    EXPECT_EQ(pipeline->statusMessage(), std::nullopt);
}

TEST_F(AudioSessionPipelineResidualTest, AFailedCreationIsRetriedAtTheFirstRefreshThirtySecondsLater) {
    makePipeline();
    audio.injectFault(AudioFault{.operation = AudioOperation::createTap, .status = status::unspecified});
    // Virtual time stands still during start(), so this is exactly the moment of the failure and
    // the retry time can be compared for equality.
    const auto failedAt = clock.now();
    pipeline->start();

    EXPECT_FALSE(pipeline->residualBinding());
    EXPECT_EQ(pipeline->residualRetryAfter(), failedAt + std::chrono::seconds(30));
    EXPECT_EQ(pipeline->failures(), (std::map<std::string, std::string>{{"system.residual", residualMessage}}));
    EXPECT_EQ(degradedMessages, std::vector<std::string>{residualMessage});
    ASSERT_EQ(events("residual_tap_failed").size(), 1u);
    const std::string description = AudioMixerError::tapCreationFailed(status::unspecified).description();
    EXPECT_EQ(events("residual_tap_failed")[0],
              (DiagnosticsEntry{.severity = DiagnosticsSeverity::error,
                                .subsystem = "audio",
                                .event = "residual_tap_failed",
                                .message = "Failed to create the residual system-audio session.",
                                .metadata = {{"error", description}, {"excluded_count", "1"}}}));
    // Later checks compare with this count, so they show whether another attempt was made,
    // whatever start() needed.
    const auto tapsTried = calls(AudioOperation::createTap);

    // At 29.9 s after the failure the refresh must not try again. The further 100 ms below make it
    // exactly 30.0 s, and that refresh does try: the retry time itself already counts as due.
    loop.advance(std::chrono::milliseconds(29900));
    pipeline->refresh();
    EXPECT_EQ(calls(AudioOperation::createTap), tapsTried);
    EXPECT_EQ(pipeline->statusMessage(), residualMessage) << "the refresh keeps the residual failure";

    loop.advance(std::chrono::milliseconds(100));
    pipeline->refresh();
    ASSERT_TRUE(residualSession());
    EXPECT_TRUE(residualSession()->isRendering());
    // Success clears both the retry time and the failure, so nothing holds back a later creation.
    EXPECT_EQ(pipeline->residualRetryAfter(), std::nullopt);
    EXPECT_TRUE(pipeline->failures().empty());
}

TEST_F(AudioSessionPipelineResidualTest, ARowFailureComesBeforeTheResidualOneInTheStatus) {
    addProcess(501, "com.example.player", "Player");
    makePipeline();
    // Two failures: one for the player's tap and one for the residual tap.
    audio.injectFault(AudioFault{.operation = AudioOperation::createTap, .status = status::unspecified, .count = 2});
    pipeline->start();
    const std::string rowMessage = "Couldn't control audio for Player. Other apps are unaffected.";
    // The map is sorted by key, so it cannot show which failure takes precedence. The messages
    // below can.
    EXPECT_EQ(pipeline->failures(), (std::map<std::string, std::string>{{"com.example.player", rowMessage},
                                                                        {"system.residual", residualMessage}}));
    // There are two reports and both name the row. If the residual failure had been reported in
    // its own words, the second entry would be residualMessage.
    EXPECT_EQ(degradedMessages, (std::vector<std::string>{rowMessage, rowMessage}));
}

// Without failures, the status names the first row whose session cannot play, else the residual one.
TEST_F(AudioSessionPipelineResidualTest, TheStatusFallsBackToSessionsWaitingForTheirOutputs) {
    addProcess(501, "com.example.player", "Player");
    makePipeline();
    pipeline->start();
    // The aggregate's layout cannot be read: the session withdraws its routing until it can.
    const auto unreadableLayout = [this](AudioObjectID aggregate) {
        // Earlier faults are cleared first, so only one aggregate is unreadable at a time. The
        // empty count keeps the new fault active until it is cleared, and reapplySyncDelays()
        // makes the sessions meet it.
        audio.clearFaults();
        audio.injectFault(platform::AnswerSizeFault{
            .object = aggregate, .selector = selector::streamLayout, .bytes = 2, .count = {}});
        pipeline->reapplySyncDelays();
    };
    const auto playerSession = bindingOf("com.example.player")->session;

    unreadableLayout(playerSession->aggregateDeviceID());
    EXPECT_EQ(pipeline->statusMessage(), "Player: Output temporarily unavailable.");
    // The same call lifts the player's fault, so the player's session recovers and only the
    // residual one is left waiting. Its message has no name in front.
    unreadableLayout(residualSession()->aggregateDeviceID());
    EXPECT_EQ(pipeline->statusMessage(), "Output temporarily unavailable.");
    audio.clearFaults();
    pipeline->reapplySyncDelays();
    EXPECT_EQ(pipeline->statusMessage(), std::nullopt);
}

TEST_F(AudioSessionPipelineResidualTest, ExclusionsAreUpdatedInPlaceOrTheTapIsReplacedAtOnce) {
    const auto player = addProcess(501, "com.example.player", "Player");
    makePipeline();
    pipeline->start();
    const auto binding = pipeline->residualBinding();
    const auto session = residualSession();
    // Copied, because the binding is shared with the pipeline and its tapID could change under the
    // test.
    const auto tap = binding->tapID;

    const auto radio = addProcess(502, "com.example.radio", "Radio");
    pipeline->refresh();
    // The binding, session and tap are all the same as before: only the excluded processes
    // changed, so playback need not be interrupted.
    EXPECT_EQ(pipeline->residualBinding(), binding);
    EXPECT_EQ(residualSession(), session);
    EXPECT_EQ(binding->tapID, tap);
    // A set, because its ascending order matches that of the exclusions and new processes can
    // simply be inserted.
    std::set<std::uint32_t> expected{own, player, radio};
    EXPECT_EQ(binding->sourceProcessObjectIDs, IDs(expected.begin(), expected.end()));
    ASSERT_EQ(events("residual_exclusions_updated").size(), 1u);
    EXPECT_EQ(events("residual_exclusions_updated")[0],
              (DiagnosticsEntry{.severity = DiagnosticsSeverity::debug,
                                .subsystem = "audio",
                                .event = "residual_exclusions_updated",
                                .message = "Updated the residual tap's excluded processes.",
                                .metadata = {{"excluded_count", "3"}}}));

    // The tap refuses the new list: a new tap and session replace it now.
    const auto clock = addProcess(503, "com.example.clock", "Clock");
    // Limited to the residual tap and its description, so creating the new row's tap is not
    // affected. It fires once, so the replacement can be created in the same refresh.
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty,
                                 .status = status::unspecified,
                                 .object = tap,
                                 .selector = selector::tapDescription});
    pipeline->refresh();
    ASSERT_TRUE(residualSession());
    EXPECT_NE(residualSession(), session);
    EXPECT_NE(pipeline->residualBinding()->tapID, tap);
    expected.insert(clock);
    EXPECT_EQ(pipeline->residualBinding()->sourceProcessObjectIDs, IDs(expected.begin(), expected.end()));
    EXPECT_FALSE(session->isRendering());
    // A count of five would mean that the refused tap was left behind.
    EXPECT_EQ(audio.liveCounts().taps, 4u) << "three rows and the new residual tap";
    EXPECT_EQ(events("residual_tap_created").size(), 2u);
}

TEST_F(AudioSessionPipelineResidualTest, ReconciliationMovesItToTheSharedOutputsOnlyWhileRunning) {
    makePipeline();
    // The pipeline has been made but not started, so neither the end of the takeover nor its
    // return may create anything.
    deviceManager->masterOutputDeviceIDs.reset();
    pipeline->reconcileAfterDeviceChange();
    takeOver({speakers});
    pipeline->reconcileAfterDeviceChange();
    EXPECT_FALSE(pipeline->residualBinding()) << "a stopped pipeline leaves it alone";

    deviceManager->masterOutputDeviceIDs.reset();
    pipeline->start();
    // Started without a takeover, so the session that appears below can only come from the
    // reconciliation.
    EXPECT_FALSE(pipeline->residualBinding());
    takeOver({speakers});
    pipeline->reconcileAfterDeviceChange();
    ASSERT_TRUE(residualSession()) << "checked even though no row moved";

    takeOver({dac});
    pipeline->reconcileAfterDeviceChange();
    EXPECT_EQ(residualSession()->currentOutputDeviceIDs(), IDs{dac});

    // A move that fails both ways removes it; the next check creates it again.
    takeOver({speakers});
    // The first failure stops the move to the speakers and the second stops the return to the DAC.
    // With only one, the session would go on playing on the DAC.
    audio.injectFault(AudioFault{.operation = AudioOperation::createAggregate, .status = status::unspecified, .count = 2});
    pipeline->reconcileResidualSession();
    EXPECT_FALSE(pipeline->residualBinding());
    const auto failed = events("session_reconcile_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].severity, DiagnosticsSeverity::warning);
    EXPECT_EQ(failed[0].message, "Failed to re-route the residual session after device change.");
    EXPECT_EQ(failed[0].metadata.at("app"), "system.residual");
    // A failed move leaves no failure entry. The next check creates the session at once, with no
    // time passing on the loop.
    EXPECT_TRUE(pipeline->failures().empty());
    pipeline->ensureResidualSession(hardware.processIDs());
    ASSERT_TRUE(residualSession());
    EXPECT_EQ(residualSession()->currentOutputDeviceIDs(), IDs{speakers});
}

// Once the residual session is torn down because nothing is left to play to, there is no session to
// compare or move: moving the torn-down session to no outputs would tear it down a second time,
// behind the back of the clean-up retries that own a release Core Audio refused.
TEST_F(AudioSessionPipelineResidualTest, WithoutSharedOutputsReconcilingOnlyTearsItDown) {
    makePipeline();
    pipeline->start();
    const auto session = residualSession();
    ASSERT_TRUE(session);
    // The teardown's release is refused once, which leaves something for the clean-up retries to
    // own.
    audio.injectFault(AudioFault{.operation = AudioOperation::destroyAggregate, .status = status::unspecified});
    // The counts below then cover the reconciliation alone, not the start.
    audio.clearJournal();

    takeOver({});
    pipeline->reconcileResidualSession();

    EXPECT_FALSE(pipeline->residualBinding());
    // A second call would be the repeated teardown this test guards against.
    EXPECT_EQ(calls(AudioOperation::destroyAggregate), 1u);
    EXPECT_EQ(calls(AudioOperation::createAggregate), 0u);
    EXPECT_TRUE(PendingAudioSessionCleanup::shared().contains(session.get())) << "the clean-up retries take over";
    EXPECT_TRUE(events("session_reconcile_failed").empty());
}

TEST_F(AudioSessionPipelineResidualTest, NewSyncDelaysReachItsSession) {
    makePipeline();
    pipeline->start();
    // Delays are stored by device UID, while the session is given them by object ID. Writing to
    // the envelope does not reach a running session: reapplySyncDelays() has to pass them on.
    store->envelope.deviceSyncDelays = {{"speakers", 40.0}};
    pipeline->reapplySyncDelays();
    EXPECT_EQ(residualSession()->routing().delayMilliseconds,
              (std::unordered_map<std::uint32_t, double>{{speakers, 40.0}}));
}

TEST_F(AudioSessionPipelineResidualTest, AMissingPermissionAtItsCreationTearsEverythingDown) {
    addProcess(501, "com.example.player", "Player");
    // Without a takeover, start() creates the player's row while capturing is still allowed. The
    // permission is then first missed when the residual tap is created.
    deviceManager->masterOutputDeviceIDs.reset();
    makePipeline();
    pipeline->start();
    ASSERT_EQ(pipeline->apps().size(), 1u);

    audio.setCapturePermission(false);
    takeOver({speakers});
    pipeline->ensureResidualSession(hardware.processIDs());

    EXPECT_TRUE(pipeline->hasPermissionError());
    EXPECT_EQ(permissionRequests, 1);
    // The player's row goes too, although its own tap had been created without trouble: a missing
    // permission ends every session.
    EXPECT_TRUE(pipeline->apps().empty());
    EXPECT_FALSE(pipeline->residualBinding());
    EXPECT_TRUE(pipeline->failures().empty()) << "no residual failure for a missing permission";
    EXPECT_EQ(audio.liveCounts().taps, 0u);
}

}  // namespace
}  // namespace harlune
