/*
 * Runs the live hardware record against the simulated audio system, first by itself, then under
 * OutputDeviceManager, and last with the simulated virtual device driver. The tests add devices,
 * inject refusals or short answers, and compare what the record returns with the simulator's own
 * state. Calls on the record take effect at once, but change notifications reach listeners only
 * after the audio system delivers them and the manual loop runs, so a test has to call deliver()
 * before it expects a listener's effect.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include <unistd.h>

#include "devices/MixerHardware.h"
#include "devices/OutputDeviceManager.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/ManualDelivery.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/notify/NotificationCenter.h"
#include "services/AppSettingsStore.h"

namespace harlune {
namespace {

namespace fs = std::filesystem;
namespace selector = platform::selector;
using platform::AnswerSizeFault;
using platform::AudioFault;
using platform::AudioOperation;
using platform::DeviceSpec;
using platform::VolumeControl;
using Elements = std::vector<std::uint32_t>;

class LiveMixerHardwareTest : public ::testing::Test {
protected:
    // Takes a change all the way to the handlers: the audio system's delivery and the loop's run.
    // The listener test performs the two steps separately to show what happens between them.
    void deliver() { platform::deliverUntilIdle(audio, loop); }
    std::uint32_t add(DeviceSpec spec) { return audio.addDevice(std::move(spec)); }
    // Reads the simulator directly, past the record under test. Channel elements count from 1, and
    // each must have a volume, because the result is dereferenced unchecked.
    std::vector<float> written(const std::string& uid, std::uint32_t channels) {
        std::vector<float> values;
        for (std::uint32_t element = 1; element <= channels; ++element) values.push_back(*audio.deviceVolume(uid, element));
        return values;
    }

    // The order matters: the audio system is given the address of `notifications`, and the record
    // is built from the three members above it. Being declared last, the record is also destroyed
    // first.
    platform::ManualLoop loop;
    platform::NotificationCenter notifications;
    platform::AudioSystem audio{platform::AudioClockMode::manual, &notifications};
    MixerHardware hardware = MixerHardware::live(audio, loop, notifications, [] { return AudioDriverStatus::installed("7"); });
};

TEST_F(LiveMixerHardwareTest, OutputsAreTheDevicesWithOutputChannels) {
    const auto speakers = add({.uid = "spk", .name = "Speakers", .transportType = platform::transport::builtIn});
    add({.uid = "mic", .name = "Mic", .outputStreams = {}, .inputStreams = {1}});
    // Having output streams is not enough: two streams of 0 channels make no output, while the 0
    // and 6 of "multi" below do.
    add({.uid = "silent", .name = "Silent", .outputStreams = {0, 0}});
    const auto unreadable = add({.uid = "broken", .name = "Broken"});
    const auto nameless = add({.uid = "nameless", .name = "Nameless", .transportType = platform::transport::usb});
    const auto multi = add({.uid = "multi", .name = "Multi", .transportType = platform::transport::hdmi, .outputStreams = {0, 6}});
    // A count of nullopt keeps a fault in force however often the property is read. An unreadable
    // layout hides the device completely.
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .object = unreadable, .selector = selector::streamLayout, .count = std::nullopt});
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .object = nameless, .selector = selector::name, .count = std::nullopt});
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .object = nameless, .selector = selector::uid, .count = std::nullopt});
    // Two bytes are half of the transport type's 32 bits, so the answer is discarded and the type
    // becomes 0.
    audio.injectFault(AnswerSizeFault{.object = nameless, .selector = selector::transportType, .bytes = 2, .count = std::nullopt});

    // Name, uid and transport type are not needed for being listed: "nameless" stays in the list
    // with substitutes for all three. The devices appear in the order they were added.
    const std::vector<AudioDeviceInfo> expected{
        {speakers, "Speakers", "spk", platform::transport::builtIn},
        {nameless, "Unknown", "", 0},
        {multi, "Multi", "multi", platform::transport::hdmi},
    };
    EXPECT_EQ(hardware.outputs(), expected);

    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .object = platform::systemObject, .selector = selector::devices});
    EXPECT_TRUE(hardware.outputs().empty());
}

TEST_F(LiveMixerHardwareTest, Defaults) {
    const auto speakers = add({.uid = "spk", .name = "Speakers"});
    const auto headphones = add({.uid = "hp", .name = "Headphones"});
    // No default has been set yet; the simulator has made the first device the default output.
    EXPECT_EQ(hardware.defaultDevice(selector::defaultOutput), speakers);
    EXPECT_EQ(hardware.setDefault(selector::defaultSystemOutput, headphones), 0);
    EXPECT_EQ(audio.defaultSystemOutputUID(), "hp");
    EXPECT_EQ(hardware.defaultDevice(selector::defaultSystemOutput), headphones);
    // The two defaults are independent: moving the system output to the headphones leaves the
    // default output on the speakers.
    EXPECT_EQ(audio.defaultOutputUID(), "spk");

    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty, .status = platform::status::badDevice});
    // The audio system's status is handed back unchanged, so the caller can log it.
    EXPECT_EQ(hardware.setDefault(selector::defaultOutput, headphones), platform::status::badDevice);
    EXPECT_EQ(audio.defaultOutputUID(), "spk");
    // Three bytes are one short of a device id.
    audio.injectFault(AnswerSizeFault{.selector = selector::defaultOutput, .bytes = 3});
    EXPECT_EQ(hardware.defaultDevice(selector::defaultOutput), std::nullopt) << "a short answer is no device";
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .selector = selector::defaultOutput});
    EXPECT_EQ(hardware.defaultDevice(selector::defaultOutput), std::nullopt);

    EXPECT_EQ(hardware.deviceUID(headphones), "hp");
    EXPECT_EQ(hardware.deviceUID(999), std::nullopt);
}

TEST_F(LiveMixerHardwareTest, VolumeElementsAndTheirMean) {
    const auto main = add({.uid = "main", .name = "Main", .outputStreams = {2}, .volume = 0.7f});
    const auto stereo = add({.uid = "stereo", .name = "Stereo", .volumeControl = VolumeControl::perChannel});
    const auto surround = add({.uid = "surround", .name = "Surround", .outputStreams = {2, 4}, .volumeControl = VolumeControl::perChannel});
    const auto fixed = add({.uid = "fixed", .name = "Fixed", .volumeControl = VolumeControl::none});
    EXPECT_EQ(hardware.volumeElements(main), Elements{0});
    EXPECT_EQ(hardware.volumeElements(stereo), (Elements{1, 2}));
    // Elements are numbered across the streams, so streams of 2 and 4 channels give 1 to 6.
    EXPECT_EQ(hardware.volumeElements(surround), (Elements{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(hardware.volumeElements(fixed), Elements{});

    EXPECT_FLOAT_EQ(*hardware.volume(main), 0.7f);
    audio.setDeviceVolume("stereo", 1, 0.2f);
    audio.setDeviceVolume("stereo", 2, 0.6f);
    // The mean of 0.2 and 0.6.
    EXPECT_FLOAT_EQ(*hardware.volume(stereo), 0.4f);
    EXPECT_EQ(hardware.volume(fixed), std::nullopt);

    // Only the readable elements count; with none readable there is no volume.
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .object = stereo, .selector = selector::volume});
    // A fault without a count spoils a single read, here that of element 1. The result is the 0.6
    // of element 2 and not 0.3, so the sum is divided by the number of elements read, not by the
    // number present.
    EXPECT_FLOAT_EQ(*hardware.volume(stereo), 0.6f);
    audio.injectFault(AnswerSizeFault{.object = stereo, .selector = selector::volume, .bytes = 2});
    EXPECT_FLOAT_EQ(*hardware.volume(stereo), 0.6f) << "a short answer is no reading";
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .object = stereo, .selector = selector::volume, .count = 2});
    // A count of 2 spoils the reads of both channels.
    EXPECT_EQ(hardware.volume(stereo), std::nullopt);
}

TEST_F(LiveMixerHardwareTest, WritingVolumes) {
    const auto stereo = add({.uid = "stereo", .name = "Stereo", .volumeControl = VolumeControl::perChannel, .volume = 0.5f});
    const auto fixed = add({.uid = "fixed", .name = "Fixed", .volumeControl = VolumeControl::none});
    // Values are limited to the range 0 to 1 before they are written, so 1.7 becomes 1 and,
    // further down, -0.3 becomes 0.
    EXPECT_TRUE(hardware.setVolume(stereo, 1.7f));
    EXPECT_EQ(written("stereo", 2), (std::vector{1.0f, 1.0f}));
    EXPECT_TRUE(hardware.setVolume(stereo, -0.3f));
    EXPECT_EQ(written("stereo", 2), (std::vector{0.0f, 0.0f}));
    // Both channels already stand at 0 from the write before. Raising them first makes the zeros
    // after the NaN proof that a write took place.
    EXPECT_TRUE(hardware.setVolume(stereo, 1.0f));
    EXPECT_TRUE(hardware.setVolume(stereo, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(written("stereo", 2), (std::vector{0.0f, 0.0f})) << "not a number is silence, never written as such";

    // A refused element does not stop the others; only when every one refuses is the write refused.
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty, .object = stereo, .selector = selector::volume});
    EXPECT_TRUE(hardware.setVolume(stereo, 0.3f));
    // Element 1 took the refusal and keeps its 0, while element 2 accepts 0.3; one success is
    // enough for the write to count.
    EXPECT_EQ(written("stereo", 2), (std::vector{0.0f, 0.3f}));
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty, .object = stereo, .selector = selector::volume, .count = 2});
    EXPECT_FALSE(hardware.setVolume(stereo, 0.9f));
    EXPECT_EQ(written("stereo", 2), (std::vector{0.0f, 0.3f}));

    // Empties the journal so that the loop below sees just the calls of the next write. A device
    // without volume elements has nothing to write to, so the answer is false with no set call
    // made.
    audio.clearJournal();
    EXPECT_FALSE(hardware.setVolume(fixed, 0.5f));
    for (const auto& call : audio.journal()) EXPECT_NE(call.operation, AudioOperation::setProperty);
}

TEST_F(LiveMixerHardwareTest, Mute) {
    const auto speakers = add({.uid = "spk", .name = "Speakers"});
    const auto plain = add({.uid = "plain", .name = "Plain", .hasMute = false});
    EXPECT_FALSE(hardware.mute(speakers));
    hardware.setMute(speakers, true);
    EXPECT_TRUE(audio.device("spk")->muted);
    EXPECT_TRUE(hardware.mute(speakers));
    // The device is muted at this point, so the false below comes from the failed read and not
    // from the real state.
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .object = speakers, .selector = selector::mute});
    EXPECT_FALSE(hardware.mute(speakers)) << "unreadable counts as not muted";
    hardware.setMute(speakers, false);
    EXPECT_FALSE(audio.device("spk")->muted);
    hardware.setMute(plain, true);  // refused, and nothing to report
    EXPECT_FALSE(hardware.mute(plain));
}

TEST_F(LiveMixerHardwareTest, ListenersAndDeferredActionsRunOnTheMainQueue) {
    add({.uid = "spk", .name = "Speakers"});
    std::vector<std::uint32_t> selectors;
    // Registers for changes of the device list. The handler writes to a local vector, so it has to
    // be cancelled before the test ends.
    auto cancel = hardware.listen(platform::systemObject, platform::globalAddress(selector::devices),
                                  [&](std::span<const platform::AudioPropertyAddress> addresses) {
                                      for (const auto& address : addresses) selectors.push_back(address.selector);
                                  });
    add({.uid = "hp", .name = "Headphones"});
    // Delivery by itself just queues the handler on the loop; it runs in the next step.
    audio.deliverNotifications();
    EXPECT_TRUE(selectors.empty()) << "not before the main queue runs";
    loop.runUntilIdle();
    EXPECT_EQ(selectors, Elements{selector::devices});
    cancel();
    // Cancelling a second time has to be harmless.
    cancel();
    audio.removeDevice("hp");
    deliver();
    // The removal of "hp" changed the device list again, but the cancelled handler did not see it.
    EXPECT_EQ(selectors.size(), 1u);

    bool ran = false;
    hardware.deferTakeover([&] { ran = true; });
    // The action must not run inside deferTakeover itself, only once the loop gets its turn.
    EXPECT_FALSE(ran);
    loop.runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(hardware.driverStatus(), AudioDriverStatus::installed("7"));
    EXPECT_TRUE(hardware.automaticScheduling);
}

// The device manager on the live record: what the audio system refuses leaves the manager's
// picture in the neutral state its callers expect.
TEST_F(LiveMixerHardwareTest, TheDeviceManagerKeepsItsPictureWhenTheAudioSystemRefuses) {
    // Created before the manager, so that the entry logged further down is captured.
    CapturingDiagnosticsSink diagnostics;
    const auto speakers = add({.uid = "spk", .name = "Speakers", .volume = 0.5f});
    const auto headphones = add({.uid = "hp", .name = "Headphones", .volumeControl = VolumeControl::perChannel,
                                 .volume = 0.25f});
    auto manager = OutputDeviceManager::create(
        std::make_shared<AppSettingsStore>(std::make_shared<platform::InMemoryUserDefaults>()), hardware);

    // The default device's volume cannot be read: no entry, and no system volume to show.
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .object = speakers,
                                 .selector = selector::volume, .count = std::nullopt});
    manager->start();
    EXPECT_EQ(manager->defaultDeviceID(), speakers);
    // The speakers are missing rather than listed with a made-up value. The headphones show the
    // mean of their two channels, both 0.25.
    EXPECT_EQ(manager->deviceVolumes(), (std::map<std::uint32_t, double>{{headphones, 0.25}}));
    EXPECT_FALSE(manager->systemVolumeAvailable());
    // With no readable volume the manager reports full volume, and systemVolumeAvailable() tells
    // callers that this is not a reading.
    EXPECT_EQ(manager->systemVolume(), 1.0);
    // The fault above has no limit, so it would go on hiding the speakers' volume in the steps
    // that follow.
    audio.clearFaults();

    // A volume every element refuses changes nothing.
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty, .object = headphones,
                                 .selector = selector::volume, .count = 2});
    // One refusal for each of the two channels; with a single one the other channel would accept
    // 0.9 and the write would succeed.
    EXPECT_FALSE(manager->setDeviceVolume(headphones, 0.9));
    EXPECT_EQ(manager->deviceVolumes().at(headphones), 0.25);
    EXPECT_EQ(written("hp", 2), (std::vector{0.25f, 0.25f}));

    // A refused default is logged with its status and changes nothing.
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty, .status = platform::status::badDevice,
                                 .object = platform::systemObject, .selector = selector::defaultOutput});
    EXPECT_FALSE(manager->setDefaultOutputDevice(headphones));
    // Lets any pending notification arrive before the checks, so that a late change of the default
    // could not go unnoticed.
    deliver();
    EXPECT_EQ(audio.defaultOutputUID(), "spk");
    EXPECT_EQ(manager->defaultDeviceID(), speakers);
    // Exactly one entry also shows that the refused volume write above logged nothing.
    ASSERT_EQ(diagnostics.entries().size(), 1u);
    EXPECT_EQ(diagnostics.entries()[0],
              (DiagnosticsEntry{.severity = DiagnosticsSeverity::warning,
                                .subsystem = "audio",
                                .event = "default_output_set_failed",
                                .message = "Failed to set default output device.",
                                .metadata = {{"device_id", std::to_string(headphones)}, {"status", "560227702"}}}));

    // A default the filter drops (the driver's virtual device) stays the default; the shared
    // outputs are then none, and so is what an empty request resolves to.
    const auto driver = add({.uid = "org.fenwold.harlune.device", .name = "Harlune"});
    EXPECT_TRUE(manager->setDefaultOutputDevice(driver));
    deliver();
    // The manager reports the true default even though its own filter keeps that device out of the
    // usable outputs.
    EXPECT_EQ(manager->defaultDeviceID(), driver);
    EXPECT_TRUE(manager->sharedOutputDeviceIDs().empty());
    EXPECT_TRUE(manager->resolveOutputDeviceIDs({}).empty());
    // A request that names a device does not depend on the default, so it still resolves.
    EXPECT_EQ(manager->resolveOutputDeviceIDs({headphones}), Elements{headphones});
    manager->stop();
}

// What passes to the driver and what is relied on from it, on the simulated driver.
class VirtualDeviceDriverContractTest : public LiveMixerHardwareTest {
protected:
    // The bundle has to exist on disk before the simulator is pointed at its folder, and leftovers
    // are removed first. The observers record each notification by name in the order posted, so
    // the tests can see what the record sends to the driver.
    VirtualDeviceDriverContractTest() {
        fs::remove_all(plugIns);
        fs::create_directories(plugIns / "Harlune.driver" / "Contents");
        std::ofstream(plugIns / "Harlune.driver" / "Contents" / "Info.plist") << "<plist/>";
        add({.uid = "spk", .name = "Speakers"});
        audio.setPlugInFolder(plugIns);
        for (const char* name : {"org.fenwold.harlune.driver.activate", "org.fenwold.harlune.driver.deactivate"}) {
            observers.push_back(notifications.observe(name, [this, name] { posted.push_back(name); }));
        }
    }
    ~VirtualDeviceDriverContractTest() override { fs::remove_all(plugIns); }

    // Searches the record's unfiltered outputs, where the driver's device appears while it is
    // published. The result is a copy, so its id stays usable after the list changes.
    std::optional<AudioDeviceInfo> driverDevice() {
        for (const auto& device : hardware.outputs()) {
            if (device.uid == "org.fenwold.harlune.device") return device;
        }
        return std::nullopt;
    }

    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path plugIns = fs::temp_directory_path() / ("harlune-contract-" + std::to_string(::getpid()));
    std::vector<std::string> posted;
    // Declared after `posted`, so the subscriptions are gone before the list that their callbacks
    // write to.
    std::vector<platform::Subscription> observers;
};

TEST_F(VirtualDeviceDriverContractTest, TheTwoNotificationsPublishAndWithdrawTheDevice) {
    auto manager = OutputDeviceManager::create(
        std::make_shared<AppSettingsStore>(std::make_shared<platform::InMemoryUserDefaults>()), hardware);
    manager->start();
    // The device is there without any activation being posted: the driver starts out published.
    ASSERT_TRUE(driverDevice());
    // The speakers and the driver's device; the filtered list below keeps just the speakers.
    EXPECT_EQ(manager->rawOutputDevices().size(), 2u);
    EXPECT_EQ(manager->allOutputDevices().size(), 1u) << "the driver's device is never a usable output";

    hardware.publishVirtualDevice(false);
    // A repeated request is posted again and not swallowed, so the driver has to accept a second
    // withdrawal.
    hardware.publishVirtualDevice(false);
    EXPECT_EQ(posted, (std::vector<std::string>{"org.fenwold.harlune.driver.deactivate",
                                                "org.fenwold.harlune.driver.deactivate"}));
    // The device is gone from the audio system at once. The manager's lists follow after
    // deliver(), when its listener has run.
    EXPECT_FALSE(driverDevice());
    deliver();
    EXPECT_EQ(manager->rawOutputDevices().size(), 1u) << "seen through the device-list listener";

    hardware.publishVirtualDevice(true);
    EXPECT_EQ(posted.back(), "org.fenwold.harlune.driver.activate");
    deliver();
    EXPECT_EQ(manager->rawOutputDevices().size(), 2u);
    manager->stop();
}

TEST_F(VirtualDeviceDriverContractTest, TheDeviceTakesTheDefaultsTheMasterVolumeAndMute) {
    const auto device = driverDevice();
    ASSERT_TRUE(device);
    // Both defaults can be given to the virtual device, and each is checked in the simulator
    // below.
    EXPECT_EQ(hardware.setDefault(selector::defaultOutput, device->id), 0);
    EXPECT_EQ(hardware.setDefault(selector::defaultSystemOutput, device->id), 0);
    EXPECT_EQ(audio.defaultOutputUID(), "org.fenwold.harlune.device");
    EXPECT_EQ(audio.defaultSystemOutputUID(), "org.fenwold.harlune.device");

    int volumeChanges = 0;
    int muteChanges = 0;
    // Element 0 is the main element, the one that volumeElements() gives for this device. Volume
    // and mute get separate listeners to show that each change is reported under its own selector.
    auto volumeCancel = hardware.listen(device->id, {selector::volume, platform::scope::output, 0},
                                        [&](auto) { ++volumeChanges; });
    auto muteCancel = hardware.listen(device->id, {selector::mute, platform::scope::output, 0}, [&](auto) { ++muteChanges; });
    EXPECT_EQ(hardware.volumeElements(device->id), Elements{0});
    EXPECT_TRUE(hardware.setVolume(device->id, 0.25f));
    hardware.setMute(device->id, true);
    deliver();
    EXPECT_FLOAT_EQ(*hardware.volume(device->id), 0.25f);
    EXPECT_TRUE(hardware.mute(device->id));
    // One write leads to exactly one call, and the mute change does not reach the volume listener.
    EXPECT_EQ(volumeChanges, 1);
    EXPECT_EQ(muteChanges, 1);
    // The handlers refer to the two local counters, so they are cancelled before those go out of
    // scope.
    volumeCancel();
    muteCancel();
}

}  // namespace
}  // namespace harlune
