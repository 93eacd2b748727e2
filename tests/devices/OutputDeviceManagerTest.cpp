/*
 * Tests OutputDeviceManager against a fake mixer whose public fields stand for the machine's audio
 * state. Tests edit those fields, make the manager look again through start(), refreshDevices() or
 * a fired listener, and compare what it publishes with what the fake holds. Editing the fake tells
 * the manager nothing by itself, so a test can tell a stored value from a fresh read. The fixture
 * counts topology callbacks, while the fake records reads, writes and listeners, so work that must
 * not happen is checked too.
 */
#include <gtest/gtest.h>

#include <limits>

#include "devices/FakeMixerHardware.h"
#include "devices/OutputDeviceManager.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "platform/coreaudio/AudioTypes.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "services/AppSettingsStore.h"

namespace harlune {
namespace {

using IDs = std::vector<std::uint32_t>;
using Volumes = std::map<std::uint32_t, double>;
namespace selector = platform::selector;
using platform::systemObject;

// The UIDs matter as much as the IDs: "hp:output" can be found from "hp" or "hp:input" only
// through normalisation. The driver's device and the microphone are there to be filtered out,
// which leaves three usable outputs.
const AudioDeviceInfo speakers{10, "Speakers", "spk", platform::transport::builtIn};
const AudioDeviceInfo headphones{11, "Headphones", "hp:output", platform::transport::usb};
const AudioDeviceInfo blackHole{12, "BlackHole 2ch", "bh", platform::transport::virtualDevice};
const AudioDeviceInfo driverDevice{13, "Harlune", "org.fenwold.harlune.device", platform::transport::virtualDevice};
const AudioDeviceInfo microphone{14, "Desk Microphone", "mic", platform::transport::usb};

class OutputDeviceManagerTest : public ::testing::Test {
protected:
    // The members below are already built when this body runs, so the fake can be filled after the
    // manager was created from it. Nothing is read until a test starts or refreshes the manager.
    OutputDeviceManagerTest() {
        hardware.devices = {speakers, headphones, blackHole, driverDevice, microphone};
        hardware.defaultOutput = speakers.id;
        // BlackHole gets no entry on purpose: it is a usable output whose volume cannot be read.
        hardware.volumes = {{speakers.id, 0.5f}, {headphones.id, 0.25f}};
        manager->onDeviceTopologyChanged = [this] { ++topologyChanges; };
    }

    // start() itself raises the topology callback and reads volumes. Both counters are zeroed
    // afterwards so that a test counts only what its own steps cause.
    void startFresh() {
        manager->start();
        topologyChanges = 0;
        hardware.volumeReads = 0;
    }

    // Declaration order matters: the manager's initialiser uses both hardware and settings, so
    // these must come first. Destruction runs backwards, so the fixture lets go of the manager
    // before the fake.
    testsupport::FakeMixerHardware hardware;
    std::shared_ptr<AppSettingsStore> settings =
        std::make_shared<AppSettingsStore>(std::make_shared<platform::InMemoryUserDefaults>());
    std::shared_ptr<OutputDeviceManager> manager = OutputDeviceManager::create(settings, hardware.record());
    int topologyChanges = 0;
    // Not handed to the manager, yet SettingTheDefaultOutput reads the manager's entries from it;
    // having it alive during the test is enough.
    CapturingDiagnosticsSink diagnostics;
};

TEST_F(OutputDeviceManagerTest, StartPublishesThePictureAndListens) {
    std::vector<std::vector<AudioDeviceInfo>> published;
    auto subscription = manager->visibleDevices.subscribe([&](const auto& devices) { published.push_back(devices); });
    manager->start();

    // Three lists, each narrower: the raw one keeps the hardware's order and content, the next
    // drops the driver's device and the microphone and sorts by name, and the visible one also
    // leaves out BlackHole.
    EXPECT_EQ(manager->rawOutputDevices(), hardware.devices);
    EXPECT_EQ(manager->allOutputDevices(), (std::vector{blackHole, headphones, speakers}));
    EXPECT_EQ(manager->visibleDevices(), (std::vector{headphones, speakers}));
    EXPECT_EQ(published.size(), 2u) << "the initial value and the refresh";
    EXPECT_EQ(manager->defaultDeviceID(), speakers.id);
    // A device without a readable volume is absent from the table, not stored as 0. The values 0.5
    // and 0.25 are exact in both float and double, so plain equality works.
    EXPECT_EQ(manager->deviceVolumes(), (Volumes{{speakers.id, 0.5}, {headphones.id, 0.25}}));
    EXPECT_TRUE(manager->systemVolumeAvailable());
    EXPECT_EQ(manager->systemVolume(), 0.5);
    EXPECT_EQ(topologyChanges, 1);
    // The device list, the default output and one volume element of each usable device.
    EXPECT_EQ(hardware.liveListeners(), 2u + 3u);

    // Listeners re-run the refresh; a volume listener re-reads its device.
    hardware.devices.push_back({15, "Monitor", "mon", 0});
    // fire() returns how many listeners it reached, so 1 also proves that there was no double
    // registration.
    EXPECT_EQ(hardware.fire(systemObject, selector::devices), 1);
    EXPECT_EQ(manager->rawOutputDevices().size(), 6u);
    EXPECT_EQ(topologyChanges, 2);
    hardware.volumes[speakers.id] = 0.75f;
    EXPECT_EQ(hardware.fire(speakers.id, selector::volume), 1);
    EXPECT_EQ(manager->systemVolume(), 0.75);
    EXPECT_EQ(topologyChanges, 2) << "a volume is no topology change";
}

TEST_F(OutputDeviceManagerTest, RefreshCallsBackOnlyWhenThePictureChanged) {
    startFresh();
    const auto outputCalls = hardware.outputCalls;
    // Changed without firing the volume listener, so the manager still holds 0.5. If the refresh
    // below read volumes again, 0.9 would show up.
    hardware.volumes[speakers.id] = 0.9f;

    manager->refreshDevices();
    EXPECT_EQ(topologyChanges, 0);
    EXPECT_EQ(hardware.volumeReads, 0) << "nothing changed: only the system volume from the stored table";
    EXPECT_EQ(manager->systemVolume(), 0.5);
    // The device list has to be fetched once even when nothing changed, since it is what the
    // comparison needs.
    EXPECT_EQ(hardware.outputCalls, outputCalls + 1);

    // A transport type alone changes the picture.
    hardware.devices[0].transportType = platform::transport::hdmi;
    manager->refreshDevices();
    EXPECT_EQ(topologyChanges, 1);
    EXPECT_EQ(manager->rawOutputDevices()[0].transportType, platform::transport::hdmi);
    EXPECT_GT(hardware.volumeReads, 0);
    // Compared with 0.9f, not 0.9: the stored double is the widened float read from the hardware,
    // and the two literals differ as doubles.
    EXPECT_EQ(manager->systemVolume(), 0.9f);

    // So does a new default alone, and turning on the advanced outputs (the visible list alone).
    hardware.defaultOutput = headphones.id;
    manager->refreshDevices();
    EXPECT_EQ(topologyChanges, 2);
    EXPECT_EQ(manager->systemVolume(), 0.25);
    settings->setShowAdvancedOutputs(true);
    manager->refreshDevices();
    EXPECT_EQ(topologyChanges, 3);
    // BlackHole joins the headphones and speakers. The raw list and the default stay the same
    // here, so the visible list must be part of the comparison.
    EXPECT_EQ(manager->visibleDevices().size(), 3u);
    manager->refreshDevices();
    EXPECT_EQ(topologyChanges, 3);
}

// The manager is never started here: refreshDevices() alone resolves the default, without
// listeners.
TEST_F(OutputDeviceManagerTest, DefaultDeviceResolution) {
    struct Case {
        std::optional<std::uint32_t> reported;
        // UIDs the fake reports for IDs that are not in its device list, as with a default that
        // names the other half of a device.
        std::map<std::uint32_t, std::string> otherUIDs;
        std::uint32_t expected;
    };
    // For 40 the UID "hp:input" becomes "hp", which equals the normalised "hp:output", so the
    // result is 11. For 41 the UID matches no device and the reported ID stays. The first usable
    // device is BlackHole because that list is sorted by name, not in hardware order.
    const Case cases[] = {
        {std::nullopt, {}, blackHole.id},  // unreadable: the first usable device
        {headphones.id, {}, headphones.id},
        {driverDevice.id, {}, driverDevice.id},  // filtered out, kept as reported
        {40, {{40, "hp:input"}}, headphones.id},  // its twin, found by the normalised UID
        {41, {{41, "gone"}}, 41},
        {42, {}, 42},  // no UID at all
    };
    for (const auto& c : cases) {
        hardware.defaultOutput = c.reported;
        hardware.uids = c.otherUIDs;
        manager->refreshDevices();
        EXPECT_EQ(manager->defaultDeviceID(), c.expected) << (c.reported ? *c.reported : 0);
    }
    hardware.devices.clear();
    hardware.defaultOutput.reset();
    manager->refreshDevices();
    // With no reported default and no usable device to fall back on, the ID is 0.
    EXPECT_EQ(manager->defaultDeviceID(), 0u);
}

TEST_F(OutputDeviceManagerTest, VisibleListKeepsTheDefaultAndTheMasterOutputs) {
    hardware.defaultOutput = blackHole.id;
    startFresh();
    // Advanced outputs are off, but BlackHole stays visible while it is the default, so the
    // current output does not vanish from the list.
    EXPECT_EQ(manager->visibleDevices(), (std::vector{blackHole, headphones, speakers}));

    // Being the default does not bring back the driver's device: it is filtered out whatever the
    // list is asked to keep.
    hardware.defaultOutput = driverDevice.id;
    manager->refreshDevices();
    EXPECT_EQ(manager->visibleDevices(), (std::vector{headphones, speakers}));
    const auto changes = topologyChanges;
    manager->masterOutputDeviceIDs = IDs{blackHole.id};
    manager->recomputeVisibleDevices();
    EXPECT_EQ(manager->visibleDevices(), (std::vector{blackHole, headphones, speakers}));
    EXPECT_EQ(topologyChanges, changes) << "the takeover controller calls back itself";
}

TEST_F(OutputDeviceManagerTest, SharedOutputs) {
    startFresh();
    EXPECT_EQ(manager->sharedOutputDeviceIDs(), IDs{speakers.id});
    // Disabled UIDs are matched after normalisation, so "spk:output" also disables the device
    // whose UID is "spk".
    manager->setDisabledOutputUIDs({"spk:output"});
    EXPECT_EQ(manager->sharedOutputDeviceIDs(), IDs{});
    manager->setDisabledOutputUIDs({});

    // An empty master list and an unset one differ: empty means no shared outputs, unset means
    // follow the default device.
    manager->masterOutputDeviceIDs = IDs{};
    EXPECT_EQ(manager->sharedOutputDeviceIDs(), IDs{}) << "an empty master list although a default exists";
    // The order of the list is kept, the unknown 99 is dropped and the repeated headphones count
    // once: 11, 99, 12, 11 gives 11, 12.
    manager->masterOutputDeviceIDs = IDs{headphones.id, 99, blackHole.id, headphones.id};
    EXPECT_EQ(manager->sharedOutputDeviceIDs(), (IDs{headphones.id, blackHole.id}));
    manager->masterOutputDeviceIDs.reset();

    hardware.defaultOutput = driverDevice.id;
    manager->refreshDevices();
    EXPECT_EQ(manager->sharedOutputDeviceIDs(), IDs{}) << "the driver's device is never a shared output";
}

TEST_F(OutputDeviceManagerTest, ResolvingASessionsOutputs) {
    // IDs 50 to 52 are not in the device list but still have a UID, while 53, used below, has
    // none.
    hardware.uids = {{50, "hp"}, {51, "bh:input"}, {52, "gone"}};
    startFresh();
    struct Case {
        IDs requested;
        std::vector<std::string> disabled;
        IDs resolved;
    };
    // Unusable, unknown, disabled and repeated IDs are removed first; only if nothing is left do
    // the shared outputs step in. In {50, 11} the stale 50 resolves to 11 and merges with the 11
    // that follows. In the last case the fallback is the speakers, which are disabled as well, so
    // the result is empty.
    const Case cases[] = {
        {{}, {}, {speakers.id}},  // nothing asked: the shared outputs
        {{headphones.id, blackHole.id}, {}, {headphones.id, blackHole.id}},
        {{headphones.id, headphones.id, 0}, {}, {headphones.id}},
        {{driverDevice.id}, {}, {speakers.id}},  // not usable; nothing left, so the shared outputs
        {{50, headphones.id}, {}, {headphones.id}},  // a stale ID re-found through its UID
        {{51}, {}, {blackHole.id}},
        {{52, 53}, {}, {speakers.id}},
        {{headphones.id, blackHole.id}, {"bh:output"}, {headphones.id}},
        {{50}, {"hp"}, {speakers.id}},  // the re-found device is disabled too
        {{headphones.id}, {"spk", "hp", "bh"}, {}},  // every output disabled
    };
    for (const auto& c : cases) {
        // Each call replaces the whole disabled list, so no case inherits from the one before.
        manager->setDisabledOutputUIDs(c.disabled);
        EXPECT_EQ(manager->resolveOutputDeviceIDs(c.requested), c.resolved)
            << testing::PrintToString(c.requested) << " disabled " << testing::PrintToString(c.disabled);
    }
}

TEST_F(OutputDeviceManagerTest, DisabledListCallsBackOnlyOnAChange) {
    manager->setDisabledOutputUIDs({"a", "b"});
    // An identical list is not a change, so the two calls together raise one callback.
    manager->setDisabledOutputUIDs({"a", "b"});
    EXPECT_EQ(topologyChanges, 1);
    manager->setDisabledOutputUIDs({"b", "a"});
    EXPECT_EQ(topologyChanges, 2) << "order counts";
    EXPECT_EQ(manager->disabledOutputUIDs(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(OutputDeviceManagerTest, SettingVolumes) {
    startFresh();
    struct Case {
        std::uint32_t device;
        double requested;
        float written;
        double stored;  // the clamped value asked for, not the float read back
    };
    // NaN compares false with both bounds, so it gets a case of its own: it is written as 0, like
    // a value below the range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{speakers.id, 1.7, 1.0f, 1.0},  {speakers.id, -0.3, 0.0f, 0.0}, {speakers.id, nan, 0.0f, 0.0},
                          {speakers.id, inf, 1.0f, 1.0},  {speakers.id, -inf, 0.0f, 0.0}, {headphones.id, 0.4, 0.4f, 0.4}};
    for (const auto& c : cases) {
        EXPECT_TRUE(manager->setDeviceVolume(c.device, c.requested));
        EXPECT_EQ(hardware.volumeWrites.back(), std::pair(c.device, c.written));
        // For 0.4 the hardware receives 0.4f while the table keeps the double 0.4; storing the
        // widened float would fail this comparison.
        EXPECT_EQ(manager->deviceVolumes().at(c.device), c.stored);
    }
    // The last write to the speakers was the one for -inf, which clamps to 0. The later 0.4 went
    // to the headphones, which are not the default, and leaves the system volume alone.
    EXPECT_EQ(manager->systemVolume(), 0.0) << "the default's value is the system volume";

    hardware.acceptVolumes = false;
    EXPECT_FALSE(manager->setDeviceVolume(speakers.id, 0.8));
    // A rejected write leaves the table and the system volume at their earlier values, so 0.8
    // appears nowhere.
    EXPECT_EQ(manager->deviceVolumes().at(speakers.id), 0.0);
    EXPECT_EQ(manager->systemVolume(), 0.0);
}

TEST_F(OutputDeviceManagerTest, UnreadableVolumes) {
    // Removed before the start, so the manager has never seen a volume for its default device.
    hardware.volumes.erase(speakers.id);
    startFresh();
    EXPECT_EQ(manager->deviceVolumes(), (Volumes{{headphones.id, 0.25}}));
    EXPECT_FALSE(manager->systemVolumeAvailable());
    EXPECT_EQ(manager->systemVolume(), 1.0) << "left as it was";

    hardware.volumes[speakers.id] = 0.3f;
    hardware.fire(speakers.id, selector::volume);
    EXPECT_TRUE(manager->systemVolumeAvailable());
    EXPECT_EQ(manager->systemVolume(), 0.3f);
    // Losing the volume later removes the table entry but keeps the last system volume. Readers
    // must therefore ask systemVolumeAvailable() before trusting the number.
    hardware.volumes.erase(speakers.id);
    hardware.fire(speakers.id, selector::volume);
    EXPECT_FALSE(manager->deviceVolumes().contains(speakers.id));
    EXPECT_FALSE(manager->systemVolumeAvailable());
    EXPECT_EQ(manager->systemVolume(), 0.3f);
}

TEST_F(OutputDeviceManagerTest, VolumeListenersFollowTheDevicesAndTheirElements) {
    // The speakers report two volume elements and the headphones none. BlackHole is not listed and
    // gets one listener on element 0.
    hardware.elements = {{speakers.id, {1, 2}}, {headphones.id, {}}};
    startFresh();
    auto volumeListeners = [&](std::uint32_t device) {
        std::vector<std::uint32_t> elements;
        for (const auto& listener : hardware.listeners) {
            // Cancelled listeners stay in the fake's list, so they have to be skipped to see only
            // the live ones.
            if (!listener->cancelled && listener->object == device && listener->address.selector == selector::volume) {
                EXPECT_EQ(listener->address.scope, platform::scope::output);
                elements.push_back(listener->address.element);
            }
        }
        return elements;
    };
    EXPECT_EQ(volumeListeners(speakers.id), (IDs{1, 2}));
    EXPECT_EQ(volumeListeners(headphones.id), IDs{});
    EXPECT_EQ(volumeListeners(blackHole.id), IDs{0});

    // Elements are read once per device: a device keeps its listeners while it stays.
    hardware.elements[speakers.id] = {0};
    hardware.devices.erase(hardware.devices.begin() + 2);  // BlackHole goes
    manager->refreshDevices();
    // Still 1 and 2, although the fake now reports 0. Only the listeners of the removed device
    // were cancelled.
    EXPECT_EQ(volumeListeners(speakers.id), (IDs{1, 2}));
    EXPECT_EQ(volumeListeners(blackHole.id), IDs{});
    EXPECT_EQ(hardware.fire(speakers.id, selector::volume, 2), 1);
}

TEST_F(OutputDeviceManagerTest, StopRemovesEveryListenerAndKeepsThePicture) {
    startFresh();
    const auto visible = manager->visibleDevices();
    manager->stop();
    EXPECT_EQ(hardware.liveListeners(), 0u);
    EXPECT_EQ(manager->visibleDevices(), visible);
    EXPECT_EQ(manager->defaultDeviceID(), speakers.id);
    // Stopping twice must be harmless, and the restart below must still work after it.
    manager->stop();

    manager->start();
    EXPECT_EQ(hardware.liveListeners(), 5u) << "a restart registers afresh";

    // Handlers hold the manager weakly.
    const auto outputCalls = hardware.outputCalls;
    manager.reset();
    // The listener is still reached after the manager is gone, but its handler finds nothing to
    // refresh, so no further device query is made.
    EXPECT_EQ(hardware.fire(systemObject, selector::defaultOutput), 1);
    EXPECT_EQ(hardware.outputCalls, outputCalls);
}

TEST_F(OutputDeviceManagerTest, SettingTheDefaultOutput) {
    startFresh();
    // ID 0 and the current default are refused before the hardware is touched, leaving neither a
    // write nor a diagnostics entry.
    EXPECT_FALSE(manager->setDefaultOutputDevice(0));
    EXPECT_FALSE(manager->setDefaultOutputDevice(speakers.id));
    EXPECT_TRUE(hardware.defaultWrites.empty());
    EXPECT_TRUE(diagnostics.entries().empty());

    EXPECT_TRUE(manager->setDefaultOutputDevice(headphones.id));
    EXPECT_EQ(hardware.defaultWrites.back(), std::pair(selector::defaultOutput, headphones.id));
    // The stored default changes only through a refresh. That is also why the second request for
    // the headphones below is not refused as the current default and reaches the failing write.
    EXPECT_EQ(manager->defaultDeviceID(), speakers.id) << "the listener brings the change in";

    hardware.setDefaultStatus = platform::status::badDevice;
    EXPECT_FALSE(manager->setDefaultOutputDevice(headphones.id));
    const std::vector<DiagnosticsEntry> expected{
        {DiagnosticsSeverity::info, "audio", "default_output_changed", "Changed system default output device.",
         {{"device_id", "11"}}},
        {DiagnosticsSeverity::warning, "audio", "default_output_set_failed", "Failed to set default output device.",
         {{"device_id", "11"}, {"status", "560227702"}}},
    };
    // Comparing the whole list also proves that each attempt logged exactly one entry. The status
    // is recorded as a decimal number in text form.
    EXPECT_EQ(diagnostics.entries(), expected);
}

}  // namespace
}  // namespace harlune
