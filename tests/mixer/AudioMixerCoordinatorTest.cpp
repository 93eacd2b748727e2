/*
 * Checks the coordinator as a model: what creating it sets up without starting anything, how its
 * published lists, volumes and delays follow the devices, preferences and settings beneath it, and
 * what remains once it is released. Preferences and devices are mostly prepared first, then
 * create() or start() brings up the coordinator, and later changes reach it through deliver(), the
 * main loop or a store's own announcement. The call journal and the recorded consents show how
 * often work was done, not just how it ended.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "devices/OutputDeviceManager.h"
#include "diagnostics/DiagnosticsEntryPrinter.h"
#include "mixer/AudioMixerCoordinator.h"
#include "mixer/DeviceSyncDelayCommitter.h"
#include "mixer/support/CoordinatorWorld.h"
#include "preferences/MixerPreferencesStore.h"
#include "services/AppSettingsStore.h"

namespace harlune {
namespace {

using platform::AudioOperation;
using State = MixerRuntimeState;
namespace selector = platform::selector;
using Overrides = std::vector<AppOutputOverride>;

// The coordinator's own model: what creating it wires (and leaves alone), and how its published
// values follow the parts it mirrors.
class AudioMixerCoordinatorTest : public ::testing::Test, public testsupport::CoordinatorWorld {
protected:
    // Writes straight into the envelope and persists it; used before the coordinator exists, so
    // that it finds the route already stored. A second call with the same key replaces the first
    // state.
    void storeRoute(const std::string& key, std::vector<std::string> uids) {
        preferences->envelope.states[key] = PersistedAppState::of(1.0, false, std::move(uids), false);
        preferences->persist();
    }

    // Counts only reads on the system object, so a property read from a single device with the
    // same selector isn't included.
    std::size_t reads(std::uint32_t selector) const {
        std::size_t count = 0;
        for (const auto& call : audio.journal()) {
            if (call.operation == AudioOperation::getProperty && call.object == platform::systemObject &&
                call.selector == selector) {
                ++count;
            }
        }
        return count;
    }
};

TEST_F(AudioMixerCoordinatorTest, CreatingItWiresEverythingStartsNothingAndLeavesItReady) {
    addOutput("speakers", "Speakers");
    installDriver();
    storeRoute("com.example.Zoom", {"speakers"});
    storeRoute("com.example.alpha", {"speakers", "headphones"});
    preferences->envelope.disabledOutputDeviceUIDs = {"headphones:output"};
    // Removes any calls made by the set-up, so that an empty journal below speaks for create()
    // alone.
    audio.clearJournal();

    auto& mixer = create();
    EXPECT_TRUE(audio.journal().empty()) << "no audio-system call";
    EXPECT_EQ(audio.liveCounts().listeners, 0u);
    EXPECT_EQ(mixer.runtimeState(), State::ready()) << "the activation error's first delivery moved it on";
    // The driver is installed, but nothing has looked for it yet: creating the coordinator makes
    // no audio-system call, so these values are still the initial ones.
    EXPECT_EQ(mixer.takeoverState(), TakeoverState::unavailable());
    EXPECT_EQ(mixer.driverStatus(), AudioDriverStatus::unavailable());
    EXPECT_EQ(mixer.systemVolume(), 1.0);
    EXPECT_FALSE(mixer.systemVolumeAvailable());
    EXPECT_EQ(mixer.masterVolume(), 1.0);
    EXPECT_FALSE(mixer.masterMuted());
    EXPECT_EQ(mixer.defaultOutputDeviceID(), 0u);
    EXPECT_TRUE(mixer.apps().empty());
    EXPECT_TRUE(mixer.outputDeviceList().empty());
    EXPECT_TRUE(mixer.deviceVolumes().empty());
    EXPECT_TRUE(mixer.syncDelays().empty());
    EXPECT_FALSE(mixer.transientError().has_value());
    EXPECT_EQ(mixer.disabledOutputDeviceUIDs(), (std::vector<std::string>{"headphones:output"}));
    // Neither application is running, so the names come from the cache. Ignoring case puts alpha
    // before Zoom; a plain byte comparison would do the opposite, as capital letters sort before
    // small ones.
    EXPECT_EQ(mixer.customOutputOverrides(),
              (Overrides{{"com.example.alpha", "alpha", {"speakers", "headphones"}, false},
                         {"com.example.Zoom", "Zoom", {"speakers"}, false}}))
        << "named from the metadata cache, sorted ignoring case";
    EXPECT_FALSE(mixer.isRunning());

    EXPECT_TRUE(consents.empty()) << "the consent goes on the main queue";
    loop.runUntilIdle();
    EXPECT_EQ(consents, (std::vector<bool>{false}));
    EXPECT_EQ(loop.pendingCount(), 0u) << "no timer";

    // As the shell observes it: repeats dropped. Each evaluation of the takeover reports its (absent)
    // activation error, which moves a state still starting on to ready before the pipeline starts.
    std::vector<State> seen;
    // Drops only repeats that directly follow each other, so going back to an earlier state still
    // shows.
    auto subscription = mixer.runtimeState.subscribe([&](const State& state) {
        if (seen.empty() || seen.back() != state) seen.push_back(state);
    });
    start();
    EXPECT_EQ(seen, (std::vector<State>{State::ready(), State::starting(), State::ready(), State::starting(),
                                        State::ready()}));
    std::vector<DiagnosticsEntry> lifecycle;
    // The prefix takes in pipeline_starting and any other event whose name goes on with an s, so
    // an unexpected one would make the comparison fail too.
    for (const auto& entry : diagnostics.entries()) {
        if (entry.event.starts_with("pipeline_s") || entry.event == "pipeline_ready") lifecycle.push_back(entry);
    }
    // One start is logged although the state passes through starting twice, because the ready in
    // between came from the takeover's report and not from the pipeline.
    EXPECT_EQ(lifecycle, (std::vector<DiagnosticsEntry>{
                             {DiagnosticsSeverity::info, "audio", "pipeline_starting", "Starting audio pipeline.",
                              {{"settings_restore", "appliedFresh"}, {"mixer_restore", "appliedFresh"}}},
                             {DiagnosticsSeverity::info, "audio", "pipeline_ready", "Audio pipeline ready.",
                              {{"app_count", "0"}}},
                         }));
    EXPECT_TRUE(settings->hasCompletedFirstRun());
}

TEST_F(AudioMixerCoordinatorTest, TheListOfCustomRoutesFollowsTheRowsAndTheStoredRoutes) {
    addOutput("speakers", "Speakers");
    addOutput("headphones", "Headphones");
    addPlayer("Zoom Meetings", 1001, "com.example.Zoom", false);
    storeRoute("com.example.Zoom", {"headphones"});
    storeRoute("com.example.alpha", {"speakers"});
    auto& mixer = start();
    EXPECT_TRUE(mixer.apps().empty());
    // Zoom isn't playing and has no row, yet its entry already has the running process's name. The
    // last field is false for both entries because neither has a row.
    EXPECT_EQ(mixer.customOutputOverrides(),
              (Overrides{{"com.example.alpha", "alpha", {"speakers"}, false},
                         {"com.example.Zoom", "Zoom Meetings", {"headphones"}, false}}));

    setPlaying("Zoom Meetings", true);
    deliver();
    ASSERT_EQ(mixer.apps().size(), 1u);
    EXPECT_EQ(mixer.apps(), mixer.pipeline()->apps());
    // Only the last field changes when the row appears; the name, the route and the order stay.
    EXPECT_EQ(mixer.customOutputOverrides(),
              (Overrides{{"com.example.alpha", "alpha", {"speakers"}, false},
                         {"com.example.Zoom", "Zoom Meetings", {"headphones"}, true}}));

    // A route stored by anyone reaches the list through the store's routing announcement.
    ASSERT_TRUE(mixer.pipeline()->setOutputDevices({}, mixer.apps().front()));
    // Setting an empty list of devices removes the custom route, so the entry goes away although
    // the row is still there. No deliver() is needed, since the announcement arrives within the
    // call.
    EXPECT_EQ(mixer.customOutputOverrides(), (Overrides{{"com.example.alpha", "alpha", {"speakers"}, false}}));
}

TEST_F(AudioMixerCoordinatorTest, DevicesTheDefaultAndVolumesAreMirroredWithStoredSoftwareVolumesAndDelays) {
    const auto speakers = addOutput("speakers", "Speakers");
    // Without a volume control of its own, this device has to take its volume from the stored
    // software value.
    const auto headphones = audio.addDevice(
        {.uid = "headphones", .name = "Headphones", .volumeControl = platform::VolumeControl::none});
    // Both devices get a stored volume to show which one counts: the headphones use their 0.5,
    // while the speakers' 0.1 gives way to the hardware's 0.75.
    preferences->envelope.deviceSoftwareVolumes = {{"headphones", 0.5}, {"speakers", 0.1}};
    // 12.4 is published as 12. 0.3 rounds to 0, so the headphones get no entry at all.
    preferences->envelope.deviceSyncDelays = {{"speakers", 12.4}, {"headphones", 0.3}};
    audio.setDeviceVolume("speakers", 0, 0.75f);
    auto& mixer = start();

    EXPECT_EQ(mixer.outputDeviceList(), mixer.deviceManager()->visibleDevices());
    EXPECT_EQ(mixer.outputDeviceList().size(), 2u);
    EXPECT_EQ(mixer.defaultOutputDeviceID(), speakers);
    EXPECT_EQ(mixer.systemVolume(), 0.75);
    EXPECT_TRUE(mixer.systemVolumeAvailable());
    EXPECT_EQ(mixer.deviceVolumes(), (std::map<std::uint32_t, double>{{speakers, 0.75}, {headphones, 0.5}}))
        << "a hardware volume wins over a stored software one";
    EXPECT_EQ(mixer.softwareVolumeDeviceIDs(), (std::set<std::uint32_t>{headphones}));
    EXPECT_EQ(mixer.syncDelays(), (std::map<std::uint32_t, double>{{speakers, 12.0}}))
        << "whole milliseconds; a delay rounding to 0 is no delay";

    audio.setDeviceVolume("speakers", 0, 0.5f);
    deliver();
    EXPECT_EQ(mixer.systemVolume(), 0.5);
    EXPECT_EQ(mixer.deviceVolumes().at(speakers), 0.5);

    // A delay not committed yet is what the list shows when it is built again.
    mixer.syncDelayCommitter()->schedule("headphones", 40.0);
    // Adding a device makes the lists be built again while the 40 ms are still waiting with the
    // committer. A rebuild from stored values alone would lose them, as 0.3 is what the store
    // holds.
    const auto display = addOutput("display", "Display");
    deliver();
    EXPECT_EQ(mixer.syncDelays(), (std::map<std::uint32_t, double>{{speakers, 12.0}, {headphones, 40.0}}));
    // Nothing is stored for the new display, so it starts at full volume.
    EXPECT_EQ(mixer.deviceVolumes().at(display), 1.0);
    ASSERT_EQ(mixer.sharedOutputDevices().size(), 1u);
    EXPECT_EQ(mixer.sharedOutputDevices().front().id, speakers) << "the default output";
}

TEST_F(AudioMixerCoordinatorTest, EverySettingsChangeReadsTheDevicesOnceAndForwardsTheConsent) {
    addOutput("speakers", "Speakers");
    addOutput("loopback", "Loopback Audio");
    auto& mixer = start();
    // Lets the consent that creation queued arrive and then drops it, so that only the changes
    // below are recorded.
    loop.runUntilIdle();
    consents.clear();
    EXPECT_EQ(mixer.outputDeviceList().size(), 1u) << "virtual devices hidden";

    audio.clearJournal();
    settings->setShowAdvancedOutputs(true);
    settings->persist(true);
    // Exactly one read: none would leave the list out of date, and two would mean that one change
    // was handled twice.
    EXPECT_EQ(reads(selector::devices), 1u);
    EXPECT_EQ(mixer.outputDeviceList().size(), 2u);

    audio.clearJournal();
    settings->setRemoteLoggingEnabled(true);
    settings->persist(true);
    // The consent has nothing to do with devices, but any persisted change goes through the same
    // handling and reads them once.
    EXPECT_EQ(reads(selector::devices), 1u);
    loop.runUntilIdle();
    // The first change left the consent off and still handed on false; the second handed on true.
    // Unchanged values aren't filtered out.
    EXPECT_EQ(consents, (std::vector<bool>{false, true})) << "each change hands the consent on, in order";
}

TEST_F(AudioMixerCoordinatorTest, ACoordinatorReleasedWhileWorkWaitsLeavesThatWorkWithNothingToDo) {
    addOutput("speakers", "Speakers");
    installDriver();
    addPlayer("Alpha", 1001, "com.example.alpha");
    refuseDefault(selector::defaultOutput);
    start();
    ASSERT_EQ(coordinator->takeoverRetriesRemaining(), 1) << "a retry waits";
    ASSERT_TRUE(coordinator->transientError().has_value()) << "and the message's timeout";
    // These copies keep the parts alive after the coordinator is gone, so that their callbacks can
    // still fire and be seen to do nothing.
    const auto deviceManager = coordinator->deviceManager();
    const auto takeover = coordinator->takeoverController();
    const auto pipeline = coordinator->pipeline();
    const std::weak_ptr<AudioMixerCoordinator> weak = coordinator;
    // The weak pointer can expire only if the world held the last owner, so a callback or timer
    // that owned the coordinator would show up here.
    coordinator.reset();
    EXPECT_TRUE(weak.expired()) << "nothing it installed keeps it alive";

    // With the refusal lifted, a retry that still ran would succeed. The 2 s go past its time at
    // 1.5 s, so a default output still on the speakers proves that nothing tried.
    audio.clearFaults();
    advance(2.0);
    EXPECT_EQ(audio.defaultOutputUID(), "speakers") << "the retry found no coordinator";
    // The parts still call back: into nothing.
    setPlaying("Alpha", false);
    // Devices, driver, settings and routes are each changed in turn, so that the callbacks of the
    // different parts run without a coordinator.
    addOutput("headphones", "Headphones");
    mixerHardware.publishVirtualDevice(false);
    settings->persist(true);
    preferences->routingDidChange();
    advance(5.0);
    EXPECT_FALSE(takeover->driverDevice()) << "the parts went on";
    EXPECT_EQ(pipeline->apps().size(), 1u);

    // The coordinator is no longer there to stop its parts, so the test stops those it kept.
    pipeline->stop();
    takeover->stop();
    deviceManager->stop();
}

}  // namespace
}  // namespace harlune
