/*
 * Checks how the device UIDs chosen for a row become the object IDs its session plays to. A row
 * keeps the preferred UIDs as chosen, the selected IDs of those present, and the active IDs, which
 * are the shared outputs when no chosen device is present. setOutputDevices() changes and stores
 * the choice, while reconcileAfterDeviceChange() only maps it again to the devices there are.
 * Tests compare these lists with the session and the stored envelope after successes, failures and
 * device changes. The last two check the delay and volume maps computed from stored values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "AudioSessionPipelineFixture.h"
#include "audio/AudioMixerError.h"
#include "audio/hal/Decimal.h"

namespace harlune {
namespace {

using platform::AudioFault;
using platform::AudioObjectID;
using platform::AudioOperation;
using IDs = std::vector<std::uint32_t>;
using UIDs = std::vector<std::string>;
namespace status = platform::status;

// Which devices each row plays to, and the two per-device maps every session is given.
class AudioSessionPipelineRoutingTest : public testsupport::AudioSessionPipelineFixture {
protected:
    // The shared outputs resolve to `speakers` in these tests. There is no takeover and so no
    // residual session: the taps counted below belong to rows.
    AudioSessionPipelineRoutingTest() {
        speakers = addOutput("speakers", "Speakers");
        dac = addOutput("x-dac", "DAC");
        amp = addOutput("y-amp", "Amp");
        audio.addProcess({.pid = ownPID, .bundleID = ownBundleID, .playing = true});
        addProcess(501, "com.example.player", "Player");
    }

    // Returns void because ASSERT_TRUE requires it. A failure there ends this helper, not the test
    // that called it.
    void startWithPlayer() {
        makePipeline();
        pipeline->start();
        player = row("com.example.player");
        ASSERT_TRUE(player);
    }

    // Looks the session up on each call, so it follows replacements. The player's binding must
    // exist, but the session in it may be null.
    std::shared_ptr<AppAudioSession> playerSession() const { return bindingOf("com.example.player")->session; }

    // Reads the store's envelope in memory, not the defaults behind it. Throws when nothing has
    // been stored for the player yet.
    UIDs savedRoute() const { return store->envelope.states.at("com.example.player").outputDeviceUIDs; }

    AudioObjectID speakers = 0;
    AudioObjectID dac = 0;
    AudioObjectID amp = 0;
    std::shared_ptr<AppAudioState> player;
};

TEST_F(AudioSessionPipelineRoutingTest, SettingOutputsStoresTheCleanedChoiceAndSwitchesTheSession) {
    startWithPlayer();
    struct Case {
        const char* title;
        UIDs requested;
        UIDs preferred;
        IDs selected;
        IDs active;
        const char* followsDefault;
    };
    // In the first case "x-dac" names the same device as the "x-dac:output" before it and is
    // dropped, as is the empty UID. Two UIDs remain and map to `dac` and `amp`. In the last case
    // follows_default is false although the speakers play, because it describes the choice and not
    // the devices in use.
    const std::vector<Case> cases{
        {"empty and duplicate UIDs dropped, the first form kept",
         {"x-dac:output", "x-dac", "", "y-amp"},
         {"x-dac:output", "y-amp"},
         {dac, amp},
         {dac, amp},
         "false"},
        {"nothing: the shared outputs", {}, {}, {}, {speakers}, "true"},
        {"an absent device stays chosen; the shared outputs play meanwhile", {"gone"}, {"gone"}, {}, {speakers}, "false"},
    };
    // The cases run on one row in turn, so each switches away from the result of the one before.
    // Clearing the diagnostics lets each expect exactly one event.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.title);
        diagnostics.clear();
        EXPECT_TRUE(pipeline->setOutputDevices(testCase.requested, player));
        EXPECT_EQ(player->preferredOutputDeviceUIDs(), testCase.preferred);
        EXPECT_EQ(player->selectedOutputDeviceIDs(), testCase.selected);
        EXPECT_EQ(player->activeOutputDeviceIDs(), testCase.active);
        EXPECT_EQ(playerSession()->currentOutputDeviceIDs(), testCase.active);
        EXPECT_TRUE(playerSession()->isRendering());
        // The loop has not advanced, so this value cannot come from a delayed save.
        EXPECT_EQ(savedRoute(), testCase.preferred) << "saved at once";
        ASSERT_EQ(events("output_device_changed").size(), 1u);
        EXPECT_EQ(events("output_device_changed")[0],
                  (DiagnosticsEntry{.severity = DiagnosticsSeverity::info,
                                    .subsystem = "audio",
                                    .event = "output_device_changed",
                                    .message = "Changed output devices for app session.",
                                    .metadata = {{"app", "Player"},
                                                 {"bundle_id", "com.example.player"},
                                                 {"device_ids", decimalList(testCase.active)},
                                                 {"follows_default", testCase.followsDefault}}}));
    }
}

TEST_F(AudioSessionPipelineRoutingTest, AFailedSwitchPutsBackAndStoresThePreviousChoice) {
    startWithPlayer();
    // Gives the failed switch below a working device to return to.
    ASSERT_TRUE(pipeline->setOutputDevices({"x-dac"}, player));
    const auto session = playerSession();

    // The new aggregate fails; the session plays on its previous device.
    audio.injectFault(AudioFault{.operation = AudioOperation::createAggregate, .status = status::unspecified});
    // The fault fires once: the aggregate for the amp fails, and the one for the way back to the
    // DAC succeeds.
    EXPECT_FALSE(pipeline->setOutputDevices({"y-amp"}, player));
    EXPECT_EQ(player->preferredOutputDeviceUIDs(), UIDs{"x-dac"});
    EXPECT_EQ(player->selectedOutputDeviceIDs(), IDs{dac});
    EXPECT_EQ(player->activeOutputDeviceIDs(), IDs{dac});
    EXPECT_EQ(playerSession(), session) << "a session that still plays is kept";
    EXPECT_TRUE(session->isRendering());
    EXPECT_EQ(session->currentOutputDeviceIDs(), IDs{dac});
    EXPECT_EQ(savedRoute(), UIDs{"x-dac"});
    // Long enough for a delayed save to run. If the attempt's save were still waiting, it would
    // now store "y-amp".
    advance(1);
    EXPECT_EQ(savedRoute(), UIDs{"x-dac"}) << "the debounced save of the attempt was superseded";
    const auto failed = events("output_device_change_failed");
    ASSERT_EQ(failed.size(), 1u);
    const std::string description = AudioMixerError::aggregateDeviceCreationFailed(status::unspecified).description();
    EXPECT_EQ(failed[0], (DiagnosticsEntry{.severity = DiagnosticsSeverity::error,
                                           .subsystem = "audio",
                                           .event = "output_device_change_failed",
                                           .message = "Failed to switch output device for app session.",
                                           .metadata = {{"app", "Player"},
                                                        {"bundle_id", "com.example.player"},
                                                        {"error", description}}}));

    // The way back fails too: the session no longer plays and is dropped with its tap.
    audio.injectFault(AudioFault{.operation = AudioOperation::createAggregate, .status = status::unspecified, .count = 2});
    EXPECT_FALSE(pipeline->setOutputDevices({"y-amp"}, player));
    // The binding stays in the map when its session is dropped. The pointer is kept to show below
    // that the refresh fills this same binding again.
    const auto binding = bindingOf("com.example.player");
    EXPECT_FALSE(binding->session);
    EXPECT_EQ(binding->tapID, 0u);
    EXPECT_TRUE(player->activeOutputDeviceIDs().empty());
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    // Even with no session left, the choice goes back to the last one that worked.
    EXPECT_EQ(player->preferredOutputDeviceUIDs(), UIDs{"x-dac"});

    // Without a session the choice is only stored, silently; the next refresh builds on it.
    diagnostics.clear();
    // Succeeds because there is nothing to switch. The active IDs then name the amp before
    // anything plays there.
    EXPECT_TRUE(pipeline->setOutputDevices({"y-amp"}, player));
    EXPECT_EQ(player->activeOutputDeviceIDs(), IDs{amp});
    EXPECT_EQ(savedRoute(), UIDs{"y-amp"});
    EXPECT_TRUE(diagnostics.entries().empty());
    pipeline->refresh();
    ASSERT_TRUE(binding->session);
    EXPECT_EQ(binding->session->currentOutputDeviceIDs(), IDs{amp});
}

TEST_F(AudioSessionPipelineRoutingTest, ARowFromBeforeARestartIsRefusedAndTheLiveRowsWaitingSaveLands) {
    startWithPlayer();
    // Keeps the old row alive past the restart. It has the same bundle ID as the new one, so the
    // refusal below has to depend on which row object is passed.
    const auto stale = player;
    pipeline->start();  // stops first: every row is made anew
    const auto live = row("com.example.player");
    ASSERT_TRUE(live);
    ASSERT_NE(live, stale);
    const auto session = playerSession();
    // Taken after the restart, so writes made by stopping and starting are not counted.
    const int writes = defaults->writeCount();

    live->setSliderValue(0.5);  // its save waits 0.2 s
    diagnostics.clear();
    EXPECT_FALSE(pipeline->setOutputDevices({"x-dac"}, stale));
    EXPECT_EQ(session->currentOutputDeviceIDs(), IDs{speakers}) << "the live session stays where it was";
    EXPECT_TRUE(stale->preferredOutputDeviceUIDs().empty());
    EXPECT_TRUE(live->preferredOutputDeviceUIDs().empty());
    // The live row's slider change is still waiting here, so the refused call did not write it
    // early either.
    EXPECT_EQ(defaults->writeCount(), writes) << "nothing saved";
    EXPECT_TRUE(diagnostics.entries().empty());

    advance(0.2);
    EXPECT_EQ(store->envelope.states.at("com.example.player").sliderValue, 0.5);
    // One write, for the slider alone: the refusal neither cancelled the waiting save nor added
    // one.
    EXPECT_EQ(defaults->writeCount(), writes + 1);
}

TEST_F(AudioSessionPipelineRoutingTest, ReconciliationMapsTheStoredChoiceToThePresentDevices) {
    // The radio has no choice of its own, so it shows what a row following the shared outputs does
    // during the same changes.
    addProcess(502, "com.example.radio", "Radio");
    startWithPlayer();
    ASSERT_TRUE(pipeline->setOutputDevices({"x-dac"}, player));
    const auto radio = row("com.example.radio");
    diagnostics.clear();
    audio.clearJournal();

    // The devices are as before, so nothing may be rebuilt. Without this check, each notification
    // could interrupt sound that is playing well.
    pipeline->reconcileAfterDeviceChange();
    EXPECT_EQ(calls(AudioOperation::createAggregate) + calls(AudioOperation::destroyAggregate), 0u);
    EXPECT_TRUE(diagnostics.entries().empty());

    // The chosen device goes: the row plays to the shared outputs and keeps its choice.
    audio.removeDevice("x-dac");
    deviceManager->refreshDevices();
    pipeline->reconcileAfterDeviceChange();
    EXPECT_EQ(player->preferredOutputDeviceUIDs(), UIDs{"x-dac"});
    // Selected IDs cover only present devices, so the list is empty while the preferred UID stays.
    // That UID is what lets the row find the device again under another ID.
    EXPECT_EQ(player->selectedOutputDeviceIDs(), IDs{});
    EXPECT_EQ(player->activeOutputDeviceIDs(), IDs{speakers});
    EXPECT_EQ(playerSession()->currentOutputDeviceIDs(), IDs{speakers});
    EXPECT_EQ(radio->activeOutputDeviceIDs(), IDs{speakers});

    // It comes back under a new object ID: the row returns to it.
    const auto dacAgain = addOutput("x-dac", "DAC");
    pipeline->reconcileAfterDeviceChange();
    EXPECT_EQ(player->selectedOutputDeviceIDs(), IDs{dacAgain});
    EXPECT_EQ(player->activeOutputDeviceIDs(), IDs{dacAgain});
    EXPECT_EQ(playerSession()->currentOutputDeviceIDs(), IDs{dacAgain});

    // A session that cannot move nor go back is dropped; the selection stays as mapped.
    audio.removeDevice("x-dac");
    deviceManager->refreshDevices();
    // Neither the move to the speakers nor the way back gets an aggregate.
    audio.injectFault(AudioFault{.operation = AudioOperation::createAggregate, .status = status::unspecified, .count = 2});
    pipeline->reconcileAfterDeviceChange();
    EXPECT_FALSE(playerSession());
    EXPECT_TRUE(player->activeOutputDeviceIDs().empty());
    EXPECT_EQ(player->selectedOutputDeviceIDs(), IDs{});
    const auto failed = events("session_reconcile_failed");
    // Only one session had to move. The radio already plays to the speakers, so it neither uses up
    // a fault nor reports a failure.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].severity, DiagnosticsSeverity::warning);
    EXPECT_EQ(failed[0].message, "Failed to re-route session after device change.");
    EXPECT_EQ(failed[0].metadata.size(), 2u);
    EXPECT_EQ(failed[0].metadata.at("app"), "Player");
}

TEST_F(AudioSessionPipelineRoutingTest, NewSyncDelaysCrossfadeWithoutReopeningDevices) {
    startWithPlayer();
    ASSERT_TRUE(pipeline->setOutputDevices({"speakers", "x-dac"}, player));
    // The fraction shows that sessions get the same rounding as syncDelays() gives: 35.4 becomes
    // 35, while 120 stays as it is.
    store->envelope.deviceSyncDelays = {{"speakers", 120.0}, {"x-dac", 35.4}};
    audio.clearJournal();

    pipeline->reapplySyncDelays();

    EXPECT_EQ(playerSession()->routing().delayMilliseconds,
              (std::unordered_map<std::uint32_t, double>{{speakers, 120.0}, {dac, 35.0}}));
    // Two devices are playing, and neither aggregate call is made: the delays change within the
    // running session.
    EXPECT_EQ(calls(AudioOperation::createAggregate) + calls(AudioOperation::destroyAggregate), 0u);
}

TEST_F(AudioSessionPipelineRoutingTest, SyncDelaysAreWholeMillisecondsUpToHalfASecond) {
    const auto fourth = addOutput("d4", "Fourth");
    const auto fifth = addOutput("d5", "Fifth");
    const auto sixth = addOutput("d6", "Sixth");
    // The pipeline is not started: syncDelays() needs only the stored values and the known
    // devices.
    makePipeline();
    // Rounding 2.5 gives 3 here, where rounding halves to even would give 2. A result of zero, a
    // negative value and NaN all leave the device out of the map, so a missing entry means no
    // delay.
    store->envelope.deviceSyncDelays = {
        {"speakers", 250.5},  // halves away from zero
        {"x-dac", -3.0},      // nothing
        {"y-amp", 800.0},     // at most 500
        {"d4", std::numeric_limits<double>::quiet_NaN()},
        {"d5", 2.5},
        {"d6", 0.4},  // rounds to nothing
        {"ghost", 100.0},  // no device has it
    };
    // The ID 9999 belongs to no device and is passed over without an error.
    EXPECT_EQ(pipeline->syncDelays({speakers, dac, amp, fourth, fifth, sixth, 9999}),
              (AudioSessionPipeline::DeviceMap{{speakers, 251.0}, {amp, 500.0}, {fifth, 3.0}}));
    EXPECT_EQ(pipeline->syncDelays({}), AudioSessionPipeline::DeviceMap{});
}

TEST_F(AudioSessionPipelineRoutingTest, OutputVolumesAreSoftwareLevelsOfDevicesWithoutTheirOwn) {
    using platform::VolumeControl;
    const auto loud = addOutput("soft-loud", "Loud", VolumeControl::none);
    const auto broken = addOutput("soft-nan", "Broken", VolumeControl::none);
    const auto plain = addOutput("soft-plain", "Plain", VolumeControl::none);
    const auto negative = addOutput("soft-negative", "Negative", VolumeControl::none);
    const auto half = addOutput("soft-half", "Half", VolumeControl::none);
    const auto disabled = addOutput("soft-off", "Off", VolumeControl::none);
    // One UID ends in ":output" and the other in ":input", yet each disables the device with that
    // base UID.
    deviceManager->setDisabledOutputUIDs({"soft-off:output", "x-dac:input"});
    makePipeline();
    store->envelope.deviceSoftwareVolumes = {
        {"soft-loud", 1.7},
        {"soft-nan", std::numeric_limits<double>::quiet_NaN()},
        {"soft-negative", -0.5},
        {"soft-half", 0.5},
        {"soft-off", 0.7},
        {"speakers", 0.3},  // has its own volume: ignored
    };
    // Stored levels are limited to the range from 0 to 1, so 1.7 gives 1.0 and -0.5 gives 0.0. NaN
    // gives silence, whereas a device with no stored level plays at full volume. Disabling
    // overrides the stored 0.7. The speakers and the amp have no entry, since they are enabled and
    // have their own volume control.
    EXPECT_EQ(pipeline->outputVolumes(), (AudioSessionPipeline::DeviceMap{
                                             {loud, 1.0},
                                             {broken, 0.0},
                                             {plain, 1.0},
                                             {negative, 0.0},
                                             {half, 0.5},
                                             {disabled, 0.0},
                                             {dac, 0.0},  // disabled beats its hardware volume
                                         }));
}

}  // namespace
}  // namespace harlune
