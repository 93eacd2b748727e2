/*
 * Checks how property changes reach registered listeners: a change that alters a value is queued,
 * and the callbacks run when deliverNotifications is called, which returns how many it made. The
 * tests register a recording listener for an object and address, change the system through
 * property writes or direct setters, deliver, and compare the recorded calls in order. They also
 * cover removal, injected faults and a listener that makes changes of its own.
 */
#include <gtest/gtest.h>

#include "platform/coreaudio/AudioSystemSupport.h"

namespace harlune::platform {
namespace {

using namespace testsupport;
using Call = RecordingListener::Call;

class AudioSystemListenerTest : public ::testing::Test {
protected:
    AudioSystemListenerTest() {
        speakers = audio.addDevice({.uid = "speakers", .name = "Speakers"});
        headset = audio.addDevice({.uid = "headset", .name = "Headset"});
        player = audio.addProcess({.pid = 501, .bundleID = "com.example.Player"});
        // Flushes whatever the setup queued before a test registers anything, so that later counts
        // include just the test's own changes.
        audio.deliverNotifications();
    }

    AudioSystem audio;
    RecordingListener listener;
    AudioObjectID speakers = 0;
    AudioObjectID headset = 0;
    AudioObjectID player = 0;
};

TEST_F(AudioSystemListenerTest, NotifiesOnlyRealChangesAndNeverInsideTheCall) {
    const AudioPropertyAddress volume{selector::volume, scope::output, 0};
    ASSERT_EQ(listener.listen(audio, systemObject, globalAddress(selector::defaultOutput)), status::ok);
    ASSERT_EQ(listener.listen(audio, speakers, volume), status::ok);
    ASSERT_EQ(listener.listen(audio, player, globalAddress(selector::processRunningOutput)), status::ok);

    // Writing the values they already have changes nothing.
    EXPECT_EQ(write(audio, systemObject, globalAddress(selector::defaultOutput), speakers), status::ok);
    // A new device has volume 1 and a new process is not playing, so these writes match the
    // current state and must queue nothing.
    EXPECT_EQ(write(audio, speakers, volume, 1.0f), status::ok);
    audio.setProcessPlaying(501, false);
    EXPECT_EQ(audio.pendingNotificationCount(), 0u);

    EXPECT_EQ(write(audio, systemObject, globalAddress(selector::defaultOutput), headset), status::ok);
    EXPECT_EQ(write(audio, speakers, volume, 0.25f), status::ok);
    // Sets through the device's UID what was just written through the property, so the two routes
    // must share one value for this to count as no change.
    audio.setDeviceVolume("speakers", 0, 0.25f);  // the same again: no second call
    audio.setProcessPlaying(501, true);
    EXPECT_TRUE(listener.taken().empty()) << "nothing runs inside the changing call";

    // Four changes were asked for, but the repeated volume queues nothing, which leaves three.
    EXPECT_EQ(audio.deliverNotifications(), 3u);
    // Calls come in the order in which the values changed.
    EXPECT_EQ(listener.taken(), (std::vector<Call>{{systemObject, selector::defaultOutput},
                                                   {speakers, selector::volume},
                                                   {player, selector::processRunningOutput}}));
}

TEST_F(AudioSystemListenerTest, ListenersHearOnlyTheirExactAddress) {
    // The changes below each miss this address: the mute and the sample rate are other properties
    // of the same device, and the volume belongs to another device.
    listener.listen(audio, headset, {selector::volume, scope::output, 0});
    audio.setDeviceMute("headset", true);
    audio.setDeviceVolume("speakers", 0, 0.5f);
    audio.setDeviceSampleRate("headset", 96000.0);
    EXPECT_EQ(audio.deliverNotifications(), 0u);
}

TEST_F(AudioSystemListenerTest, WorldChangesNotifyTheirProperties) {
    for (auto selector : {selector::devices, selector::processes}) listener.listen(audio, systemObject, globalAddress(selector));
    for (auto selector : {selector::nominalSampleRate, selector::bufferFrameSize, selector::name}) {
        listener.listen(audio, speakers, globalAddress(selector));
    }
    // The layout is registered with the output scope, as it differs by direction, while the
    // properties above use the global address.
    listener.listen(audio, speakers, {selector::streamLayout, scope::output, 0});
    audio.setDeviceSampleRate("speakers", 44100.0);
    audio.setDeviceBufferFrameSize("speakers", 128);
    audio.setDeviceName("speakers", "Desk Speakers");
    audio.setDeviceLayout("speakers", {6}, {});
    audio.addDevice({.uid = "usb", .name = "USB"});
    audio.addProcess({.pid = 600, .bundleID = "com.example.Chat"});
    audio.deliverNotifications();
    // The order is that of the changes and not of the registrations: the device and process lists
    // were registered first but changed last.
    EXPECT_EQ(listener.taken(), (std::vector<Call>{{speakers, selector::nominalSampleRate},
                                                   {speakers, selector::bufferFrameSize},
                                                   {speakers, selector::name},
                                                   {speakers, selector::streamLayout},
                                                   {systemObject, selector::devices},
                                                   {systemObject, selector::processes}}));
}

TEST_F(AudioSystemListenerTest, RemovedListenersAreSilentUnlessAReplayIsInjected) {
    const auto devices = globalAddress(selector::devices);
    listener.listen(audio, systemObject, devices);
    audio.addDevice({.uid = "usb", .name = "USB"});
    // A removal names the same object, address, function and client data as the registration.
    ASSERT_EQ(audio.removePropertyListener(systemObject, devices, &RecordingListener::proc, &listener), status::ok);
    EXPECT_EQ(audio.deliverNotifications(), 0u) << "a change pending at removal is not delivered";

    listener.listen(audio, systemObject, devices);
    // The replay is armed before the removal it applies to. It imitates a callback that still
    // arrives after removal has succeeded, which client code has to survive.
    audio.replayListenerAfterRemoval();
    ASSERT_EQ(audio.removePropertyListener(systemObject, devices, &RecordingListener::proc, &listener), status::ok);
    EXPECT_EQ(audio.deliverNotifications(), 1u);
    EXPECT_EQ(listener.taken(), (std::vector<Call>{{systemObject, selector::devices}}));
    // The replayed call does not bring the registration back.
    EXPECT_EQ(audio.liveCounts().listeners, 0u);
}

TEST_F(AudioSystemListenerTest, ARefusedRemovalKeepsTheListener) {
    const auto devices = globalAddress(selector::devices);
    listener.listen(audio, systemObject, devices);
    // The fault is used up by one removal, so the second attempt at the end succeeds.
    audio.injectFault(AudioFault{.operation = AudioOperation::removeListener, .status = status::unspecified});
    EXPECT_EQ(audio.removePropertyListener(systemObject, devices, &RecordingListener::proc, &listener), status::unspecified);
    // Removing a device changes the device list, which shows that the listener is still registered
    // after the refusal.
    audio.removeDevice("headset");
    EXPECT_EQ(audio.deliverNotifications(), 1u);
    EXPECT_EQ(audio.removePropertyListener(systemObject, devices, &RecordingListener::proc, &listener), status::ok);
}

TEST_F(AudioSystemListenerTest, AListenerMayCallBackIntoTheSystem) {
    listener.listen(audio, systemObject, globalAddress(selector::defaultOutput));
    // The first callback changes the default back to the speakers and so queues a second. That one
    // sets the value already in place, which queues nothing and ends the chain.
    listener.onCall = [&] { audio.setDefaultOutput("speakers"); };  // queues a further change
    audio.setDefaultOutput("headset");
    // One delivery also handles the change queued while it runs, so both calls are counted here
    // and no second delivery is needed.
    EXPECT_EQ(audio.deliverNotifications(), 2u);
    EXPECT_EQ(audio.defaultOutputUID(), "speakers");
}

}  // namespace
}  // namespace harlune::platform
