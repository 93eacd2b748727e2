/*
 * Checks how the controller makes the driver's device the system's default and alert output,
 * remembers the real devices and gives them back. The two static decisions, the takeover state and
 * the choice of master outputs, are tested as plain tables. The other tests run the controller on
 * a simulated audio system: they add devices, start, act, and call deliver() so that outside
 * changes reach the controller. Results are read from the system defaults, the remembered UIDs in
 * the settings, the master outputs handed to the device manager and the diagnostics log, which is
 * cleared between phases so that whole-log comparisons cover one action.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "audio/hal/Decimal.h"
#include "diagnostics/DiagnosticsEntryPrinter.h"
#include "mixer/SystemTakeoverController.h"
#include "mixer/support/MixerPrinters.h"
#include "mixer/support/MixerWorld.h"

namespace harlune {

namespace {

using platform::AudioFault;
using platform::AudioOperation;
using testsupport::Heard;
using IDs = std::vector<std::uint32_t>;
using UIDs = std::vector<std::string>;
using Severity = DiagnosticsSeverity;
namespace selector = platform::selector;

const std::string driverUID = virtual_device_driver::deviceUID;
// A refused restore is logged with this same text; the severity and the status in the metadata
// tell the two apart.
const std::string restoredMessage = "Restored a system audio default owned by Harlune.";

// Gives the form the journals below compare, such as bypassed(Speakers).
std::string describe(const TakeoverState& state) { return ::testing::PrintToString(state); }

// Fills in the second field, which is the same in the entries expected here. Comparing complete
// entries means that a changed severity or metadata value fails a test as much as a changed
// message.
DiagnosticsEntry entry(Severity severity, const char* event, std::string message, DiagnosticsMetadata metadata) {
    return {severity, "audio", event, std::move(message), std::move(metadata)};
}

// Calls the static decision with hand-made lists, so no simulated system or running controller is
// needed.
TEST(TakeoverStateTest, TheStateFollowsTheDriversDeviceAndTheDefaultOutput) {
    const AudioDeviceInfo speakers{10, "Speakers", "spk", 0};
    // Has the same UID as the speakers but another name, so the resulting text shows which of the
    // two was found.
    const AudioDeviceInfo speakersTwin{11, "Speakers (copy)", "spk", 0};
    const AudioDeviceInfo driver{20, "Harlune", driverUID, 0};
    struct Case {
        const char* name;
        std::vector<AudioDeviceInfo> devices;
        std::optional<std::string> defaultUID;
        TakeoverState expected;
    };
    // The presence of the driver's device is decided first: without it the state is unavailable
    // even when the default carries its UID. With it, the default's UID decides between active and
    // bypassed, and a UID that no listed device has gives the name "another output".
    const std::vector<Case> cases{
        {"no devices", {}, "spk", TakeoverState::unavailable()},
        {"no driver device", {speakers}, "spk", TakeoverState::unavailable()},
        {"a default the list lacks is not enough", {speakers}, driverUID, TakeoverState::unavailable()},
        {"driver device is the default", {speakers, driver}, driverUID, TakeoverState::active()},
        {"another device is the default", {speakers, driver}, "spk", TakeoverState::bypassed("Speakers")},
        {"the first device with that UID names it", {driver, speakers, speakersTwin}, "spk",
         TakeoverState::bypassed("Speakers")},
        {"UIDs compare exactly", {speakers, driver}, "spk:output", TakeoverState::bypassed("another output")},
        {"no default", {speakers, driver}, std::nullopt, TakeoverState::bypassed("another output")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemTakeoverController::takeoverState(c.devices, c.defaultUID, driverUID), c.expected) << c.name;
    }
    // The name is part of the state's value, so moving from one foreign output to another counts
    // as a change of state.
    EXPECT_NE(TakeoverState::bypassed("Speakers"), TakeoverState::bypassed("Headphones"));
}

TEST(TakeoverStateTest, MasterOutputsComeFromTheSavedListThenThePreviousDefaultThenTheFirstCandidate) {
    struct Case {
        const char* name;
        UIDs saved;
        std::optional<std::string> previousDefault;
        UIDs candidates;
        UIDs expected;
    };
    // In the second row a is kept, gone is no candidate, the second a is a duplicate and c is
    // kept, which leaves a and c. A later source is used just when the earlier ones yield nothing:
    // in the third row a:output matches no candidate, so the previous default b is taken. The
    // driver's device is left out of all three sources, since playing the system output into it
    // would feed it back to itself.
    const std::vector<Case> cases{
        {"saved order kept", {"b", "a"}, "c", {"a", "b", "c"}, {"b", "a"}},
        {"each once, gone ones left out", {"a", "gone", "a", "c"}, {}, {"a", "b", "c"}, {"a", "c"}},
        {"saved UIDs match exactly", {"a:output"}, "b", {"a", "b"}, {"b"}},
        {"the driver's device is never one", {driverUID}, {}, {driverUID, "a"}, {"a"}},
        {"nor as the previous default", {}, driverUID, {driverUID, "a", "b"}, {"a"}},
        {"previous default", {"gone"}, "b", {"a", "b"}, {"b"}},
        {"previous default gone: first candidate", {}, "gone", {"a", "b"}, {"a"}},
        {"no candidate", {"a"}, "a", {driverUID}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemTakeoverController::chooseMasterOutputUIDs(c.saved, c.previousDefault, c.candidates, driverUID),
                  c.expected)
            << c.name;
    }
}

// The controller on the simulated audio system with the simulated driver.
class SystemTakeoverControllerTest : public ::testing::Test, public testsupport::MixerWorld {
protected:
    // Picks out one kind of event, for tests where the same action may log other things as well.
    std::vector<DiagnosticsEntry> logged(const std::string& event) const {
        std::vector<DiagnosticsEntry> found;
        for (auto& entry : diagnostics.entries()) {
            if (entry.event == event) found.push_back(entry);
        }
        return found;
    }

    // Looks up the device's id when called, so the driver's device has to be there by then.
    DiagnosticsEntry detected() const {
        return entry(Severity::info, "virtual_device_detected", "Harlune driver device detected.",
                     {{"device_id", decimal(id(driverUID))}, {"uid", driverUID}});
    }

    // Speakers (the default output), headphones (the alert output) and the driver's device.
    void addDevicesWithDriver() {
        addOutput("spk", "Speakers");
        addOutput("hp", "Headphones");
        audio.setDefaultSystemOutput("hp");
        installDriver();
    }

    // Makes the simulated system refuse writes to one of its own properties, chosen by selector.
    // The status given here is what the expected entries show as 560227702.
    void refuse(std::uint32_t which) {
        audio.injectFault(AudioFault{.operation = AudioOperation::setProperty,
                                     .status = platform::status::badDevice,
                                     .object = platform::systemObject,
                                     .selector = which});
    }
};

TEST_F(SystemTakeoverControllerTest, WithoutTheDriverItRunsInFallbackUntilTheDeviceAppears) {
    addOutput("spk", "Speakers");
    std::vector<std::string> changes;
    // Set before the start, so a change reported during the start would be recorded too.
    takeover->onStateChanged = [&](const auto& from, const auto& to) { changes.push_back(describe(from) + " > " + describe(to)); };
    startDevicesAndTakeover();

    EXPECT_EQ(takeover->state(), TakeoverState::unavailable());
    // The whole log is compared, so this also shows that starting without the driver logs nothing
    // else.
    EXPECT_EQ(diagnostics.entries(),
              std::vector{entry(Severity::info, "virtual_device_missing",
                                "Harlune driver device not present; running in fallback mode.", {{"uid", driverUID}})});
    // With no device to read from, the master is neutral: full volume, not muted, gain 1.
    EXPECT_EQ(takeover->masterVolume(), 1.0);
    EXPECT_FALSE(takeover->masterMuted());
    EXPECT_EQ(master->gain.value(), 1.0f);
    EXPECT_FALSE(takeover->driverDevice());
    // A failed attempt logs the same event as the start did, but as a warning and with its own
    // message.
    EXPECT_FALSE(takeover->activate());
    EXPECT_EQ(diagnostics.entries().back(),
              entry(Severity::warning, "virtual_device_missing",
                    "Cannot take over: the Harlune driver device is not present.", {{"uid", driverUID}}));
    diagnostics.clear();

    installDriver();
    deliver();
    EXPECT_EQ(takeover->state(), TakeoverState::bypassed("Speakers"));
    EXPECT_EQ(takeover->boundDeviceID(), id(driverUID));
    // One entry means that the start reported no change: the controller begins as unavailable and
    // stayed so until the device came.
    EXPECT_EQ(changes, (std::vector<std::string>{"unavailable > bypassed(Speakers)"}));
    EXPECT_EQ(diagnostics.entries(), std::vector{detected()}) << "no bypass: the takeover was never active";
    // The choice of master outputs is already made while bypassed; handing it to the device
    // manager is what waits for the takeover.
    EXPECT_EQ(takeover->masterOutputDeviceIDs(), IDs{id("spk")});
    EXPECT_FALSE(deviceManager->masterOutputDeviceIDs) << "handed over only while active";
}

TEST_F(SystemTakeoverControllerTest, TakingOverMakesTheDriversDeviceBothDefaultsAndRemembersTheRealOnes) {
    addDevicesWithDriver();
    startDevicesAndTakeover();
    EXPECT_EQ(takeover->state(), TakeoverState::bypassed("Speakers"));
    diagnostics.clear();

    EXPECT_TRUE(takeover->activate());
    // Read before deliver(), so the defaults, the state and the remembered devices are in place
    // when activate() returns and do not wait for a listener.
    EXPECT_EQ(audio.defaultOutputUID(), driverUID);
    EXPECT_EQ(audio.defaultSystemOutputUID(), driverUID);
    EXPECT_EQ(takeover->state(), TakeoverState::active());
    EXPECT_EQ(settings->previousDefaultOutputUID(), "spk");
    EXPECT_EQ(settings->previousDefaultSystemOutputUID(), "hp");
    EXPECT_EQ(deviceManager->masterOutputDeviceIDs, IDs{id("spk")}) << "the previous default plays the system output";
    // Two defaults changed but one entry is logged, naming the device that was the default output.
    EXPECT_EQ(diagnostics.entries(),
              std::vector{entry(Severity::info, "takeover_started", "Harlune took over the system output.",
                                {{"previous_default_uid", "spk"}, {"master_device_uids", "spk"}})});
    // Lets the notifications caused by the takeover itself arrive; they must not be taken for a
    // change made by someone else.
    deliver();
    EXPECT_EQ(takeover->state(), TakeoverState::active());

    // Taking over again keeps the devices remembered the first time.
    EXPECT_TRUE(takeover->activate());
    // By now both defaults are the driver's device. Remembering them afresh would replace spk and
    // hp with the driver's UID and leave nothing real to go back to.
    EXPECT_EQ(settings->previousDefaultOutputUID(), "spk");
    EXPECT_EQ(settings->previousDefaultSystemOutputUID(), "hp");

    // Giving both back is expected: bypassed, without a bypass event.
    diagnostics.clear();
    takeover->restoreSystemDefaults();
    EXPECT_EQ(audio.defaultOutputUID(), "spk");
    EXPECT_EQ(audio.defaultSystemOutputUID(), "hp");
    EXPECT_EQ(takeover->state(), TakeoverState::bypassed("Speakers"));
    // A memory is dropped once its device has been given back, so a later takeover starts by
    // remembering the defaults of that time.
    EXPECT_EQ(settings->previousDefaultOutputUID(), std::nullopt);
    EXPECT_EQ(settings->previousDefaultSystemOutputUID(), std::nullopt);
    deliver();
    // The default output is given back first and the alert output second, with one entry for each.
    // The log is read after deliver(), so a bypass event caused by the late notifications would
    // show here.
    EXPECT_EQ(diagnostics.entries(),
              (std::vector{entry(Severity::info, "takeover_restored", restoredMessage,
                                 {{"restored_uid", "spk"}, {"selector", "1682929012"}, {"status", "0"}}),
                           entry(Severity::info, "takeover_restored", restoredMessage,
                                 {{"restored_uid", "hp"}, {"selector", "1934587252"}, {"status", "0"}})}));
    // No value at all, which is different from an empty list of outputs.
    EXPECT_FALSE(deviceManager->masterOutputDeviceIDs);

    // Nothing held: nothing to give back, nothing logged.
    diagnostics.clear();
    takeover->restoreSystemDefaults();
    EXPECT_TRUE(diagnostics.entries().empty());
}

TEST_F(SystemTakeoverControllerTest, ARefusedDefaultOutputLeavesBothDefaultsAsTheyWere) {
    addDevicesWithDriver();
    startDevicesAndTakeover();
    diagnostics.clear();
    // Just the default output is refused. A write to the alert output would succeed, so finding it
    // still on hp below shows that it was not attempted.
    refuse(selector::defaultOutput);

    EXPECT_FALSE(takeover->activate());
    EXPECT_EQ(audio.defaultOutputUID(), "spk");
    EXPECT_EQ(audio.defaultSystemOutputUID(), "hp");
    EXPECT_EQ(settings->previousDefaultOutputUID(), "spk") << "remembered before the attempt";
    EXPECT_EQ(settings->previousDefaultSystemOutputUID(), "hp");
    EXPECT_EQ(diagnostics.entries(),
              std::vector{entry(Severity::warning, "default_output_set_failed",
                                "Failed to make the Harlune device the default output.",
                                {{"device_id", decimal(id(driverUID))}, {"status", "560227702"}})});
    deliver();
    EXPECT_EQ(takeover->state(), TakeoverState::bypassed("Speakers"));
    // This failure leaves no activation error behind, unlike the refused alert output in the next
    // test: nothing was taken over, so there is no half-done takeover to report.
    EXPECT_EQ(takeover->activationError(), std::nullopt);
}

TEST_F(SystemTakeoverControllerTest, ARefusedAlertOutputKeepsTheTakeoverAndItsErrorUntilTheAlertOutputFollows) {
    addDevicesWithDriver();
    startDevicesAndTakeover();
    diagnostics.clear();
    refuse(selector::defaultSystemOutput);

    // False here does not mean that the takeover failed: the default output has moved and the
    // state is active. A caller has to look at the state and the activation error to tell this
    // from a refused default output.
    EXPECT_FALSE(takeover->activate());
    EXPECT_EQ(audio.defaultOutputUID(), driverUID);
    EXPECT_EQ(audio.defaultSystemOutputUID(), "hp");
    EXPECT_EQ(takeover->state(), TakeoverState::active());
    EXPECT_EQ(takeover->activationError(), "System sounds could not be routed.");
    // The alert output's failure is logged before the start of the takeover, so the log order is
    // the reverse of what the state suggests.
    EXPECT_EQ(diagnostics.events(), (std::vector<std::string>{"alert_output_set_failed", "takeover_started"}));
    EXPECT_EQ(diagnostics.entries()[0], entry(Severity::warning, "alert_output_set_failed",
                                              "Could not take over the alert output.", {{"status", "560227702"}}));

    // Neither the notifications of the takeover nor a fresh evaluation may clear the error,
    // because the alert output is still on the headphones.
    deliver();
    takeover->evaluate();
    EXPECT_EQ(takeover->activationError(), "System sounds could not be routed.") << "while the alert output is elsewhere";

    audio.setDefaultSystemOutput(driverUID);
    deliver();
    EXPECT_EQ(takeover->activationError(), std::nullopt) << "cleared by the alert-output listener";
}

TEST_F(SystemTakeoverControllerTest, ChoosingAnotherOutputWhileTakenOverIsABypass) {
    addDevicesWithDriver();
    startDevicesAndTakeover();
    ASSERT_TRUE(takeover->activate());
    // The takeover's own notifications are used up first, so what follows comes from the switch to
    // the headphones alone.
    deliver();
    diagnostics.clear();

    // Changes the default from outside the controller, as a user does in the system settings.
    audio.setDefaultOutput("hp");
    deliver();
    EXPECT_EQ(takeover->state(), TakeoverState::bypassed("Headphones"));
    // Losing the output while active is logged as a notice. Giving it back through
    // restoreSystemDefaults() reaches the same kind of state without this event.
    EXPECT_EQ(diagnostics.entries(),
              std::vector{entry(Severity::notice, "takeover_bypassed",
                                "System output switched away from Harlune; mixer bypassed.", {{"new_default_uid", "hp"}})});
    EXPECT_FALSE(deviceManager->masterOutputDeviceIDs);
}

// Whoever reacts to the topology callback sees the master outputs before the state on the way to
// `active`, and the state before the master outputs are gone on the way out; the evaluation it
// starts from inside does nothing.
TEST_F(SystemTakeoverControllerTest, TheMasterOutputsReachTheDeviceManagerBeforeActiveIsPublishedAndLeaveAfter) {
    addDevicesWithDriver();
    std::vector<std::string> journal;
    // Tells whether the device manager holds a list at that moment, which is what places each
    // callback before or after the handover.
    const auto masters = [&] { return std::string(deviceManager->masterOutputDeviceIDs ? "masters" : "no masters"); };
    // The nested evaluate() is the point of this callback: if it ran a full evaluation in the
    // middle of the outer one, extra or reordered lines would appear in the journal.
    deviceManager->onDeviceTopologyChanged = [&] {
        journal.push_back("topology: " + masters() + ", " + describe(takeover->state()));
        takeover->evaluate();
    };
    auto published = takeover->state.subscribe([&](const auto& state) { journal.push_back("published " + describe(state)); });
    takeover->onStateChanged = [&](const auto& from, const auto& to) {
        journal.push_back("changed " + describe(from) + " > " + describe(to) + ": " + masters());
    };
    startDevicesAndTakeover();
    deliver();
    // Drops what the start and its notifications produced, so the next list holds the takeover
    // alone.
    journal.clear();

    ASSERT_TRUE(takeover->activate());
    // The device manager is given its outputs while the state still says bypassed. Whoever reacts
    // to active therefore finds the master outputs already there.
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "topology: masters, bypassed(Speakers)",
                           "published active",
                           "changed bypassed(Speakers) > active: masters",
                       }));

    deliver();
    journal.clear();
    audio.setDefaultOutput("hp");
    deliver();
    // The first line comes from the device manager's own reaction, while the state is still
    // active. The new state is then published and reported with the outputs still set, and taking
    // them away causes the second topology call.
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "topology: masters, active",  // the device manager saw the new default
                           "published bypassed(Headphones)",
                           "changed active > bypassed(Headphones): masters",
                           "topology: no masters, bypassed(Headphones)",
                       }));
}

TEST_F(SystemTakeoverControllerTest, TheDriversVolumeAndMuteAreTheMasterOfEverySessionWhileItIsThere) {
    addOutput("spk", "Speakers");
    installDriver();
    addPlayer("Player", 501, "com.example.player");
    std::vector<double> volumes;
    std::vector<bool> mutes;
    // Subscribed before the start, so the two lists compared at the end cover the whole life of
    // the driver's device.
    auto volumeSubscription = takeover->masterVolume.subscribe([&](double volume) { volumes.push_back(volume); });
    auto muteSubscription = takeover->masterMuted.subscribe([&](bool muted) { mutes.push_back(muted); });
    startDevicesAndTakeover();
    ASSERT_TRUE(takeover->activate());
    pipeline->start();
    deliver();
    play();
    // With the driver at full volume the player is heard unchanged, which is the reference for the
    // levels below.
    EXPECT_EQ(heard("spk"), (Heard{{"Player", 1.0}}));

    // The volume is not used as the gain directly: a volume of 0.5 gives a gain of 0.25, and that
    // is the level at which the player is then heard.
    audio.setDeviceVolume(driverUID, 0, 0.5f);
    deliver();
    EXPECT_EQ(takeover->masterVolume(), 0.5);
    EXPECT_EQ(master->gain.value(), 0.25f);
    play();
    EXPECT_EQ(heard("spk"), (Heard{{"Player", 0.25}}));

    audio.setDeviceMute(driverUID, true);
    deliver();
    EXPECT_TRUE(takeover->masterMuted());
    EXPECT_TRUE(master->muted.value());
    play();
    // Muting leaves nothing to hear, not an entry with level 0.
    EXPECT_EQ(heard("spk"), Heard{});

    // The driver withdraws its device: the master is 1.0 and unmuted again.
    diagnostics.clear();
    // The device goes away at volume 0.5 and muted. If those values stayed, the player would
    // remain silent with no device left to unmute.
    mixerHardware.publishVirtualDevice(false);
    deliver();
    EXPECT_EQ(takeover->state(), TakeoverState::unavailable());
    EXPECT_EQ(takeover->boundDeviceID(), std::nullopt);
    EXPECT_EQ(master->gain.value(), 1.0f);
    EXPECT_FALSE(master->muted.value());
    // Values are published when they change: muting adds nothing to the volumes, and the
    // withdrawal adds one reset value to each list.
    EXPECT_EQ(volumes, (std::vector<double>{1.0, 0.5, 1.0}));
    EXPECT_EQ(mutes, (std::vector<bool>{false, true, false}));
    // A device that disappears is a notice, while one that was absent from the start is logged as
    // info.
    EXPECT_EQ(logged("virtual_device_missing"),
              std::vector{entry(Severity::notice, "virtual_device_missing", "Harlune driver device disappeared.",
                                {{"uid", driverUID}})});
    play();
    EXPECT_EQ(heard("spk"), (Heard{{"Player", 1.0}}));
}

// A plain TEST, because each row builds its own world; devices, memories and log entries cannot
// carry over from one row to the next.
TEST(SystemTakeoverRestoreTest, EachHeldDefaultGoesToTheBestRealDevice) {
    struct Case {
        const char* name;
        std::optional<std::string> rememberedOutput;
        std::optional<std::string> rememberedAlert;
        UIDs disabled;
        UIDs savedMasters;
        bool holdsOutput;
        bool holdsAlert;
        std::string expectedOutput;  // the default output afterwards
        std::string expectedAlert;
    };
    // Speakers and headphones, and "BlackHole 2ch", which sorts first but counts as virtual. What
    // the driver's device does not hold stays on the speakers (output) and headphones (alert).
    const std::vector<Case> cases{
        {"remembered devices", "spk", "hp", {}, {}, true, true, "spk", "hp"},
        {"remembered and disabled", "hp", {}, {"hp"}, {}, true, true, "hp", "hp"},
        {"remembered device gone: a master output", "gone", "gone", {}, {"spk"}, true, true, "spk", "spk"},
        {"nothing left: the first real device", {}, {}, {"bh", "hp", "spk"}, {}, true, true, "hp", "hp"},
        {"only the alert output held", "bh", "hp", {}, {}, false, true, "spk", "hp"},
        {"only the alert output held, none remembered for it", "bh", {}, {}, {}, false, true, "spk", "bh"},
        {"only the default output held", "bh", "spk", {}, {}, true, false, "bh", "hp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::MixerWorld world;
        world.addOutput("spk", "Speakers");
        world.addOutput("hp", "Headphones");
        world.addOutput("bh", "BlackHole 2ch");
        world.installDriver();
        // The defaults and memories are set before the start, as an earlier run would have left
        // them. No activate() is called in this test: what is given back depends on who holds the
        // defaults now, not on a takeover made by this controller.
        world.audio.setDefaultOutput(c.holdsOutput ? driverUID : "spk");
        world.audio.setDefaultSystemOutput(c.holdsAlert ? driverUID : "hp");
        world.settings->setPreviousDefaultOutputUID(c.rememberedOutput);
        world.settings->setPreviousDefaultSystemOutputUID(c.rememberedAlert);
        world.deviceManager->setDisabledOutputUIDs(c.disabled);
        world.preferences->envelope.masterOutputDeviceUIDs = c.savedMasters;
        world.startDevicesAndTakeover();
        world.diagnostics.clear();

        world.takeover->restoreSystemDefaults();
        EXPECT_EQ(world.audio.defaultOutputUID(), c.expectedOutput);
        EXPECT_EQ(world.audio.defaultSystemOutputUID(), c.expectedAlert);
        // Built in the order of the restore, default output before alert output. A default that
        // the driver's device does not hold adds no entry, because it is not touched.
        std::vector<DiagnosticsEntry> expectedEvents;
        if (c.holdsOutput) {
            expectedEvents.push_back(entry(Severity::info, "takeover_restored", restoredMessage,
                                           {{"restored_uid", c.expectedOutput}, {"selector", "1682929012"}, {"status", "0"}}));
        }
        if (c.holdsAlert) {
            expectedEvents.push_back(entry(Severity::info, "takeover_restored", restoredMessage,
                                           {{"restored_uid", c.expectedAlert}, {"selector", "1934587252"}, {"status", "0"}}));
        }
        EXPECT_EQ(world.diagnostics.entries(), expectedEvents);
        // The memory is cleared for a default that was given back and kept for one that was not
        // held.
        EXPECT_EQ(world.settings->previousDefaultOutputUID(), c.holdsOutput ? std::nullopt : c.rememberedOutput);
        EXPECT_EQ(world.settings->previousDefaultSystemOutputUID(), c.holdsAlert ? std::nullopt : c.rememberedAlert);
    }
}

TEST_F(SystemTakeoverControllerTest, ARestoreGoesOnPastARefusedDefaultAndWithoutRealDevicesChangesNothing) {
    addDevicesWithDriver();
    startDevicesAndTakeover();
    ASSERT_TRUE(takeover->activate());
    diagnostics.clear();
    // Set after the takeover, which needed the same property, so that it is the restore's write
    // that fails.
    refuse(selector::defaultOutput);

    takeover->restoreSystemDefaults();
    EXPECT_EQ(audio.defaultOutputUID(), driverUID);
    EXPECT_EQ(audio.defaultSystemOutputUID(), "hp");
    EXPECT_EQ(settings->previousDefaultOutputUID(), "spk") << "kept for the next attempt";
    // The alert output is handled on its own: it was given back and forgotten although the default
    // output before it was refused.
    EXPECT_EQ(settings->previousDefaultSystemOutputUID(), std::nullopt);
    // The first entry has the usual text, but is a warning with the refusal's status.
    EXPECT_EQ(diagnostics.entries(),
              (std::vector{entry(Severity::warning, "takeover_restored", restoredMessage,
                                 {{"restored_uid", "spk"}, {"selector", "1682929012"}, {"status", "560227702"}}),
                           entry(Severity::info, "takeover_restored", restoredMessage,
                                 {{"restored_uid", "hp"}, {"selector", "1934587252"}, {"status", "0"}})}));
    // The state follows the default output, which is still the driver's device; the alert output
    // has no part in it.
    EXPECT_EQ(takeover->state(), TakeoverState::active());

    // With the driver's device the only output there is nothing to give the defaults to.
    audio.removeDevice("spk");
    audio.removeDevice("hp");
    // The alert output had gone back to the headphones. It is put on the driver's device again so
    // that both defaults are held and both would need a real device.
    audio.setDefaultSystemOutput(driverUID);
    deliver();
    diagnostics.clear();
    takeover->restoreSystemDefaults();
    EXPECT_EQ(audio.defaultOutputUID(), driverUID);
    EXPECT_EQ(audio.defaultSystemOutputUID(), driverUID);
    // The missing device is reported once, not once for each held default.
    EXPECT_EQ(diagnostics.entries(),
              std::vector{entry(Severity::warning, "takeover_restored",
                                "No real output device to restore the system default to.",
                                {{"restored_uid", ""}, {"status", "560227702"}})});
}

TEST_F(SystemTakeoverControllerTest, MasterOutputsLeaveOutDisabledDevicesAndFollowTheUsersChoice) {
    addOutput("a", "Amp");
    addOutput("b", "Bravo DAC");
    addOutput("c", "Coax");
    addOutput("bh", "BlackHole 2ch");
    installDriver();
    preferences->envelope.masterOutputDeviceUIDs = {"a", "b"};
    deviceManager->setDisabledOutputUIDs({"b"});
    startDevicesAndTakeover();
    // Bravo DAC is saved but disabled, so of the two saved outputs the amp alone remains.
    EXPECT_EQ(takeover->masterOutputDeviceIDs(), IDs{id("a")});

    struct Step {
        const char* name;
        UIDs disabled;
        std::optional<std::string> previousDefault;
        UIDs saved;
        std::string expected;
    };
    // In the first step a and b are disabled, so the previous default bh is taken although it is
    // virtual. In the second a is disabled as the previous default too; bh is then passed over as
    // virtual and c is the first real device. In the third the driver's device does not count as a
    // saved output and nothing is remembered, which leaves a, the first by name.
    const std::vector<Step> steps{
        {"both saved ones disabled: the previous default", {"a", "b"}, "bh", {"a", "b"}, "bh"},
        {"previous default disabled too: the first enabled real device", {"a", "b"}, "a", {"a", "b"}, "c"},
        {"only the driver's device saved", {}, {}, {driverUID}, "a"},
    };
    // A step sets all three sources anew, so its result does not depend on the step before it.
    for (const auto& step : steps) {
        deviceManager->setDisabledOutputUIDs(step.disabled);
        settings->setPreviousDefaultOutputUID(step.previousDefault);
        preferences->envelope.masterOutputDeviceUIDs = step.saved;
        takeover->evaluate();
        EXPECT_EQ(takeover->masterOutputDeviceIDs(), IDs{id(step.expected)}) << step.name;
    }

    // The user's choice is saved by UID, and while taken over handed to the device manager at once.
    ASSERT_TRUE(takeover->activate());
    // Counted from after the takeover, whose own handover would otherwise be included.
    int topologyChanges = 0;
    deviceManager->onDeviceTopologyChanged = [&] { ++topologyChanges; };
    // No device has the id 9999, so it is dropped, and the order of the other two is kept in the
    // saved list as well as in the one handed over.
    takeover->setMasterOutputs({id("c"), 9999, id("a")});
    EXPECT_EQ(preferences->envelope.masterOutputDeviceUIDs, (UIDs{"c", "a"}));
    EXPECT_EQ(takeover->masterOutputDeviceIDs(), (IDs{id("c"), id("a")}));
    EXPECT_EQ(deviceManager->masterOutputDeviceIDs, (IDs{id("c"), id("a")}));
    EXPECT_EQ(topologyChanges, 1);
    // The same outputs in the same order as already in use, so the device manager has no reason to
    // rebuild.
    takeover->setMasterOutputs({id("c"), id("a")});
    EXPECT_EQ(topologyChanges, 1) << "nothing changed";
}

}  // namespace
}  // namespace harlune
