/*
 * Drives the real coordinator through its routing interface over a simulated audio system, and
 * checks each outcome from up to three sides: what the model reports, what the stored preferences
 * decode to, and what each device was heard playing. A test sets up devices, players, stored
 * routes and the driver first and then calls start(), because the coordinator begins from that
 * world. Route changes show up at once, while changes that travel through the audio system are
 * checked after deliver(), and timed effects after advance(). Faults are injected just before the
 * call they should hit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devices/OutputDeviceManager.h"
#include "mixer/AudioMixerCoordinator.h"
#include "mixer/DeviceSyncDelayCommitter.h"
#include "mixer/MixerRoutingModel.h"
#include "mixer/SystemTakeoverController.h"
#include "mixer/support/CoordinatorWorld.h"
#include "preferences/MixerPreferencesDecoder.h"
#include "preferences/MixerPreferencesStore.h"

namespace harlune {
namespace {

using platform::AudioFault;
using platform::AudioOperation;
using testsupport::Heard;
namespace selector = platform::selector;
using IDs = std::vector<std::uint32_t>;
using UIDs = std::vector<std::string>;
using Routes = std::map<std::string, UIDs>;

// Used as an input, not as an expected value: NaN compares unequal even to itself, so the cases
// expect an ordinary number or no value for it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The routing model on the real coordinator over the simulated audio system, without the driver:
// the speakers are the default output; headphones and display can be chosen. Rows are found by
// their application's name.
class AudioMixerCoordinatorRoutingTest : public ::testing::Test, public testsupport::CoordinatorWorld {
protected:
    // Runs before start(), so the coordinator finds all three outputs when it begins. Routes use
    // the lower-case uid; calls that take a number get it from id(uid).
    AudioMixerCoordinatorRoutingTest() {
        addOutput("speakers", "Speakers");
        addOutput("headphones", "Headphones");
        addOutput("display", "Display");
    }

    // ADD_FAILURE records the miss but does not end the test, so a wrong name hands the caller a
    // null pointer right after the message.
    std::shared_ptr<AppAudioState> row(const std::string& name) const {
        for (const auto& row : coordinator->apps()) {
            if (row->baseName == name) return row;
        }
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    }

    // A stored state for an application, running or not, with its custom route.
    void storeRoute(const std::string& key, UIDs uids) {
        // Replaces the whole state under the key, not just its route. Both tests that use it call
        // it before start(), so the route is already there when the coordinator begins.
        preferences->envelope.states[key] = PersistedAppState::of(1.0, false, std::move(uids), false);
        preferences->persist();
    }

    // What the user defaults hold, as the next launch would read it.
    MixerPreferencesEnvelope stored() const {
        // Decodes the saved bytes instead of looking at preferences->envelope, so a change that
        // stayed in memory does not count as stored. With nothing saved yet, the result is a
        // default envelope.
        const auto data = preferencesDefaults->data(MixerPreferencesStore::defaultsKey);
        if (!data) return {};
        return MixerPreferencesDecoder::decode(*data).first;
    }

    // at() throws when the key has no state, which fails the test. An empty result therefore means
    // that a state exists and has no custom route.
    UIDs storedRoute(const std::string& key) const { return stored().states.at(key).outputDeviceUIDs; }

    // Keeps the coordinator's order, so comparisons with this list check the order of the
    // overrides as well.
    std::vector<std::string> overrideIDs() const {
        std::vector<std::string> ids;
        for (const auto& entry : coordinator->customOutputOverrides()) ids.push_back(entry.id);
        return ids;
    }

    // Searches all output devices rather than the shared ones, because the tests also look up
    // devices they have just disabled.
    AudioDeviceInfo device(const std::string& uid) const {
        for (const auto& device : coordinator->allOutputDevices()) {
            if (device.uid == uid) return device;
        }
        ADD_FAILURE() << "no device " << uid;
        return {};
    }

    // The next aggregate the audio system is asked for is refused, so the next route change fails.
    void refuseNextSwitch() {
        audio.injectFault(AudioFault{.operation = AudioOperation::createAggregate});
    }
};

// Follows one row on the shared outputs and two with custom routes through a change of the default
// output and through disabling devices.
TEST_F(AudioMixerCoordinatorRoutingTest, ANewDefaultOutputTakesTheSharedRowsAlongAndDisabledDevicesStaySilent) {
    addPlayer("Alpha", 1001, "com.example.alpha");
    addPlayer("Bravo", 1002, "com.example.bravo");
    addPlayer("Charlie", 1003, "com.example.charlie");
    auto& mixer = start();
    MixerRoutingModel& model = mixer;
    // Bravo's custom device is the one that becomes the default below, so a shared and a custom
    // route meet on the same device there.
    model.setOutputs({"headphones"}, row("Bravo"));
    model.setOutputs({"display"}, row("Charlie"));
    ASSERT_EQ(playedOn("speakers"), (Heard{{"Alpha", 1.0}}));
    ASSERT_EQ(playedOn("headphones"), (Heard{{"Bravo", 1.0}}));
    ASSERT_EQ(playedOn("display"), (Heard{{"Charlie", 1.0}}));

    model.selectSystemOutput(id("headphones"));
    deliver();
    EXPECT_EQ(audio.defaultOutputUID(), "headphones");
    EXPECT_EQ(mixer.defaultOutputDeviceID(), id("headphones"));
    // Has to be an ASSERT: front() on an empty list is undefined behaviour.
    ASSERT_EQ(model.sharedOutputDevices().size(), 1u);
    EXPECT_EQ(model.sharedOutputDevices().front().uid, "headphones");
    EXPECT_FALSE(model.isSystemTakeoverActive());
    EXPECT_EQ(playedOn("headphones"), (Heard{{"Alpha", 1.0}, {"Bravo", 1.0}})) << "Alpha follows the default";
    EXPECT_EQ(playedOn("display"), (Heard{{"Charlie", 1.0}})) << "a custom route stays";
    EXPECT_EQ(playedOn("speakers"), Heard{});
    EXPECT_FALSE(mixer.transientError());

    // Disabling the new default leaves the shared rows without a device; a custom route on it falls
    // back to the (empty) shared outputs. Nothing reaches a disabled device.
    model.setOutputEnabled(false, device("headphones"));
    deliver();
    EXPECT_TRUE(model.sharedOutputDevices().empty());
    EXPECT_FALSE(model.isOutputEnabled(device("headphones")));
    EXPECT_EQ(playedOn("headphones"), Heard{});
    EXPECT_EQ(playedOn("speakers"), Heard{});
    EXPECT_EQ(playedOn("display"), (Heard{{"Charlie", 1.0}}));

    // Now both custom devices are disabled. Once the speakers are the default, Alpha arrives as a
    // shared row, and Bravo and Charlie arrive through the fallback.
    model.setOutputEnabled(false, device("display"));
    model.selectSystemOutput(id("speakers"));
    deliver();
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Alpha", 1.0}, {"Bravo", 1.0}, {"Charlie", 1.0}}))
        << "every route on a disabled device plays to the shared outputs";
    EXPECT_EQ(playedOn("headphones"), Heard{});
    EXPECT_EQ(playedOn("display"), Heard{});
    EXPECT_EQ(row("Charlie")->preferredOutputDeviceUIDs(), UIDs{"display"}) << "the choice itself is kept";
}

// Three different reasons for failing have to give the same message and leave the speakers as the
// default.
TEST_F(AudioMixerCoordinatorRoutingTest, TheSystemOutputCannotBeTheDeviceItAlreadyIsNorNoDevice) {
    auto& mixer = start();
    // With refused set, the audio system itself turns the change down. The other two cases fail
    // with no fault injected.
    struct Case {
        const char* title;
        std::uint32_t device;
        bool refused;
    };
    const std::vector<Case> cases{
        {"no device", 0, false},
        {"the default already", id("speakers"), false},
        {"the audio system refuses", id("display"), true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.title);
        if (testCase.refused) refuseDefault(selector::defaultOutput, 1);
        mixer.selectSystemOutput(testCase.device);
        deliver();
        EXPECT_EQ(mixer.transientError(), "Couldn't change the system output.");
        EXPECT_EQ(audio.defaultOutputUID(), "speakers");
        // The message expires after 4 s. Waiting for that here also means that the next case has
        // to raise its own message and cannot pass on a leftover one.
        advance(4.0);
        EXPECT_FALSE(mixer.transientError());
    }
}

TEST_F(AudioMixerCoordinatorRoutingTest, WhileTakenOverTheSystemOutputIsTheMasterOutputsWhichNeverBecomeEmpty) {
    // Comes before start(), so the takeover is already active when the first assertion looks.
    installDriver();
    addPlayer("Alpha", 1001, "com.example.alpha");
    auto& mixer = start();
    MixerRoutingModel& model = mixer;
    ASSERT_TRUE(model.isSystemTakeoverActive());
    ASSERT_EQ(mixer.masterOutputDeviceIDs(), (IDs{id("speakers")}));

    // Reads the model afresh on each call and keeps its order, so one lambda serves every step.
    const auto sharedUIDs = [&] {
        UIDs uids;
        for (const auto& device : model.sharedOutputDevices()) uids.push_back(device.uid);
        return uids;
    };
    // The steps build on each other: each starts from the masters the one before left behind, so
    // their order matters. The list goes from speakers to speakers and display, then to display,
    // then to headphones.
    struct Step {
        const char* title;
        std::function<void()> action;
        UIDs masters;
    };
    const std::vector<Step> steps{
        {"the only master output stays", [&] { model.toggleMasterOutput(id("speakers")); }, {"speakers"}},
        {"another one is added", [&] { model.toggleMasterOutput(id("display")); }, {"speakers", "display"}},
        {"one of two is removed", [&] { model.toggleMasterOutput(id("speakers")); }, {"display"}},
        {"choosing the system output makes it the only one", [&] { model.selectSystemOutput(id("headphones")); },
         {"headphones"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.title);
        step.action();
        deliver();
        IDs masters;
        for (const auto& uid : step.masters) masters.push_back(id(uid));
        EXPECT_EQ(mixer.masterOutputDeviceIDs(), masters);
        EXPECT_EQ(sharedUIDs(), step.masters);
        // Checks the devices that are not masters too, so a removed master must have fallen silent
        // and not merely left the list.
        for (const char* uid : {"speakers", "headphones", "display"}) {
            // std::count compares std::string elements with the C string by content, not by
            // pointer.
            const bool master = std::count(step.masters.begin(), step.masters.end(), uid) > 0;
            EXPECT_EQ(playedOn(uid), master ? (Heard{{"Alpha", 1.0}}) : Heard{}) << uid;
        }
    }
    // During a takeover, selectSystemOutput changed the master outputs and left the audio system's
    // default on the virtual device.
    EXPECT_EQ(audio.defaultOutputUID(), virtualUID) << "the system output stays taken over";
    EXPECT_FALSE(mixer.transientError());

    // Changes the default directly in the audio system, past the mixer. The coordinator learns of
    // it through deliver() and ends the takeover.
    audio.setDefaultOutput("display");
    deliver();
    EXPECT_FALSE(model.isSystemTakeoverActive()) << "the user left the virtual device";
}

TEST_F(AudioMixerCoordinatorRoutingTest, ASoftwareVolumeScalesWhatADeviceGetsFromEveryApplicationAHardwareOneGoesToIt) {
    // Puts a device without a volume control under the same uid, which makes the mixer scale the
    // samples itself. It is added straight to the audio system, so its capture is started by hand.
    audio.removeDevice("headphones");
    audio.addDevice({.uid = "headphones", .name = "Headphones", .volumeControl = platform::VolumeControl::none});
    audio.startCapture("headphones");
    addPlayer("Alpha", 1001, "com.example.alpha");
    addPlayer("Bravo", 1002, "com.example.bravo");
    auto& mixer = start();
    MixerRoutingModel& model = mixer;
    // Alpha plays to both devices, so its level on the speakers shows whether the headphones'
    // volume leaks into another device.
    model.setOutputs({"speakers", "headphones"}, row("Alpha"));
    model.setOutputs({"headphones"}, row("Bravo"));
    // Read after the replacement above, so that it is the number of the new headphones.
    const auto headphones = id("headphones");
    const auto speakers = id("speakers");
    ASSERT_EQ(mixer.softwareVolumeDeviceIDs(), std::set<std::uint32_t>{headphones});

    // Requests are limited to 0 to 1 and then squared for the sound: 0.5 is stored as 0.5 and
    // heard at 0.5 * 0.5 = 0.25, and 2.0 becomes 1.0. NaN and -1.0 both become 0.0, where nothing
    // is heard at all.
    struct Case {
        double requested;
        double volume;  // stored and shown
        Heard heard;    // on the headphones: the square of the volume, for every application
    };
    const std::vector<Case> cases{
        {0.5, 0.5, {{"Alpha", 0.25}, {"Bravo", 0.25}}},
        {2.0, 1.0, {{"Alpha", 1.0}, {"Bravo", 1.0}}},
        {notANumber, 0.0, {}},
        {-1.0, 0.0, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.requested);
        model.setDeviceVolume(headphones, testCase.requested);
        EXPECT_EQ(model.deviceVolumes().at(headphones), testCase.volume);
        EXPECT_EQ(stored().deviceSoftwareVolumes.at("headphones"), testCase.volume);
        EXPECT_EQ(playedOn("headphones"), testCase.heard);
        EXPECT_EQ(playedOn("speakers"), (Heard{{"Alpha", 1.0}}));
    }
    // The last case left the headphones at 0.0; the checks below need them audible at 0.25.
    model.setDeviceVolume(headphones, 0.5);

    // The speakers have their own volume: the device applies it, the mixer stores nothing.
    model.setDeviceVolume(speakers, 0.5);
    deliver();
    // Exact comparison works although the device holds a float and the model a double, because
    // 0.25, 0.5 and 0.75 are exact in both.
    EXPECT_EQ(audio.deviceVolume("speakers", 0), 0.5f);
    EXPECT_EQ(model.deviceVolumes(),
              (std::map<std::uint32_t, double>{{speakers, 0.5}, {headphones, 0.5}, {id("display"), 1.0}}));
    EXPECT_EQ(mixer.softwareVolumeDeviceIDs(), std::set<std::uint32_t>{headphones}) << "never a hardware one";
    EXPECT_FALSE(stored().deviceSoftwareVolumes.contains("speakers"));
    EXPECT_EQ(mixer.systemVolume(), 0.5) << "the default output's";
    // The same setting of 0.5 is heard at 0.5 here and at 0.25 on the headphones: the squaring
    // belongs to the software volume, not to the simulated device's own control.
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Alpha", 0.5}}));
    EXPECT_EQ(playedOn("headphones"), (Heard{{"Alpha", 0.25}, {"Bravo", 0.25}}));
    EXPECT_FALSE(mixer.transientError());

    // The master slider without a takeover sets the default output's volume, silently.
    mixer.setSystemVolume(0.75);
    deliver();
    EXPECT_EQ(audio.deviceVolume("speakers", 0), 0.75f);
    EXPECT_EQ(mixer.systemVolume(), 0.75);
    // The fault must outlast one write, since both calls below have to fail. The master slider
    // fails without a message, while the device's own volume reports the failure.
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty, .selector = selector::volume, .count = {}});
    mixer.setSystemVolume(0.25);
    EXPECT_FALSE(mixer.transientError());
    model.setDeviceVolume(speakers, 0.25);
    EXPECT_EQ(mixer.transientError(), "Volume control unavailable.");
    deliver();
    EXPECT_EQ(audio.deviceVolume("speakers", 0), 0.75f);
    // After the failed write the model shows the 0.75 the device still has, not the 0.25 that was
    // asked for.
    EXPECT_EQ(model.deviceVolumes().at(speakers), 0.75);
}

// Covers a reset that partly fails, its undo, a complete reset, and the actions that make the
// mixer forget the undo.
TEST_F(AudioMixerCoordinatorRoutingTest, ResettingEveryRouteKeepsWhatWorkedForTheUndoAndTheUndoRestoresIt) {
    addPlayer("Alpha", 1001, "com.example.alpha");
    addPlayer("Bravo", 1002, "com.example.bravo");
    addPlayer("Delta", 1004, "com.example.delta");
    storeRoute("com.example.charlie", {"display"});  // Charlie is not running
    auto& mixer = start();
    MixerRoutingModel& model = mixer;
    model.setOutputs({"headphones"}, row("Alpha"));
    model.setOutputs({"display"}, row("Bravo"));
    ASSERT_EQ(overrideIDs(), (UIDs{"com.example.alpha", "com.example.bravo", "com.example.charlie"}));

    // A reset with no route at all would have changed nothing; here the first switch is refused.
    ASSERT_EQ(mixer.apps().front()->baseName, "Alpha") << "the rows switch in this order";
    refuseNextSwitch();
    model.resetAllToSharedOutputs();
    // Holds just the routes that were really reset. Alpha is missing because its switch was
    // refused, Delta because it had no custom route.
    EXPECT_EQ(mixer.outputRoutingUndo(), (Routes{{"com.example.bravo", {"display"}}, {"com.example.charlie", {"display"}}}));
    EXPECT_TRUE(model.canUndoOutputRouting());
    EXPECT_EQ(model.routingActionMessage(), "Some outputs could not be changed.");
    // Two separate messages: this one runs out after 4 s, while the routing action message stays
    // until a later action clears it.
    EXPECT_EQ(mixer.transientError(), "Some app outputs could not be changed.");
    EXPECT_EQ(row("Alpha")->preferredOutputDeviceUIDs(), UIDs{"headphones"}) << "the refused one plays on";
    EXPECT_TRUE(row("Bravo")->preferredOutputDeviceUIDs().empty());
    // The refused row keeps its stored route too, so the preferences agree with what is still
    // playing.
    EXPECT_EQ(storedRoute("com.example.alpha"), UIDs{"headphones"});
    EXPECT_TRUE(storedRoute("com.example.bravo").empty());
    EXPECT_TRUE(storedRoute("com.example.charlie").empty());
    EXPECT_EQ(overrideIDs(), UIDs{"com.example.alpha"});
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Bravo", 1.0}, {"Delta", 1.0}}));
    EXPECT_EQ(playedOn("headphones"), (Heard{{"Alpha", 1.0}}));
    EXPECT_EQ(playedOn("display"), Heard{});
    advance(3.9);
    EXPECT_TRUE(mixer.transientError());
    advance(0.1);
    EXPECT_FALSE(mixer.transientError()) << "shown for 4 s";
    EXPECT_EQ(model.routingActionMessage(), "Some outputs could not be changed.") << "the result stays";

    // Puts back Bravo and Charlie and is then used up. Alpha never left the headphones, so all
    // three overrides are there again.
    model.undoOutputRouting();
    EXPECT_FALSE(model.canUndoOutputRouting());
    EXPECT_FALSE(model.routingActionMessage());
    EXPECT_TRUE(mixer.outputRoutingUndo().empty());
    EXPECT_FALSE(mixer.transientError());
    EXPECT_EQ(row("Bravo")->preferredOutputDeviceUIDs(), UIDs{"display"});
    EXPECT_EQ(storedRoute("com.example.bravo"), UIDs{"display"});
    EXPECT_EQ(storedRoute("com.example.charlie"), UIDs{"display"}) << "not running: in the stored document only";
    EXPECT_EQ(overrideIDs(), (UIDs{"com.example.alpha", "com.example.bravo", "com.example.charlie"}));
    EXPECT_EQ(playedOn("display"), (Heard{{"Bravo", 1.0}}));
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Delta", 1.0}}));

    // Without failures, every route is reset; a second reset finds none and leaves everything as
    // it is; any route change of one application forgets the undo.
    model.resetAllToSharedOutputs();
    EXPECT_EQ(model.routingActionMessage(), "All apps use shared outputs.");
    EXPECT_FALSE(mixer.transientError());
    // This time Alpha's switch succeeds as well, so the undo holds Alpha, Bravo and Charlie.
    EXPECT_EQ(mixer.outputRoutingUndo().size(), 3u);
    EXPECT_TRUE(overrideIDs().empty());
    model.resetAllToSharedOutputs();
    EXPECT_EQ(model.routingActionMessage(), "All apps use shared outputs.");
    EXPECT_TRUE(model.canUndoOutputRouting());
    // Had the second reset recorded its own empty result, the three routes of the first would be
    // lost.
    EXPECT_EQ(mixer.outputRoutingUndo().size(), 3u);
    refuseNextSwitch();
    model.setOutputs({"display"}, row("Delta"));
    EXPECT_EQ(mixer.transientError(), "Couldn't change outputs for Delta.");
    EXPECT_TRUE(row("Delta")->preferredOutputDeviceUIDs().empty());
    EXPECT_FALSE(model.canUndoOutputRouting()) << "also when the change failed";
    EXPECT_FALSE(model.routingActionMessage());
    EXPECT_TRUE(mixer.outputRoutingUndo().empty());

    // An undo with nothing to undo changes nothing; the mixer's reset forgets the undo too.
    model.undoOutputRouting();
    EXPECT_TRUE(overrideIDs().empty());
    // Gives the reset one route to remove, because a reset that finds none creates no undo for
    // resetAll() to forget.
    model.setOutputs({"display"}, row("Delta"));
    model.resetAllToSharedOutputs();
    ASSERT_TRUE(model.canUndoOutputRouting());
    mixer.resetAll();
    deliver();
    EXPECT_FALSE(model.canUndoOutputRouting());
    EXPECT_FALSE(model.routingActionMessage());
}

TEST_F(AudioMixerCoordinatorRoutingTest, OneApplicationGoesBackToTheSharedOutputsAlsoWhenItIsNotRunning) {
    addPlayer("Alpha", 1001, "com.example.alpha");
    storeRoute("com.example.charlie", {"display"});  // Charlie is not running
    auto& mixer = start();
    MixerRoutingModel& model = mixer;
    model.setOutputs({"headphones"}, row("Alpha"));

    // Takes the application's key instead of a row, so it also works for Charlie, who has no row
    // while not running.
    model.useSharedOutputs("com.example.charlie");
    EXPECT_TRUE(storedRoute("com.example.charlie").empty()) << "stored only";
    EXPECT_EQ(storedRoute("com.example.alpha"), UIDs{"headphones"});
    EXPECT_EQ(overrideIDs(), UIDs{"com.example.alpha"});
    model.useSharedOutputs("com.example.alpha");
    EXPECT_TRUE(row("Alpha")->preferredOutputDeviceUIDs().empty());
    EXPECT_TRUE(storedRoute("com.example.alpha").empty());
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Alpha", 1.0}}));
    EXPECT_TRUE(overrideIDs().empty());
    EXPECT_FALSE(mixer.transientError());

    // It forgets the undo of a reset first, even when it has nothing to change.
    model.setOutputs({"headphones"}, row("Alpha"));
    model.resetAllToSharedOutputs();
    ASSERT_TRUE(model.canUndoOutputRouting());
    // Alpha is already back on the shared outputs after the reset, so dropping the undo is the one
    // effect left to see.
    model.useSharedOutputs("com.example.alpha");
    EXPECT_FALSE(model.canUndoOutputRouting());
    EXPECT_FALSE(model.routingActionMessage());
    EXPECT_TRUE(mixer.outputRoutingUndo().empty());
}

TEST_F(AudioMixerCoordinatorRoutingTest, TogglingAnOutputNeverEmptiesARouteAndCustomisingStartsFromTheSharedOutputs) {
    addPlayer("Alpha", 1001, "com.example.alpha");
    auto& mixer = start();
    MixerRoutingModel& model = mixer;
    // The same row object is kept for the whole test, and the checks below see each route change
    // through it.
    const auto alpha = row("Alpha");

    // A uid with and without ":output" counts as the same device. Toggling "headphones:output" on
    // {"headphones"} therefore hits the only entry, which stays, and toggling "display:output" on
    // {"headphones", "display"} removes "display". A new device is appended in the form given.
    // From an empty route, toggling gives just that device, without the shared speakers.
    struct Case {
        UIDs route;
        std::string toggled;
        UIDs expected;
    };
    const std::vector<Case> cases{
        {{}, "display", {"display"}},
        {{"headphones"}, "headphones", {"headphones"}},
        {{"headphones"}, "headphones:output", {"headphones"}},
        {{"headphones", "display"}, "display:output", {"headphones"}},
        {{"headphones"}, "display:output", {"headphones", "display:output"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.route) + " toggling " + testCase.toggled);
        // Sets the starting route afresh, so the cases do not depend on each other.
        model.setOutputs(testCase.route, alpha);
        model.toggleOutput(testCase.toggled, alpha);
        EXPECT_EQ(alpha->preferredOutputDeviceUIDs(), testCase.expected);
        EXPECT_EQ(storedRoute("com.example.alpha"), testCase.expected);
    }
    // The last case left {"headphones", "display:output"}, so both forms of a uid must reach their
    // device.
    EXPECT_EQ(playedOn("headphones"), (Heard{{"Alpha", 1.0}}));
    EXPECT_EQ(playedOn("display"), (Heard{{"Alpha", 1.0}}));

    // Customising copies the shared outputs, and leaves a custom route alone.
    model.customiseOutputs(alpha);
    EXPECT_EQ(alpha->preferredOutputDeviceUIDs(), (UIDs{"headphones", "display:output"}));
    // An empty route means the shared outputs, which here are the speakers alone; customising then
    // writes them down as a route.
    model.setOutputs({}, alpha);
    model.customiseOutputs(alpha);
    EXPECT_EQ(alpha->preferredOutputDeviceUIDs(), UIDs{"speakers"});
    // With no shared output, every enabled device in the list's (name) order.
    model.setOutputs({}, alpha);
    model.setOutputEnabled(false, device("speakers"));
    deliver();
    ASSERT_TRUE(model.sharedOutputDevices().empty());
    model.customiseOutputs(alpha);
    // Display comes before Headphones by name, although the fixture added them the other way
    // round.
    EXPECT_EQ(alpha->preferredOutputDeviceUIDs(), (UIDs{"display", "headphones"}));
    EXPECT_FALSE(mixer.transientError());
    // With every device disabled there is nothing to start from.
    model.setOutputs({}, alpha);
    model.setOutputEnabled(false, device("display"));
    model.setOutputEnabled(false, device("headphones"));
    deliver();
    model.customiseOutputs(alpha);
    // The route stays empty, so the row is still on the shared outputs, and the user gets a
    // message instead.
    EXPECT_TRUE(alpha->preferredOutputDeviceUIDs().empty());
    EXPECT_EQ(mixer.transientError(), "Enable an output first.");
}

TEST_F(AudioMixerCoordinatorRoutingTest, EnablingAndDisablingKeepsOneFormPerDeviceInTheStoredList) {
    auto& mixer = start();
    MixerRoutingModel& model = mixer;
    // The steps are cumulative. Disabling another form of a listed device replaces the old entry
    // and moves to the end: "headphones:output" after {"headphones", "display:output"} gives
    // {"display:output", "headphones:output"}. Enabling either form removes the entry, as
    // "display" does for "display:output".
    struct Step {
        bool enabled;
        std::string uid;
        UIDs published;
        UIDs stored;
    };
    const std::vector<Step> steps{
        {false, "headphones", {"headphones"}, {"headphones"}},
        {false, "display:output", {"headphones", "display:output"}, {"headphones", "display:output"}},
        {false, "headphones:output", {"display:output", "headphones:output"}, {"display:output", "headphones:output"}},
        {false, "", {"display:output", "headphones:output", ""}, {"display:output", "headphones:output"}},
        {true, "display", {"headphones:output", ""}, {"headphones:output"}},
        {true, "headphones", {""}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE((step.enabled ? "enabling " : "disabling ") + step.uid);
        mixer.setOutputEnabled(step.enabled, step.uid);
        deliver();
        EXPECT_EQ(model.disabledOutputDeviceUIDs(), step.published);
        // The model and the device manager must publish the same list, while the stored list has
        // its own expectation.
        EXPECT_EQ(mixer.deviceManager()->disabledOutputUIDs(), step.published);
        EXPECT_EQ(stored().disabledOutputDeviceUIDs, step.stored);
    }
    EXPECT_TRUE(model.isOutputEnabled(device("display")));
    EXPECT_TRUE(model.isOutputEnabled(device("headphones")));
}

TEST_F(AudioMixerCoordinatorRoutingTest, ASyncDelayIsShownAtOnceInWholeMillisecondsAndStoredOnceTheEditingPauses) {
    addOutput("loopback", "Loopback Audio");  // a virtual device the list hides
    auto& mixer = start();
    MixerRoutingModel& model = mixer;
    const auto display = id("display");
    // Four outputs exist, but the hidden loopback device is not among the three listed.
    ASSERT_EQ(model.outputDeviceList().size(), 3u);

    // Rounds to whole milliseconds and limits to 500: 12.5 becomes 13, 499.5 becomes 500 and 800
    // becomes 500. 0.4 rounds to 0, which counts as no delay, as do negative numbers and NaN.
    struct Case {
        double requested;
        std::optional<double> delay;  // none: no delay
    };
    const std::vector<Case> cases{
        {12.5, 13.0}, {-3.0, std::nullopt}, {800.0, 500.0}, {499.5, 500.0}, {notANumber, std::nullopt}, {0.4, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.requested);
        // Plants a stored value that no case produces. Finding 7.0 right after the change proves
        // that nothing was written yet, and its disappearance proves the later write.
        preferences->envelope.deviceSyncDelays["display"] = 7.0;
        preferences->persist();
        model.setSyncDelay(display, testCase.requested);
        const auto shown = model.syncDelays().find(display);
        EXPECT_EQ(shown == model.syncDelays().end() ? std::nullopt : std::optional(shown->second), testCase.delay);
        EXPECT_EQ(stored().deviceSyncDelays.at("display"), 7.0) << "not yet";
        // The commit delay counts in nanoseconds and advance() takes seconds, hence the division
        // by 1e9.
        advance(DeviceSyncDelayCommitter::commitDelay.count() / 1e9);
        // No delay has to remove the stored entry, not leave a 0 behind.
        const auto saved = stored().deviceSyncDelays;
        EXPECT_EQ(saved.contains("display") ? std::optional(saved.at("display")) : std::nullopt, testCase.delay);
    }

    // The last case ended with no delay, so the shown map is empty before the two rejected calls.
    const auto before = stored();
    model.setSyncDelay(id("loopback"), 40.0);
    model.setSyncDelay(12345, 40.0);
    EXPECT_TRUE(mixer.syncDelayCommitter()->pending().empty()) << "only a listed device has a delay";
    EXPECT_TRUE(model.syncDelays().empty());
    // Much longer than the commit delay, so a write that was wrongly scheduled would have happened
    // by now.
    advance(1.0);
    EXPECT_EQ(stored(), before);
}

TEST_F(AudioMixerCoordinatorRoutingTest, A20MillisecondSyncDelayReachesTheDevice960FramesLaterThroughACleanCrossfade) {
    // A changing tone is needed: a constant signal would look the same at any delay.
    audio.addProcess({.pid = 2001,
                      .bundleID = "com.example.tone",
                      .playing = true,
                      .signal = platform::ProcessSignal::sine(441.0, 331.0, 0.5f)});
    workspace.addRunningApplication({.pid = 2001, .bundleID = "com.example.tone", .name = "Tone"});
    auto& mixer = start();
    MixerRoutingModel& model = mixer;
    // Both devices get the same application, so the speakers serve as the undelayed reference for
    // the headphones.
    model.setOutputs({"speakers", "headphones"}, row("Tone"));
    for (const char* uid : {"speakers", "headphones"}) {
        // Restarts both captures with no playing in between, so the same frame number means the
        // same moment on both devices.
        audio.stopCapture(uid);
        audio.startCapture(uid);
    }
    play(4);

    model.setSyncDelay(id("headphones"), 20.0);
    play(2);  // still waiting for the commit
    // 0.149 s is just short of the commit and the 0.001 s below completes 0.150 s, so the stored
    // value must appear exactly between these two checks.
    advance(0.149);
    EXPECT_FALSE(stored().deviceSyncDelays.contains("headphones"));
    play(1);
    advance(0.001);
    EXPECT_EQ(stored().deviceSyncDelays.at("headphones"), 20.0);
    // The periods played before the commit: 4 + 2 + 1 = 7. Five more follow, which gives the 12
    // periods compared below; advance() adds no frames to the capture.
    const int change = 7 * int(period);
    play(5);

    // The speakers play the tone as it comes; the headphones the same samples, then 960 frames
    // (20 ms at 48 kHz) later, fading from the one to the other over 480 frames (10 ms).
    const auto speakers = audio.capturedOutput("speakers");
    const auto headphones = audio.capturedOutput("headphones");
    const int frames = 12 * int(period);
    // Samples are interleaved in pairs, two per frame. The size must be right before at() indexes
    // without a bounds check.
    ASSERT_EQ(speakers.size(), std::size_t(2 * frames));
    ASSERT_EQ(headphones.size(), std::size_t(2 * frames));
    const auto at = [](const std::vector<float>& samples, int frame, int channel) {
        return samples[2 * std::size_t(frame) + std::size_t(channel)];
    };
    for (int frame = 0; frame < frames; ++frame) {
        for (int channel : {0, 1}) {
            const float now = at(speakers, frame, channel);
            const int sinceChange = frame - change;
            // Until the commit both devices must match sample for sample, even though the model
            // already shows the new delay.
            if (sinceChange < 0) {
                ASSERT_EQ(at(headphones, frame, channel), now) << "frame " << frame;
            } else if (sinceChange < 480) {
                // Runs from 0/479 = 0 to 479/479 = 1, so the first frame is still all undelayed
                // and the last one all delayed, with no jump at either end.
                const float x = float(sinceChange) / 479.0f;
                const float expected = at(speakers, frame - 960, channel) * x + now * (1.0f - x);
                // The blend is rounded in float, so it gets a small tolerance. Before and after
                // the fade the samples are plain copies and must be equal.
                ASSERT_NEAR(at(headphones, frame, channel), expected, 1e-6f) << "frame " << frame;
            } else {
                ASSERT_EQ(at(headphones, frame, channel), at(speakers, frame - 960, channel)) << "frame " << frame;
            }
        }
    }
    EXPECT_EQ(model.syncDelays(), (std::map<std::uint32_t, double>{{id("headphones"), 20.0}}));
}

}  // namespace
}  // namespace harlune
