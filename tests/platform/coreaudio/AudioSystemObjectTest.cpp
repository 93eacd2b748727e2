/*
 * Checks the life of process taps, aggregate devices and IOProcs in the simulated audio system:
 * what creating them demands, what their properties then report and what is left once they are
 * destroyed. The fixture supplies two devices and one process; tests build descriptions from them,
 * hand these to the AudioSystem and read the outcome back through the support header's readers.
 * Objects are addressed by ID, while an aggregate's description names its taps and sub-devices by
 * UID. Changes reach listeners when deliverNotifications runs, so a test registers first, makes
 * its change, then delivers and counts.
 */
#include <gtest/gtest.h>

#include "platform/coreaudio/AudioSystemSupport.h"

namespace harlune::platform {
namespace {

using namespace testsupport;

// GoogleTest makes a new fixture for every test, so objects and permissions left behind by one
// test do not reach the next.
class AudioSystemObjectTest : public ::testing::Test {
protected:
    // The devices differ in rate and channels so that a value taken from the wrong member shows
    // up: the aggregate test expects 48000 from speakers, while surround is set to 96000. Only
    // speakers has an input stream.
    AudioSystemObjectTest() {
        audio.addDevice({.uid = "speakers", .name = "Speakers", .outputStreams = {2}, .inputStreams = {1}, .bufferFrameSize = 256});
        audio.addDevice({.uid = "surround", .name = "Surround", .outputStreams = {1}, .sampleRate = 96000.0});
        player = audio.addProcess({.pid = 501, .bundleID = "com.example.Player"});
    }

    // Gives one channel count per stream in the given direction, in the order of the layout's
    // buffers; speakers alone would give {2} for output.
    std::vector<std::uint32_t> channels(AudioObjectID device, std::uint32_t direction) {
        auto bytes = readBytes(audio, device, {selector::streamLayout, direction, 0});
        const auto* list = reinterpret_cast<const AudioBufferList*>(bytes.data());
        std::vector<std::uint32_t> result;
        for (std::uint32_t i = 0; i < list->bufferCount; ++i) result.push_back(list->buffers[i].channels);
        return result;
    }

    AudioSystem audio;
    // The object ID that addProcess returned, not the pid 501; tap descriptions list processes by
    // this ID.
    AudioObjectID player = 0;
};

TEST_F(AudioSystemObjectTest, ATapKeepsItsDescriptionAndUID) {
    auto description = TapDescription::stereoMixdown({player});
    description.name = "com.example.Player";
    description.muteBehavior = TapMuteBehavior::muted;
    AudioObjectID tap = 0;
    ASSERT_EQ(audio.createProcessTap(description, &tap), status::ok);
    // The test sets no UID in the description, so a non-empty one here was supplied on creation.
    // The description read back below must carry the same UID.
    const std::string uid = readString(audio, tap, globalAddress(selector::tapUID));
    EXPECT_FALSE(uid.empty());
    EXPECT_TRUE(audio.hasProperty(tap, globalAddress(selector::tapDescription)));

    TapDescription read;
    ASSERT_EQ(audio.getTapDescription(tap, &read), status::ok);
    EXPECT_EQ(read.processes, std::vector{player});
    EXPECT_EQ(read.muteBehavior, TapMuteBehavior::muted);
    EXPECT_EQ(read.uid, uid);

    RecordingListener listener;
    // Registered after creation, so the count below covers just the two rewrites that follow.
    listener.listen(audio, tap, globalAddress(selector::tapDescription));
    EXPECT_EQ(audio.setTapDescription(tap, read), status::ok);  // written back unchanged
    read.processes.clear();
    read.exclusive = true;
    EXPECT_EQ(audio.setTapDescription(tap, read), status::ok);
    // Both writes were accepted, but one notification is expected: the first wrote back what the
    // tap already had, the second changed its processes and its exclusive flag.
    EXPECT_EQ(audio.deliverNotifications(), 1u);

    EXPECT_EQ(audio.destroyProcessTap(tap), status::ok);
    EXPECT_EQ(audio.destroyProcessTap(tap), status::badObject);
    // The test never removes its listener, so counts equal to the empty ones also require that
    // destroying the tap dropped the registration made on it.
    EXPECT_EQ(audio.liveCounts(), AudioLiveCounts{});
}

// Withdrawing the permission stops taps from being made or rewritten but leaves the existing tap
// alive and readable. The rewrite uses the description just read, so it is refused even though it
// would change nothing, and the same call passes once the permission is back.
TEST_F(AudioSystemObjectTest, WithoutCapturePermissionTapsAreRefused) {
    AudioObjectID tap = 0;
    ASSERT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({player}), &tap), status::ok);
    audio.setCapturePermission(false);
    AudioObjectID second = 0;
    EXPECT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({player}), &second), status::permissionDenied);
    TapDescription description;
    ASSERT_EQ(audio.getTapDescription(tap, &description), status::ok);
    EXPECT_EQ(audio.setTapDescription(tap, description), status::permissionDenied);
    audio.setCapturePermission(true);
    EXPECT_EQ(audio.setTapDescription(tap, description), status::ok);
}

// The permission source is asked afresh at every tap made or rewritten: a grant or a withdrawal
// counts from the next tap on, and no answer keeps the permission as it was.
TEST_F(AudioSystemObjectTest, ThePermissionSourceDecidesEachTapAsItIsMade) {
    std::optional<bool> source = false;
    int asked = 0;
    // The lambda captures by reference, so changing source between calls changes the next answer,
    // and asked counts the times the system consulted it.
    audio.setCapturePermissionSource([&] {
        ++asked;
        return source;
    });
    struct Step {
        std::optional<bool> answer;
        OSStatus created;
    };
    // The order of the steps matters, because a missing answer is judged by the one before it:
    // after false it still refuses, after true it still allows. The final false then shows that a
    // permission once granted can be withdrawn.
    const Step steps[] = {{false, status::permissionDenied}, {std::nullopt, status::permissionDenied},
                          {true, status::ok}, {std::nullopt, status::ok}, {false, status::permissionDenied}};
    AudioObjectID tap = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.answer ? (*step.answer ? "granted" : "withdrawn") : "no answer");
        source = step.answer;
        AudioObjectID made = 0;
        EXPECT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({player}), &made), step.created);
        // Steps three and four succeed, so tap ends up as the one made in step four; a refused
        // step leaves made at 0 and does not overwrite it.
        if (made != 0) tap = made;
    }
    // One question for each of the five attempts, the refused ones included.
    EXPECT_EQ(asked, 5);

    ASSERT_NE(tap, 0u);
    TapDescription description;
    ASSERT_EQ(audio.getTapDescription(tap, &description), status::ok);
    // The source still answers false from the last step, so rewriting a tap made under an earlier
    // grant is refused as well.
    EXPECT_EQ(audio.setTapDescription(tap, description), status::permissionDenied);
    source = true;
    EXPECT_EQ(audio.setTapDescription(tap, description), status::ok);
}

// With mixdown off the tap has to name a device and one of its streams. The same description is
// corrected step by step, and the status tells the two mistakes apart: badDevice for an unknown
// UID, illegalOperation for a stream the device lacks.
TEST_F(AudioSystemObjectTest, AGlobalTapNeedsAnExistingDeviceStream) {
    auto description = TapDescription::stereoGlobalExcluding({player});
    description.mixdown = false;
    AudioObjectID tap = 0;
    description.deviceUID = "missing";
    EXPECT_EQ(audio.createProcessTap(description, &tap), status::badDevice);
    description.deviceUID = "speakers";
    // Stream indices start at 0 and speakers has one output stream, so 1 is out of range; its
    // input stream does not count.
    description.stream = 1;
    EXPECT_EQ(audio.createProcessTap(description, &tap), status::illegalOperation);
    description.stream = 0;
    EXPECT_EQ(audio.createProcessTap(description, &tap), status::ok);
}

// Builds an aggregate of both devices and a stereo tap, then checks which values come from all its
// members and which from the main sub-device alone.
TEST_F(AudioSystemObjectTest, AnAggregateListsItsMembersStreamsAndFollowsItsMainSubDevice) {
    AudioObjectID tap = 0;
    ASSERT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({player}), &tap), status::ok);
    const AggregateDeviceDescription description{
        .name = "HarluneAggregate-com.example.Player",
        .uid = "org.fenwold.harlune.aggregate.1",
        .isPrivate = true,
        .taps = {{readString(audio, tap, globalAddress(selector::tapUID)), false}},
        .tapAutoStart = true,
        .subDevices = {{"speakers", false}, {"surround", true}},
        .mainSubDevice = "speakers",
    };
    AudioObjectID aggregate = 0;
    ASSERT_EQ(audio.createAggregateDevice(description, &aggregate), status::ok);
    // A new aggregate goes to the end of the device list, and is listed there even though its
    // description is private.
    EXPECT_EQ(readList(audio, systemObject, globalAddress(selector::devices)).back(), aggregate);
    EXPECT_EQ(readString(audio, aggregate, globalAddress(selector::uid)), "org.fenwold.harlune.aggregate.1");
    EXPECT_EQ(read<std::uint32_t>(audio, aggregate, globalAddress(selector::transportType)), transport::aggregate);
    EXPECT_EQ(audio.aggregateDescription(aggregate), description);

    // Sub-devices' outputs in order; inputs are the sub-devices' then the tap's.
    EXPECT_EQ(channels(aggregate, scope::output), (std::vector<std::uint32_t>{2, 1}));
    // The 1 is the input of speakers and the 2 is the stereo tap; surround has no input and adds
    // nothing.
    EXPECT_EQ(channels(aggregate, scope::input), (std::vector<std::uint32_t>{1, 2}));
    // Rate and buffer size are those of speakers, the main sub-device; surround's 96000 has no
    // effect.
    EXPECT_EQ(read<double>(audio, aggregate, globalAddress(selector::nominalSampleRate)), 48000.0);
    EXPECT_EQ(read<std::uint32_t>(audio, aggregate, globalAddress(selector::bufferFrameSize)), 256u);

    // Its own input streams can be switched off.
    const auto inputs = readList(audio, aggregate, {selector::streams, scope::input, 0});
    ASSERT_EQ(inputs.size(), 2u);
    // A stream is an object with its own ID, so the switch is written to the stream and not to the
    // aggregate.
    EXPECT_EQ(write(audio, inputs[0], globalAddress(selector::streamActive), std::uint32_t{0}), status::ok);
    EXPECT_EQ(read<std::uint32_t>(audio, inputs[0], globalAddress(selector::streamActive)), 0u);

    // The main sub-device's format changes reach the aggregate and its listeners.
    RecordingListener listener;
    listener.listen(audio, aggregate, globalAddress(selector::nominalSampleRate));
    listener.listen(audio, aggregate, {selector::streamLayout, scope::output, 0});
    audio.setDeviceSampleRate("speakers", 44100.0);
    // The output layout joins the streams of all sub-devices, so a change to surround, which is
    // not the main one, counts too. Together with the new rate of speakers that makes the two
    // notifications expected next.
    audio.setDeviceLayout("surround", {2}, {});
    EXPECT_EQ(audio.deliverNotifications(), 2u);
    EXPECT_EQ(read<double>(audio, aggregate, globalAddress(selector::nominalSampleRate)), 44100.0);

    EXPECT_EQ(audio.destroyAggregateDevice(aggregate), status::ok);
    EXPECT_EQ(audio.destroyAggregateDevice(aggregate), status::badObject);
}

// The aggregate holds on to the tap's UID, not its object ID. The description fixes the UID as
// tap.player, so destroying the tap takes its stream away and making it again brings the stream
// back without touching the aggregate.
TEST_F(AudioSystemObjectTest, AnAggregateFollowsItsTapsAsTheyComeAndGo) {
    auto description = TapDescription::stereoMixdown({player});
    description.uid = "tap.player";
    AudioObjectID tap = 0;
    ASSERT_EQ(audio.createProcessTap(description, &tap), status::ok);
    AudioObjectID aggregate = 0;
    ASSERT_EQ(audio.createAggregateDevice({.uid = "org.fenwold.harlune.aggregate.2",
                                           .taps = {{"tap.player", false}},
                                           .subDevices = {{"speakers", false}},
                                           .mainSubDevice = "speakers"},
                                          &aggregate),
              status::ok);
    EXPECT_EQ(channels(aggregate, scope::input), (std::vector<std::uint32_t>{1, 2}));

    ASSERT_EQ(audio.destroyProcessTap(tap), status::ok);
    // What remains is the input of speakers; losing a tap does not end the aggregate.
    EXPECT_EQ(channels(aggregate, scope::input), (std::vector<std::uint32_t>{1}));
    // A tap made again under the UID the aggregate lists is its tap once more.
    ASSERT_EQ(audio.createProcessTap(description, &tap), status::ok);
    EXPECT_EQ(channels(aggregate, scope::input), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(AudioSystemObjectTest, AggregateDescriptionsNameExistingMembers) {
    struct Case {
        const char* what;
        AggregateDeviceDescription description;
        OSStatus expected;
    };
    // The status depends on the kind of mistake: a missing or taken UID is an illegalOperation, a
    // sub-device or main device that cannot be matched is a badDevice, and an unknown tap is a
    // badObject.
    const Case cases[] = {
        {"no UID", {.name = "A", .subDevices = {{"speakers", false}}}, status::illegalOperation},
        {"UID of an existing device", {.name = "A", .uid = "speakers"}, status::illegalOperation},
        {"unknown sub-device", {.name = "A", .uid = "a", .subDevices = {{"missing", false}}}, status::badDevice},
        {"main not a sub-device",
         {.name = "A", .uid = "a", .subDevices = {{"speakers", false}}, .mainSubDevice = "surround"},
         status::badDevice},
        {"unknown tap", {.name = "A", .uid = "a", .taps = {{"no-such-tap", false}}}, status::badObject},
    };
    for (const auto& c : cases) {
        AudioObjectID aggregate = 0;
        EXPECT_EQ(audio.createAggregateDevice(c.description, &aggregate), c.expected) << c.what;
    }
    // A refused description must leave no half-made aggregate behind.
    EXPECT_EQ(audio.liveCounts().aggregates, 0u);
}

// Follows one IOProc through create, start, stop and destroy, the order in which its ID is valid
// for these calls.
TEST_F(AudioSystemObjectTest, IOProcsAreCountedWhileTheyExistAndRun) {
    const AudioObjectID speakers = *audio.deviceID("speakers");
    AudioDeviceIOProcID ioProc = 0;
    ASSERT_EQ(audio.createIOProcID(speakers, &silentIOProc, nullptr, &ioProc), status::ok);
    ASSERT_EQ(audio.startDevice(speakers, ioProc), status::ok);
    // The IOProc and the device it runs on are counted separately.
    EXPECT_EQ(audio.liveCounts(), (AudioLiveCounts{.ioProcs = 1, .runningDevices = 1}));
    ASSERT_EQ(audio.stopDevice(speakers, ioProc), status::ok);
    ASSERT_EQ(audio.destroyIOProcID(speakers, ioProc), status::ok);
    // The device still exists and only the IOProc ID is stale, hence illegalOperation; an unknown
    // device, as in the next call, gives badObject.
    EXPECT_EQ(audio.startDevice(speakers, ioProc), status::illegalOperation);
    EXPECT_EQ(audio.createIOProcID(999, &silentIOProc, nullptr, &ioProc), status::badObject);
    EXPECT_EQ(audio.liveCounts(), AudioLiveCounts{});
}

}  // namespace
}  // namespace harlune::platform
