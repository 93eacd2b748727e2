/*
 * Checks how the mixer makes the driver's virtual device the default and alert output, and what
 * happens when that is refused, undone by the user, or when the driver goes away or turns up late.
 * The tests arrange devices, applications and faults, call start(), and then use deliver() and
 * advance() to let notifications and simulated time through. Results are read from the
 * coordinator's published values, from the defaults and call journal of the simulated system, and
 * from what each output was heard to play. A fault meant for the first takeover attempt has to be
 * set before start(), because that call already makes the attempt.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/OutputDeviceManager.h"
#include "mixer/AudioMixerCoordinator.h"
#include "mixer/SystemTakeoverController.h"
#include "mixer/support/CoordinatorWorld.h"
#include "services/AppSettingsStore.h"

namespace harlune {
namespace {

using platform::AudioOperation;
using testsupport::Heard;
using State = MixerRuntimeState;
namespace selector = platform::selector;
using IDs = std::vector<std::uint32_t>;

const std::string takeoverFailed = AudioMixerCoordinator::takeoverFailedMessage;
const std::string alertRefused = SystemTakeoverController::activationFailureMessage;

// Taking the system output over, on the simulated audio system with its driver: an application
// with a row (Alpha) and a process no row can take (Stray), whose sound only the residual session
// carries while the default output is the virtual device.
class AudioMixerCoordinatorTakeoverTest : public ::testing::Test, public testsupport::CoordinatorWorld {
protected:
    // The driver is left out because one test has to start without it; the others call
    // installDriver() themselves. Speakers is the default output that the mixer finds at start.
    AudioMixerCoordinatorTakeoverTest() {
        addOutput("speakers", "Speakers");
        addOutput("headphones", "Headphones");
        addPlayer("Alpha", 1001, "com.example.alpha");
        addPlayer("Stray", 3001, "");
    }

    // How often the mixer has tried to make a device the default output (or alert output).
    std::size_t defaultChanges(std::uint32_t which = selector::defaultOutput) const {
        // Counts calls and not successes, so a refused change counts too. That lets a test tell a
        // failed attempt from no attempt; callers compare with an earlier count to leave out what
        // happened before.
        std::size_t count = 0;
        for (const auto& call : audio.journal()) {
            if (call.operation == AudioOperation::setProperty && call.object == platform::systemObject &&
                call.selector == which) {
                ++count;
            }
        }
        return count;
    }

    // Both applications at full level, which is what an output plays at master volume 1 whichever
    // path carries them.
    const Heard everyone{{"Alpha", 1.0}, {"Stray", 1.0}};
};

TEST_F(AudioMixerCoordinatorTakeoverTest, AtStartTheVirtualDeviceTakesBothDefaultsAndTheMasterOutputsPlayEverything) {
    installDriver();
    auto& mixer = start();

    EXPECT_EQ(mixer.takeoverState(), TakeoverState::active());
    EXPECT_EQ(audio.defaultOutputUID(), virtualUID);
    EXPECT_EQ(audio.defaultSystemOutputUID(), virtualUID);
    // The replaced defaults are stored by UID, and the replaced default output is also what the
    // master outputs begin with.
    EXPECT_EQ(settings->previousDefaultOutputUID(), "speakers");
    EXPECT_EQ(settings->previousDefaultSystemOutputUID(), "speakers");
    EXPECT_EQ(mixer.masterOutputDeviceIDs(), (IDs{id("speakers")}));
    EXPECT_EQ(mixer.runtimeState(), State::ready());
    // The first attempt succeeded, so no retry is left armed.
    EXPECT_EQ(mixer.takeoverRetriesRemaining(), 0);
    EXPECT_FALSE(mixer.transientError());
    EXPECT_EQ(mixer.driverStatus(), AudioDriverStatus::installed("1"));
    // Asserted because Stray has no row: without the residual session the playback checks below
    // couldn't hold.
    ASSERT_TRUE(mixer.pipeline()->residualBinding());
    ASSERT_EQ(mixer.apps().size(), 1u);
    EXPECT_EQ(playedOn("speakers"), everyone) << "Alpha through its row, Stray through the residual session";
    EXPECT_EQ(playedOn(virtualUID), Heard{});
    EXPECT_EQ(playedOn("headphones"), Heard{});

    // The order given here is kept: headphones comes first in the IDs and in the shared devices
    // below.
    mixer.takeoverController()->setMasterOutputs({id("headphones"), id("speakers")});
    deliver();
    EXPECT_EQ(mixer.masterOutputDeviceIDs(), (IDs{id("headphones"), id("speakers")}));
    ASSERT_EQ(mixer.sharedOutputDevices().size(), 2u);
    EXPECT_EQ(mixer.sharedOutputDevices()[0].uid, "headphones");
    EXPECT_EQ(mixer.sharedOutputDevices()[1].uid, "speakers");
    EXPECT_EQ(playedOn("headphones"), everyone);
    EXPECT_EQ(playedOn("speakers"), everyone);

    // The master volume is the virtual device's.
    audio.setDeviceVolume(virtualUID, 0, 0.5f);
    deliver();
    EXPECT_EQ(mixer.masterVolume(), 0.5);
    // A volume of 0.5 is heard at 0.25, which is 0.5 × 0.5. The row and the residual session get
    // the same gain, so neither path skips the master volume or applies it twice.
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Alpha", 0.25}, {"Stray", 0.25}}));
}

// Each case makes a number of attempts fail and follows the schedule in simulated time. One
// attempt comes with start(), and at most two more follow, at 1.5 s and 3 s.
TEST(AudioMixerCoordinatorTakeover, ARefusedDefaultOutputLetsTheRowsPlayAndIsTriedTwiceMore1Point5SecondsApart) {
    struct Case {
        const char* what;
        // How many changes of the default output fail before one goes through. 100 is more than
        // the three attempts ever made, so that case never succeeds; with 2, the third attempt at
        // 3 s does.
        int refusals;
        // Running totals, not attempts per step: {1, 2, 2, 2} means one attempt at start, one at
        // 1.5 s and none after that.
        std::vector<std::size_t> attemptsAt;  // at 0, 1.5, 3 and 4.5 s
        TakeoverState end;
    };
    const Case cases[] = {
        {"refused for good", 100, {1, 2, 3, 3}, TakeoverState::bypassed("Speakers")},
        {"taken at the first retry", 1, {1, 2, 2, 2}, TakeoverState::active()},
        {"taken at the last retry", 2, {1, 2, 3, 3}, TakeoverState::active()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::CoordinatorWorld world;
        world.addOutput("speakers", "Speakers");
        world.addPlayer("Alpha", 1001, "com.example.alpha");
        world.installDriver();
        world.refuseDefault(selector::defaultOutput, c.refusals);
        // Leaves only what happens from start() on to be counted.
        world.audio.clearJournal();
        auto& mixer = world.start();
        const auto attempts = [&world] {
            std::size_t count = 0;
            for (const auto& call : world.audio.journal()) {
                // The comparison is a bool, so each matching call adds 1 and any other adds 0.
                count += call.operation == AudioOperation::setProperty && call.selector == selector::defaultOutput;
            }
            return count;
        };

        EXPECT_EQ(attempts(), c.attemptsAt[0]);
        // The message appears with the first refusal, even in the cases where a retry succeeds
        // later.
        EXPECT_EQ(mixer.transientError(), takeoverFailed);
        EXPECT_EQ(mixer.runtimeState(), State::ready()) << "the mixing runs meanwhile";
        world.play();
        EXPECT_EQ(world.heard("speakers"), (Heard{{"Alpha", 1.0}}));
        // Each pass looks just before and exactly at a multiple of 1.5 s, so a retry that comes
        // early fails as surely as one that comes late. The last pass, at 4.5 s, shows that no
        // fourth attempt follows.
        for (std::size_t step = 1; step < c.attemptsAt.size(); ++step) {
            world.advance(1.49);
            EXPECT_EQ(attempts(), c.attemptsAt[step - 1]) << "not before " << 1.5 * double(step) << " s";
            world.advance(0.01);
            EXPECT_EQ(attempts(), c.attemptsAt[step]) << "at " << 1.5 * double(step) << " s";
        }
        EXPECT_EQ(mixer.takeoverState(), c.end);
        EXPECT_EQ(mixer.takeoverRetriesRemaining(), 0);
        // It is now 4.5 s since start(). A refused retry at 1.5 s or 3 s must not show the message
        // anew, or its 4 s would still be running here.
        EXPECT_FALSE(mixer.transientError()) << "gone 4 s after it was shown";
        world.play();
        EXPECT_EQ(world.heard("speakers"), (Heard{{"Alpha", 1.0}}));
    }
}

// Losing only the alert output is a lesser failure than losing the default output: the takeover
// counts as active and everything plays, but the runtime state carries the message until the alert
// output is right.
TEST_F(AudioMixerCoordinatorTakeoverTest, ARefusedAlertOutputDegradesTheMixerUntilTheAlertOutputIsTheVirtualDevice) {
    installDriver();
    refuseDefault(selector::defaultSystemOutput);
    auto& mixer = start();

    EXPECT_EQ(mixer.takeoverState(), TakeoverState::active()) << "the default output was taken";
    EXPECT_EQ(audio.defaultSystemOutputUID(), "speakers");
    EXPECT_EQ(mixer.takeoverFailureMessage(), alertRefused);
    EXPECT_EQ(mixer.runtimeState(), State::degraded(alertRefused));
    EXPECT_EQ(mixer.transientError(), takeoverFailed);
    EXPECT_EQ(playedOn("speakers"), everyone);
    // Taken after start(), so the comparison covers only the 5 s that follow, which include the
    // retry times of 1.5 s and 3 s.
    const auto alertAttempts = defaultChanges(selector::defaultSystemOutput);
    advance(5.0);
    EXPECT_EQ(defaultChanges(selector::defaultSystemOutput), alertAttempts)
        << "the retry finds the output taken over and tries nothing";
    EXPECT_EQ(mixer.runtimeState(), State::degraded(alertRefused));

    audio.clearFaults();
    audio.setDefaultSystemOutput(virtualUID);  // the user picks it in the system's settings
    deliver();
    // Hearing that the alert output is now the virtual device is enough to clear the message; no
    // new takeover has to be asked for.
    EXPECT_FALSE(mixer.takeoverFailureMessage());
    EXPECT_EQ(mixer.runtimeState(), State::ready());
}

TEST_F(AudioMixerCoordinatorTakeoverTest, TheUserLeavingTheVirtualDeviceBypassesTheMixerUntilAskedToTakeOverAgain) {
    installDriver();
    auto& mixer = start();
    ASSERT_EQ(mixer.takeoverState(), TakeoverState::active());

    audio.setDefaultOutput("headphones");
    deliver();
    // The state carries the name of the output the user chose, not its UID.
    EXPECT_EQ(mixer.takeoverState(), TakeoverState::bypassed("Headphones"));
    EXPECT_EQ(mixer.runtimeState(), State::bypassed());
    EXPECT_TRUE(mixer.autoTakeoverSuppressed());
    // Only the alert output has to be given back. The default output is already the user's choice
    // and stays on the headphones.
    EXPECT_EQ(audio.defaultSystemOutputUID(), "speakers") << "the alert output given back";
    EXPECT_FALSE(mixer.pipeline()->isRunning());
    EXPECT_TRUE(mixer.apps().empty());
    EXPECT_EQ(logged("takeover_bypassed"), 1u);
    EXPECT_EQ(playedOn("headphones"), everyone) << "straight from the applications";

    // A restart keeps out of the way while the user's choice stands.
    mixer.retryAfterPermission();
    deliver();
    EXPECT_EQ(mixer.runtimeState(), State::bypassed());
    EXPECT_FALSE(mixer.pipeline()->isRunning());
    EXPECT_EQ(audio.defaultOutputUID(), "headphones");

    // An explicit request is what lifts the suppression that the restart above left in place.
    EXPECT_TRUE(mixer.takeOverSystemOutput());
    deliver();
    EXPECT_EQ(mixer.takeoverState(), TakeoverState::active());
    EXPECT_EQ(mixer.runtimeState(), State::ready());
    EXPECT_FALSE(mixer.autoTakeoverSuppressed());
    EXPECT_TRUE(mixer.pipeline()->isRunning());
    // The headphones were the default when this takeover happened, so they replace the speakers
    // that the first takeover had used.
    EXPECT_EQ(mixer.masterOutputDeviceIDs(), (IDs{id("headphones")})) << "the output it replaced";
    EXPECT_EQ(playedOn("headphones"), everyone);
    EXPECT_EQ(playedOn("speakers"), Heard{});
}

TEST_F(AudioMixerCoordinatorTakeoverTest, ATakeoverTheAudioSystemRefusesOnRequestIsReportedAndNotRetried) {
    installDriver();
    auto& mixer = start();
    advance(1.0);  // past the check for a late driver device
    audio.setDefaultOutput("headphones");
    deliver();
    ASSERT_EQ(mixer.runtimeState(), State::bypassed());

    refuseDefault(selector::defaultOutput);
    // Counted after the user has left, so the takeover at start isn't included and exactly one
    // more call can be put down to the request.
    const auto attempts = defaultChanges();
    EXPECT_FALSE(mixer.takeOverSystemOutput());
    EXPECT_EQ(mixer.transientError(), takeoverFailed);
    // Long enough for retries at 1.5 s and 3 s to show up in the count, had the request armed
    // them.
    advance(5.0);
    EXPECT_EQ(defaultChanges(), attempts + 1);
    EXPECT_EQ(mixer.runtimeState(), State::bypassed());
}

TEST_F(AudioMixerCoordinatorTakeoverTest, WithTheDriverWithdrawnTheRowsPlayOnTheRealDefaultAtFullMasterVolume) {
    installDriver();
    // Set before start(), so that the mixer takes its master volume and mute from the virtual
    // device as it starts. The speakers are silent until the driver goes.
    audio.setDeviceVolume(virtualUID, 0, 0.5f);
    audio.setDeviceMute(virtualUID, true);
    auto& mixer = start();
    ASSERT_EQ(mixer.takeoverState(), TakeoverState::active());
    EXPECT_TRUE(mixer.masterMuted());
    EXPECT_EQ(playedOn("speakers"), Heard{});

    mixer.hardware().publishVirtualDevice(false);
    deliver();
    EXPECT_EQ(mixer.takeoverState(), TakeoverState::unavailable());
    EXPECT_EQ(mixer.runtimeState(), State::ready());
    EXPECT_TRUE(mixer.pipeline()->isRunning());
    // The master volume belonged to the virtual device. Once that is gone it goes back to 1 and
    // unmuted, otherwise the rows would stay silent with the mute's device no longer there.
    EXPECT_EQ(mixer.masterVolume(), 1.0);
    EXPECT_FALSE(mixer.masterMuted());
    EXPECT_FALSE(mixer.pipeline()->residualBinding());
    EXPECT_EQ(audio.defaultOutputUID(), "speakers");
    // Alpha plays through its row. Stray is heard without a residual session because the default
    // output is the speakers again and its sound goes there directly.
    EXPECT_EQ(playedOn("speakers"), everyone);
}

TEST_F(AudioMixerCoordinatorTakeoverTest, ADriverAppearingLaterIsTakenOverThroughADeferredAttempt) {
    auto& mixer = start();
    ASSERT_EQ(mixer.takeoverState(), TakeoverState::unavailable());
    EXPECT_EQ(logged("virtual_device_missing"), 1u);
    EXPECT_EQ(playedOn("speakers"), everyone);

    installDriver();
    // Lets through the notifications and the work already waiting, to see that the attempt was
    // handed on once, before deliver() settles the rest.
    audio.deliverNotifications();
    loop.runUntilIdle();
    EXPECT_EQ(deferredTakeovers, 1);
    deliver();
    EXPECT_EQ(mixer.takeoverState(), TakeoverState::active());
    EXPECT_EQ(mixer.runtimeState(), State::ready());
    EXPECT_EQ(audio.defaultOutputUID(), virtualUID);
    ASSERT_TRUE(mixer.pipeline()->residualBinding());
    EXPECT_EQ(playedOn("speakers"), everyone);
}

TEST_F(AudioMixerCoordinatorTakeoverTest, WithoutAutomaticSchedulingNothingIsRetriedPolledOrCheckedLater) {
    // Both switches are turned off before start(), since the refused first attempt would otherwise
    // schedule its retry there.
    mixerHardware.automaticScheduling = false;
    pipelineHardware.automaticScheduling = false;
    installDriver();
    refuseDefault(selector::defaultOutput);
    auto& mixer = start();
    EXPECT_EQ(mixer.transientError(), takeoverFailed);
    // With scheduling on, the count reads 1 after the same refused start, because scheduling a
    // retry uses one up. Here nothing is scheduled, so both remain.
    EXPECT_EQ(mixer.takeoverRetriesRemaining(), 2) << "armed, never used";
    const auto attempts = defaultChanges();
    advance(10.0);
    EXPECT_EQ(defaultChanges(), attempts);

    audio.setCapturePermission(false);
    // With nothing polled, the missing permission is found by restarting.
    mixer.retryAfterPermission();
    deliver();
    EXPECT_EQ(mixer.runtimeState(), State::needsPermission());
    EXPECT_FALSE(mixer.isPollingPermission());

    // The driver's device coming back still hands its attempt on.
    audio.clearFaults();
    audio.setCapturePermission(true);
    mixer.retryAfterPermission();
    deliver();
    mixer.hardware().publishVirtualDevice(false);
    deliver();
    ASSERT_EQ(mixer.takeoverState(), TakeoverState::unavailable());
    // A count to compare with, because earlier steps of this test may have handed attempts on as
    // well.
    const int deferred = deferredTakeovers;
    mixer.hardware().publishVirtualDevice(true);
    deliver();
    EXPECT_EQ(deferredTakeovers, deferred + 1);
    EXPECT_EQ(mixer.takeoverState(), TakeoverState::active());
}

}  // namespace
}  // namespace harlune
