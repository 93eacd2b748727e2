/*
 * Follows one restart of the simulated audio service from start to finish. The test builds
 * devices, a process, a tap and a running aggregate, listens on the system object and on one
 * device, then restarts. Old IDs must fail by the time the first listener is called, notifications
 * must arrive in a fixed order, and the devices and the process must return under new IDs while
 * the tap, aggregate and IOProc do not.
 */
#include <gtest/gtest.h>

#include "platform/coreaudio/AudioSystemSupport.h"

namespace harlune::platform {
namespace {

using namespace testsupport;
using Call = RecordingListener::Call;

TEST(AudioSystemRestartTest, InvalidatesFirstRenumbersThenNotifiesInOrder) {
    AudioSystem audio;
    const AudioObjectID speakers = audio.addDevice({.uid = "speakers", .name = "Speakers"});
    const AudioObjectID headset = audio.addDevice({.uid = "headset", .name = "Headset"});
    // Choosing the second device shows later that the restart keeps the choice and does not fall
    // back to the first in the list.
    audio.setDefaultOutput("headset");
    const AudioObjectID player = audio.addProcess({.pid = 501, .bundleID = "com.example.Player"});
    AudioObjectID tap = 0;
    ASSERT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({player}), &tap), status::ok);
    AudioObjectID aggregate = 0;
    ASSERT_EQ(audio.createAggregateDevice({.name = "A", .uid = "agg", .subDevices = {{"speakers", false}}}, &aggregate),
              status::ok);
    AudioDeviceIOProcID ioProc = 0;
    ASSERT_EQ(audio.createIOProcID(aggregate, &silentIOProc, nullptr, &ioProc), status::ok);
    ASSERT_EQ(audio.startDevice(aggregate, ioProc), status::ok);

    RecordingListener system;
    for (auto selector : {selector::serviceRestarted, selector::devices, selector::processes, selector::defaultOutput}) {
        system.listen(audio, systemObject, globalAddress(selector));
    }
    RecordingListener onDevice;
    onDevice.listen(audio, speakers, globalAddress(selector::nominalSampleRate));
    // Delivers and discards whatever the setup queued, so that later calls stem from the restart
    // alone.
    audio.deliverNotifications();
    system.taken();

    // When the first listener runs, the old objects are already invalid.
    std::vector<OSStatus> seenByFirstListener;
    // Runs inside the listener's callback with its mutex held, so it must not call taken(). The
    // check for an earlier result keeps the statuses seen at the very first call.
    system.onCall = [&] {
        if (!seenByFirstListener.empty()) return;
        std::uint32_t size = 0;
        seenByFirstListener = {audio.propertyDataSize(tap, globalAddress(selector::tapUID), &size),
                               audio.stopDevice(aggregate, ioProc), audio.destroyAggregateDevice(aggregate),
                               audio.propertyDataSize(speakers, globalAddress(selector::name), &size)};
    };
    audio.restartService();
    // The restart only queues its notifications; nothing arrives before they are delivered.
    EXPECT_TRUE(system.taken().empty());
    audio.deliverNotifications();

    EXPECT_EQ(seenByFirstListener,
              (std::vector<OSStatus>{status::badObject, status::badObject, status::badObject, status::badObject}));
    EXPECT_EQ(system.taken(), (std::vector<Call>{{systemObject, selector::serviceRestarted},
                                                 {systemObject, selector::devices},
                                                 {systemObject, selector::processes},
                                                 {systemObject, selector::defaultOutput}}));
    // The four registrations on the system object survive, while the fifth, on the old speakers
    // ID, is gone together with the tap, aggregate and IOProc.
    EXPECT_EQ(audio.liveCounts(), (AudioLiveCounts{.listeners = 4}));

    // Same UIDs under new IDs, in the same order; the aggregate is gone.
    const auto devices = readList(audio, systemObject, globalAddress(selector::devices));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_NE(devices[0], speakers);
    EXPECT_NE(devices[1], headset);
    EXPECT_EQ(readString(audio, devices[0], globalAddress(selector::uid)), "speakers");
    EXPECT_EQ(readString(audio, devices[1], globalAddress(selector::uid)), "headset");
    EXPECT_EQ(read<AudioObjectID>(audio, systemObject, globalAddress(selector::defaultOutput)), devices[1]);
    const auto processes = readList(audio, systemObject, globalAddress(selector::processes));
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_NE(processes[0], player);
    EXPECT_EQ(read<std::int32_t>(audio, processes[0], globalAddress(selector::processPID)), 501);
}

}  // namespace
}  // namespace harlune::platform
