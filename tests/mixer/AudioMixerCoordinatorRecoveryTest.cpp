/*
 * Puts the mixer through audio service restarts, refused calls, a missing capture permission, a
 * reset and a stop, and checks that it works again or leaves nothing behind. A test changes the
 * simulated audio system and then lets the mixer react: deliver() hands over waiting
 * notifications, advance() lets virtual time pass, and loop.advance() runs timers while a
 * restart's notification still waits. The outcome is read from the mixer's state, the journal of
 * audio calls, the counts of live taps and aggregates, and what is heard on each output. Table
 * tests build a new world for each row.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "audio/PendingAudioSessionCleanup.h"
#include "audio/ProcessTapCleanup.h"
#include "audio/hal/JournalCounts.h"
#include "devices/OutputDeviceManager.h"
#include "mixer/AudioMixerCoordinator.h"
#include "mixer/SystemTakeoverController.h"
#include "mixer/support/CoordinatorWorld.h"
#include "preferences/MixerPreferencesStore.h"
#include "services/AppSettingsStore.h"

namespace harlune {
namespace {

using platform::AudioCall;
using platform::AudioObjectID;
using platform::AudioOperation;
using testsupport::Heard;
using State = MixerRuntimeState;
namespace selector = platform::selector;
namespace status = platform::status;
using IDs = std::vector<std::uint32_t>;

const std::string takeoverFailed = AudioMixerCoordinator::takeoverFailedMessage;

// The mixer taken over on the simulated audio system: Alpha has a row, Stray is carried by the
// residual session, and both are heard on the speakers while everything works.
class AudioMixerCoordinatorRecoveryTest : public ::testing::Test, public testsupport::CoordinatorWorld {
protected:
    AudioMixerCoordinatorRecoveryTest() {
        addOutput("speakers", "Speakers");
        addOutput("headphones", "Headphones");
        addPlayer("Alpha", 1001, "com.example.alpha");
        // Stray differs from Alpha in having no bundle ID. The tests below expect a single row,
        // Alpha's, while Stray is still heard.
        addPlayer("Stray", 3001, "");
        installDriver();
    }

    std::size_t calls(AudioOperation operation) const { return testsupport::callCount(audio, operation); }

    const Heard everyone{{"Alpha", 1.0}, {"Stray", 1.0}};
};

TEST_F(AudioMixerCoordinatorRecoveryTest, AnAudioServiceRestartMidPlayRebuildsEverythingOnTheNewObjects) {
    auto& mixer = start();
    ASSERT_EQ(mixer.takeoverState(), TakeoverState::active());
    ASSERT_EQ(playedOn("speakers"), everyone);
    // The IDs are collected now because the same lookups return the new objects after the restart.
    // The taps and aggregates of each binding are added below, so that a later call on any object
    // of the old service can be recognised.
    std::set<AudioObjectID> before{id("speakers"), id("headphones"), id(virtualUID), processObject("Alpha"),
                                   processObject("Stray")};
    for (const auto& [key, binding] : mixer.pipeline()->bindings()) {
        before.insert({binding->tapID, binding->session->aggregateDeviceID()});
    }
    const auto residual = mixer.pipeline()->residualBinding();
    ASSERT_TRUE(residual && residual->session);
    before.insert({residual->tapID, residual->session->aggregateDeviceID()});

    audio.restartService();
    // Cleared after the restart and before its notification is delivered, so the journal holds
    // just the calls the mixer makes in reaction to it.
    audio.clearJournal();
    deliver();

    EXPECT_EQ(logged("coreaudio_restarted"), 1u);
    std::size_t removals = 0;
    for (const AudioCall& call : audio.journal()) {
        if (!before.contains(call.object)) continue;
        EXPECT_TRUE(testsupport::isHarmlessOnAStaleObject(call))
            << "a call on an object of the old service: " << toString(call.operation);
        // The new service does not know the old IDs, so even a permitted call on one must come
        // back with badObject. Any other status would mean that it had reached a live object.
        EXPECT_EQ(call.status, status::badObject);
        if (call.operation == AudioOperation::removeListener) ++removals;
    }
    EXPECT_GT(removals, 0u) << "the old device and process listeners were let go";
    EXPECT_EQ(mixer.takeoverState(), TakeoverState::active());
    EXPECT_EQ(mixer.runtimeState(), State::ready());
    EXPECT_EQ(audio.defaultOutputUID(), virtualUID);
    EXPECT_EQ(audio.defaultSystemOutputUID(), virtualUID);
    EXPECT_EQ(settings->previousDefaultOutputUID(), "speakers") << "still the real device it replaced";
    EXPECT_EQ(mixer.masterOutputDeviceIDs(), (IDs{id("speakers")})) << "on the new ID";
    ASSERT_EQ(mixer.apps().size(), 1u);
    // The row has to carry the process object of the new service; one that kept the old ID would
    // refer to a process the service no longer knows.
    EXPECT_EQ(mixer.apps().front()->id, processObject("Alpha"));
    ASSERT_TRUE(mixer.pipeline()->residualBinding());
    EXPECT_EQ(audio.liveCounts().taps, 2u);
    EXPECT_EQ(audio.liveCounts().aggregates, 2u);
    EXPECT_EQ(playedOn("speakers"), everyone);
}

// The restart's notification reaches the main thread some time after the restart itself: what the
// mixer made on the new service meanwhile is its own and must not outlive it.
TEST_F(AudioMixerCoordinatorRecoveryTest, ObjectsMadeBetweenAServiceRestartAndItsNotificationAreNotLeft) {
    auto& mixer = start();
    ASSERT_EQ(audio.liveCounts().taps, 2u);

    audio.restartService();
    loop.advance(platform::seconds(2.0));  // the periodic refresh runs before the restart is heard
    ASSERT_GT(audio.liveCounts().taps, 0u) << "the refresh made objects on the new service";
    deliver();

    EXPECT_EQ(logged("coreaudio_restarted"), 1u);
    EXPECT_EQ(mixer.runtimeState(), State::ready());
    EXPECT_EQ(audio.liveCounts().taps, 2u) << "the row's and the residual session's, nothing more";
    EXPECT_EQ(audio.liveCounts().aggregates, 2u);
    play();
    EXPECT_EQ(playedOn("speakers"), everyone);

    mixer.stop();
    // A minute of virtual time lets clean-up that was put off run its course before the counts are
    // compared with a default-constructed, empty set.
    advance(60);
    EXPECT_EQ(audio.liveCounts(), (platform::AudioLiveCounts{})) << "nothing of the mixer's left";
}

// A tap made on the new service whose destroy is refused before the restart is heard waits in the
// tap clean-up, live and muted: it must still go, or its application stays silent once the mixer
// stops. Likewise an aggregate whose destroy is refused then.
TEST_F(AudioMixerCoordinatorRecoveryTest, ObjectsOfTheNewServiceRefusedTheirReleaseBeforeTheRestartIsHeardAreNotLeft) {
    auto& mixer = start();
    audio.restartService();
    loop.advance(platform::seconds(2.0));  // the periodic refresh rebuilds on the new service
    ASSERT_TRUE(tapCleanup->pending().empty());

    // A helper of Alpha's appears: its row is rebuilt on a new tap, and the first tap and aggregate,
    // both of the new service, are refused their destroy until the restart is heard.
    audio.injectFault(platform::AudioFault{.operation = AudioOperation::destroyTap, .count = std::nullopt});
    // Without a count the refusal lasts until clearFaults(), so repeated attempts within the next
    // two seconds fail as well and both objects are still waiting when they are counted.
    audio.injectFault(platform::AudioFault{.operation = AudioOperation::destroyAggregate, .count = std::nullopt});
    // The helper has a process of its own but names 1001, Alpha's, as responsible for it. It
    // therefore joins Alpha's row, whose tap must be made anew to include it.
    audio.addProcess({.pid = 1002, .bundleID = "com.example.alpha.helper", .responsiblePID = 1001, .playing = true});
    loop.advance(platform::seconds(2.0));
    ASSERT_EQ(tapCleanup->pending().size(), 1u);
    // The aggregate waits in a different place from the tap, a clean-up shared by the whole
    // process. A count of exactly one therefore also needs earlier tests to have left nothing in
    // it.
    ASSERT_EQ(PendingAudioSessionCleanup::shared().count(), 1u);
    // The faults end before the restart is delivered, so the destroys tried from then on can
    // succeed and the counts below show whether they were tried at all.
    audio.clearFaults();
    deliver();

    EXPECT_EQ(logged("coreaudio_restarted"), 1u);
    EXPECT_EQ(audio.liveCounts().taps, 2u) << "the row's and the residual session's, nothing more";
    EXPECT_EQ(audio.liveCounts().aggregates, 2u);
    mixer.stop();
    advance(60);
    EXPECT_EQ(audio.liveCounts(), (platform::AudioLiveCounts{})) << "nothing of the mixer's left";
    EXPECT_EQ(playedOn(virtualUID), everyone) << "played straight to the default output, Alpha unsilenced";
}

TEST_F(AudioMixerCoordinatorRecoveryTest, AMissingPermissionGivesTheDefaultsBackAndIsProbedEvery3SecondsUntilGranted) {
    struct Case {
        const char* what;
        const char* chosenMeanwhile;  // the default output the user picks while waiting, if any
        TakeoverState takeover;
        State state;
        const char* heardOn;
    };
    const Case cases[] = {
        {"the output given back is still the default", nullptr, TakeoverState::active(), State::ready(), "headphones"},
        {"the user picked another output", "speakers", TakeoverState::bypassed("Speakers"), State::bypassed(),
         "speakers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::CoordinatorWorld world;
        world.addOutput("speakers", "Speakers");
        world.addOutput("headphones", "Headphones");
        world.addPlayer("Alpha", 1001, "com.example.alpha");
        world.installDriver();
        world.audio.setCapturePermission(false);
        auto& mixer = world.start();

        EXPECT_EQ(mixer.runtimeState(), State::needsPermission());
        EXPECT_EQ(world.logged("pipeline_permission_blocked"), 1u);
        EXPECT_EQ(world.logged("pipeline_ready"), 0u);
        EXPECT_FALSE(world.settings->hasCompletedFirstRun());
        EXPECT_EQ(world.audio.defaultOutputUID(), "speakers") << "given back at once";
        EXPECT_EQ(world.audio.defaultSystemOutputUID(), "speakers");
        EXPECT_TRUE(mixer.isRecoveringPermission());
        EXPECT_EQ(mixer.permissionRecoveryDefaultUID(), "speakers");
        EXPECT_TRUE(mixer.isPollingPermission());

        // A poll every 3 s; a default the virtual device holds again is given back by it.
        std::vector<double> probes;
        // A probe shows itself as a new tap. The 61 steps end at 6.1 s, just past the second poll,
        // and dividing the whole number of tenths gives exactly 3.0 and 6.0, where adding up 0.1
        // would gather rounding errors.
        for (int tenth = 1; tenth <= 61; ++tenth) {
            const auto taps = testsupport::callCount(world.audio, AudioOperation::createTap);
            world.advance(0.1);
            if (testsupport::callCount(world.audio, AudioOperation::createTap) > taps) probes.push_back(tenth / 10.0);
        }
        EXPECT_EQ(probes, (std::vector<double>{3.0, 6.0}));
        world.audio.setDefaultOutput(virtualUID);
        world.deliver();
        EXPECT_EQ(mixer.runtimeState(), State::needsPermission()) << "no takeover reaction meanwhile";
        // This runs from 6.1 s to 9.1 s and so includes the poll at 9 s, which finds the virtual
        // device as the default and gives it back.
        world.advance(3.0);
        EXPECT_EQ(world.audio.defaultOutputUID(), "headphones")
            << "the replaced device had its turn already: the first real device by name";
        EXPECT_EQ(mixer.permissionRecoveryDefaultUID(), "headphones");
        if (c.chosenMeanwhile) {
            // The mixer last gave back the headphones, so the speakers now count as the user's own
            // choice and the grant ends in a bypass. In the other row the default is still the
            // headphones, and the takeover goes ahead.
            world.audio.setDefaultOutput(c.chosenMeanwhile);
            world.deliver();
        }

        std::vector<State> seen;
        // The retrying state comes and goes within the next advance, so it has to be collected as
        // it happens; afterwards only the final state could be read.
        auto subscription = mixer.runtimeState.subscribe([&](const State& state) { seen.push_back(state); });
        world.audio.setCapturePermission(true);
        world.advance(3.0);
        EXPECT_NE(std::find(seen.begin(), seen.end(), State::retryingPermission()), seen.end());
        EXPECT_EQ(world.logged("retry_after_permission"), 1u);
        EXPECT_EQ(mixer.takeoverState(), c.takeover);
        EXPECT_EQ(mixer.runtimeState(), c.state);
        EXPECT_EQ(mixer.autoTakeoverSuppressed(), c.chosenMeanwhile != nullptr);
        EXPECT_FALSE(mixer.isRecoveringPermission());
        EXPECT_FALSE(mixer.isPollingPermission());
        const auto taps = testsupport::callCount(world.audio, AudioOperation::createTap);
        // Nine seconds would have held three more polls, each making a tap.
        world.advance(9.0);
        EXPECT_EQ(testsupport::callCount(world.audio, AudioOperation::createTap), taps) << "no more polls";
        world.play();
        EXPECT_EQ(world.heard(c.heardOn), (Heard{{"Alpha", 1.0}}));
    }
}

TEST_F(AudioMixerCoordinatorRecoveryTest, ARestartRightAfterTheGrantEndsTheRecoverySoTheTakeoverIsFollowedAgain) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as neither lambda captures anything; each reaches
        // its mixer through the world passed in.
        void (*restart)(testsupport::CoordinatorWorld& world);
    };
    const Case cases[] = {
        {"reset", [](testsupport::CoordinatorWorld& world) { world.coordinator->resetAll(); }},
        {"audio service restart", [](testsupport::CoordinatorWorld& world) { world.audio.restartService(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::CoordinatorWorld world;
        world.addOutput("speakers", "Speakers");
        world.addOutput("headphones", "Headphones");
        world.addPlayer("Alpha", 1001, "com.example.alpha");
        world.installDriver();
        world.audio.setCapturePermission(false);
        auto& mixer = world.start();
        ASSERT_TRUE(mixer.isRecoveringPermission());

        // No time is advanced between the grant and the restart, so the 3-second poll has not
        // noticed the permission yet. It is the restart that finds it granted and has to end the
        // recovery itself.
        world.audio.setCapturePermission(true);
        c.restart(world);
        world.deliver();
        EXPECT_EQ(mixer.runtimeState(), State::ready());
        EXPECT_EQ(mixer.takeoverState(), TakeoverState::active());
        EXPECT_FALSE(mixer.isRecoveringPermission());
        EXPECT_FALSE(mixer.permissionRecoveryDefaultUID());
        EXPECT_FALSE(mixer.isPollingPermission());

        // While a permission recovery is on, changes of the default output get no takeover
        // reaction. A recovery left over from the restart would show here as a mixer that stays
        // ready and ignores the headphones.
        world.audio.setDefaultOutput("headphones");
        world.deliver();
        EXPECT_EQ(mixer.runtimeState(), State::bypassed()) << "the user's choice is heard";
        EXPECT_FALSE(mixer.pipeline()->isRunning());
        EXPECT_EQ(world.audio.defaultSystemOutputUID(), "speakers");
    }
}

TEST_F(AudioMixerCoordinatorRecoveryTest, TheSameMessageShownAgainWithin4SecondsStays4SecondsFromItsOwnStart) {
    auto& mixer = start();
    advance(1.0);
    // Choosing another output bypasses the mixer first, so that the calls below have a takeover to
    // attempt. The refusal that follows has no count and makes both attempts fail.
    audio.setDefaultOutput("headphones");
    deliver();
    refuseDefault(selector::defaultOutput);

    EXPECT_FALSE(mixer.takeOverSystemOutput());
    // Counted from the first message, the second comes at 3 s and is due to go at 7 s. It must
    // survive the first one's timeout at 4 s, still be there at 6.9 s and be gone at 7 s.
    advance(3.0);
    EXPECT_FALSE(mixer.takeOverSystemOutput());
    advance(1.0);
    EXPECT_EQ(mixer.transientError(), takeoverFailed) << "the first one's timeout leaves the second alone";
    advance(2.9);
    EXPECT_EQ(mixer.transientError(), takeoverFailed);
    advance(0.1);
    EXPECT_FALSE(mixer.transientError());
}

TEST_F(AudioMixerCoordinatorRecoveryTest, ResetAllForgetsEveryStoredSettingAndStartsAgain) {
    const auto alpha = "com.example.alpha";
    // Each stored value differs from what a fresh mixer would have, so a setting that the reset
    // forgot shows up in the checks at the end.
    preferences->envelope.states[alpha] = PersistedAppState::of(0.5, true, {"headphones"}, true);
    preferences->envelope.deviceSyncDelays = {{"speakers", 40.0}};
    preferences->envelope.deviceSoftwareVolumes = {{"headphones", 0.25}};
    preferences->envelope.masterOutputDeviceUIDs = {"headphones"};
    preferences->envelope.disabledOutputDeviceUIDs = {"speakers"};
    // The envelope is written out so that there is a stored document for the reset to delete; the
    // test later looks for its key in the defaults.
    preferences->persist();
    audio.removeDevice("headphones");
    // The headphones come back without a volume control of their own, so their volume is one the
    // mixer applies in software. That makes the stored 0.25 take effect and lets the reset be seen
    // as a return to 1.0.
    audio.addDevice({.uid = "headphones", .name = "Headphones", .volumeControl = platform::VolumeControl::none});
    audio.startCapture("headphones");
    auto& mixer = start();
    // These assertions establish that the stored settings were really loaded. Without them the
    // checks after the reset would also pass for a mixer that had ignored the document from the
    // start.
    ASSERT_EQ(mixer.apps().size(), 1u);
    ASSERT_TRUE(mixer.apps().front()->isMuted());
    ASSERT_EQ(mixer.masterOutputDeviceIDs(), (IDs{id("headphones")}));
    ASSERT_EQ(mixer.deviceVolumes().at(id("headphones")), 0.25);
    ASSERT_EQ(mixer.disabledOutputDeviceUIDs(), (std::vector<std::string>{"speakers"}));

    mixer.resetAll();
    deliver();
    EXPECT_FALSE(preferencesDefaults->value(MixerPreferencesStore::defaultsKey)) << "the stored document is gone";
    EXPECT_EQ(preferences->envelope, MixerPreferencesEnvelope{});
    EXPECT_EQ(logged("mixer_reset"), 1u);
    EXPECT_EQ(mixer.runtimeState(), State::ready());
    EXPECT_TRUE(mixer.pipeline()->isRunning());
    ASSERT_EQ(mixer.apps().size(), 1u);
    // Looked up again after the reset, since the row seen before it need not be the one in use
    // now.
    const auto& row = *mixer.apps().front();
    EXPECT_EQ(row.sliderValue(), 1.0);
    EXPECT_FALSE(row.isMuted());
    EXPECT_FALSE(row.isPinned());
    EXPECT_TRUE(row.preferredOutputDeviceUIDs().empty());
    EXPECT_TRUE(mixer.syncDelays().empty());
    EXPECT_TRUE(mixer.disabledOutputDeviceUIDs().empty());
    EXPECT_TRUE(mixer.deviceManager()->disabledOutputUIDs().empty());
    EXPECT_EQ(mixer.deviceVolumes().at(id("headphones")), 1.0);
    EXPECT_EQ(mixer.masterOutputDeviceIDs(), (IDs{id("speakers")})) << "the output the takeover replaced";
    EXPECT_FALSE(mixer.canUndoOutputRouting());
    EXPECT_TRUE(mixer.outputRoutingUndo().empty());
    EXPECT_FALSE(mixer.routingActionMessage());
    EXPECT_EQ(playedOn("speakers"), everyone);
}

TEST_F(AudioMixerCoordinatorRecoveryTest, StopLeavesNothingBehindAndWorkStillQueuedFindsTheMixerStopped) {
    // One refusal defeats the takeover attempted at the start and leaves a retry waiting. The
    // pipeline runs all the same, so the stop has both live audio objects and queued work to deal
    // with.
    refuseDefault(selector::defaultOutput, 1);
    auto& mixer = start();
    ASSERT_EQ(mixer.takeoverRetriesRemaining(), 1) << "a retry and the check for a late driver device wait";
    ASSERT_TRUE(mixer.pipeline()->isRunning());

    mixer.stop();
    deliver();
    EXPECT_FALSE(mixer.isRunning());
    EXPECT_EQ(mixer.runtimeState(), State::starting());
    EXPECT_EQ(audio.liveCounts(), (platform::AudioLiveCounts{}));
    // Cleared once the stop is complete, so that any entry found after the five seconds must come
    // from work that was still queued.
    audio.clearJournal();
    advance(5.0);
    EXPECT_TRUE(audio.journal().empty()) << "neither the retry nor the check did anything";
    EXPECT_EQ(audio.defaultOutputUID(), "speakers");

    // Stopped while waiting for the permission: the poll goes too.
    audio.setCapturePermission(false);
    // The same mixer is started again after its stop, this time without the permission, which
    // leaves a repeating poll in place of a single retry.
    mixer.start();
    deliver();
    ASSERT_TRUE(mixer.isPollingPermission());
    mixer.stop();
    // Checked with no delivery or time in between: the poll has to end within stop() itself and
    // not at its next turn.
    EXPECT_FALSE(mixer.isPollingPermission());
    EXPECT_EQ(audio.liveCounts(), (platform::AudioLiveCounts{}));
    audio.clearJournal();
    // At one poll every 3 s, ten seconds would hold three of them, and a probe would leave its tap
    // calls in the journal.
    advance(10.0);
    EXPECT_TRUE(audio.journal().empty());
}

}  // namespace
}  // namespace harlune
