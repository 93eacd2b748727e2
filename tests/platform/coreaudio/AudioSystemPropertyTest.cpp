/*
 * Checks how the simulated audio system answers property queries: the bytes and sizes it returns,
 * the elements a control lives on, the statuses for refused calls and the effect of injected size
 * faults. The fixture sets up two devices of opposite make-up and a playing process, and the tests
 * address them by object ID plus a selector, scope and element. Most reads go through the support
 * header's typed readers; tests about sizes call propertyDataSize and getPropertyData themselves,
 * because the size that comes back is what they check.
 */
#include <gtest/gtest.h>

#include "platform/coreaudio/AudioSystemSupport.h"

namespace harlune::platform {
namespace {

using namespace testsupport;

// The two devices are opposites where the tests need it: speakers has two output streams, no input
// and a single volume with mute, while headset has an input, one volume per channel and no mute.
class AudioSystemPropertyTest : public ::testing::Test {
protected:
    AudioSystemPropertyTest() {
        speakers = audio.addDevice({.uid = "speakers", .name = "Speakers", .outputStreams = {2, 1}, .bufferFrameSize = 256});
        headset = audio.addDevice({.uid = "headset",
                                   .name = "Headset",
                                   .transportType = transport::usb,
                                   .outputStreams = {2},
                                   .inputStreams = {1},
                                   .sampleRate = 44100.0,
                                   .volumeControl = VolumeControl::perChannel,
                                   .volume = 0.5f,
                                   .hasMute = false});
        player = audio.addProcess({.pid = 501, .bundleID = "com.example.Player", .playing = true});
    }

    AudioSystem audio;
    AudioObjectID speakers = 0;
    AudioObjectID headset = 0;
    AudioObjectID player = 0;
};

// Lists follow the order in which objects were added. No test code has chosen a default here, so
// the first device added serves as both default outputs.
TEST_F(AudioSystemPropertyTest, ListsAndScalarsAreByteExact) {
    EXPECT_EQ(readList(audio, systemObject, globalAddress(selector::devices)), (std::vector{speakers, headset}));
    EXPECT_EQ(readList(audio, systemObject, globalAddress(selector::processes)), (std::vector{player}));
    EXPECT_EQ(read<AudioObjectID>(audio, systemObject, globalAddress(selector::defaultOutput)), speakers);
    EXPECT_EQ(read<AudioObjectID>(audio, systemObject, globalAddress(selector::defaultSystemOutput)), speakers);

    EXPECT_EQ(readString(audio, headset, globalAddress(selector::name)), "Headset");
    EXPECT_EQ(readString(audio, headset, globalAddress(selector::uid)), "headset");
    EXPECT_EQ(read<std::uint32_t>(audio, headset, globalAddress(selector::transportType)), transport::usb);
    EXPECT_EQ(read<double>(audio, headset, globalAddress(selector::nominalSampleRate)), 44100.0);
    EXPECT_EQ(read<std::uint32_t>(audio, speakers, globalAddress(selector::bufferFrameSize)), 256u);
    EXPECT_EQ(read<std::uint32_t>(audio, speakers, {selector::mute, scope::output, 0}), 0u);

    EXPECT_EQ(read<std::int32_t>(audio, player, globalAddress(selector::processPID)), 501);
    EXPECT_EQ(readString(audio, player, globalAddress(selector::processBundleID)), "com.example.Player");
    // Flags are read as 32-bit integers, so a playing process answers 1.
    EXPECT_EQ(read<std::uint32_t>(audio, player, globalAddress(selector::processRunningOutput)), 1u);
    // A 4-byte read of an 8-byte rate copies 4 bytes and says so.
    std::uint32_t size = 4;
    std::uint32_t half = 0;
    // A buffer shorter than the value is not an error: the status is ok, and the returned size is
    // the only sign that the value is incomplete.
    EXPECT_EQ(audio.getPropertyData(headset, globalAddress(selector::nominalSampleRate), &size, &half), status::ok);
    EXPECT_EQ(size, 4u);
}

TEST_F(AudioSystemPropertyTest, StreamLayoutIsABufferListOfTheDevicesShape) {
    const auto bytes = readBytes(audio, speakers, {selector::streamLayout, scope::output, 0});
    ASSERT_EQ(bytes.size(), audioBufferListSize(2));
    // One buffer takes 24 bytes on a 64-bit platform: a 4-byte count padded to 8, then 16 for two
    // 4-byte fields and a pointer.
    ASSERT_EQ(audioBufferListSize(1), 24u);
    const auto* list = reinterpret_cast<const AudioBufferList*>(bytes.data());
    ASSERT_EQ(list->bufferCount, 2u);
    EXPECT_EQ(list->buffers[0].channels, 2u);
    // The byte size covers one cycle of interleaved floats: 256 frames times 2 channels times 4
    // bytes is 2048.
    EXPECT_EQ(list->buffers[0].byteSize, 256u * 2 * sizeof(float));
    EXPECT_EQ(list->buffers[1].channels, 1u);

    // No input streams: a bare count, smaller than a list with one buffer.
    EXPECT_EQ(readBytes(audio, speakers, {selector::streamLayout, scope::input, 0}).size(), audioBufferListSize(0));
    EXPECT_EQ(readList(audio, headset, {selector::streams, scope::input, 0}).size(), 1u);
    // The global scope joins both directions, so headset's one input and one output stream make 2.
    EXPECT_EQ(readList(audio, headset, globalAddress(selector::streams)).size(), 2u);
}

// Element 0 is the main element and channels count from 1. Speakers has its volume on element 0
// alone; headset, with two output channels, has it on elements 1 and 2 and nowhere else.
TEST_F(AudioSystemPropertyTest, VolumeLivesOnTheMainElementOrOnePerChannel) {
    const AudioPropertyAddress mainVolume{selector::volume, scope::output, 0};
    EXPECT_TRUE(audio.hasProperty(speakers, mainVolume));
    EXPECT_FALSE(audio.hasProperty(speakers, {selector::volume, scope::output, 1}));
    EXPECT_FALSE(audio.hasProperty(headset, mainVolume));
    EXPECT_TRUE(audio.hasProperty(headset, {selector::volume, scope::output, 1}));
    EXPECT_TRUE(audio.hasProperty(headset, {selector::volume, scope::output, 2}));
    EXPECT_FALSE(audio.hasProperty(headset, {selector::volume, scope::output, 3}));
    EXPECT_FALSE(audio.hasProperty(headset, {selector::mute, scope::output, 0}));

    EXPECT_EQ(read<float>(audio, headset, {selector::volume, scope::output, 2}), 0.5f);
    // A volume outside 0 to 1 is accepted and clamped, not refused: 1.7 is stored as 1.0, and -0.3
    // below as 0.0.
    EXPECT_EQ(write(audio, speakers, mainVolume, 1.7f), status::ok);
    EXPECT_EQ(read<float>(audio, speakers, mainVolume), 1.0f);
    EXPECT_EQ(write(audio, speakers, mainVolume, -0.3f), status::ok);
    EXPECT_EQ(read<float>(audio, speakers, mainVolume), 0.0f);
}

TEST_F(AudioSystemPropertyTest, RefusalsCarryTheStatusesCallersActOn) {
    struct Case {
        const char* what;
        OSStatus status;
        OSStatus expected;
    };
    const AudioObjectID gone = 999;
    std::uint32_t size = 0;
    // The calls run while the table is being filled, from top to bottom, and the loop afterwards
    // only compares. The wrong size comes from the float literal, which passes 4 bytes where the
    // rate takes 8; the read-only case passes a value of the right size, so that its refusal is
    // about writing at all.
    const Case cases[] = {
        {"unknown object", audio.propertyDataSize(gone, globalAddress(selector::name), &size), status::badObject},
        {"unknown selector", audio.propertyDataSize(speakers, globalAddress(fourCC("zzzz")), &size), status::unknownProperty},
        {"wrong value size", write(audio, speakers, globalAddress(selector::nominalSampleRate), 48000.0f), status::unspecified},
        {"read-only property", write(audio, speakers, globalAddress(selector::transportType), transport::usb),
         status::illegalOperation},
        {"default to a non-device", write(audio, systemObject, globalAddress(selector::defaultOutput), player), status::badDevice},
        {"remove an unknown listener", audio.removePropertyListener(speakers, globalAddress(selector::name), &RecordingListener::proc, nullptr),
         status::illegalOperation},
        {"listen on an unknown object", audio.addPropertyListener(gone, globalAddress(selector::name), &RecordingListener::proc, nullptr),
         status::badObject},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
}

// An injected fault changes the size of one matching answer and is then spent, so each part of the
// test injects its own.
TEST_F(AudioSystemPropertyTest, InjectedAnswerSizesGiveShortAndOversizedAnswers) {
    const auto devices = globalAddress(selector::devices);
    // An odd size query (not a multiple of 4).
    audio.injectFault(AnswerSizeFault{.operation = AudioOperation::propertyDataSize, .selector = selector::devices, .bytes = 6});
    std::uint32_t size = 0;
    ASSERT_EQ(audio.propertyDataSize(systemObject, devices, &size), status::ok);
    EXPECT_EQ(size, 6u);
    // The true size again: two devices at 4 bytes each.
    ASSERT_EQ(audio.propertyDataSize(systemObject, devices, &size), status::ok);
    EXPECT_EQ(size, 8u) << "the fault was used up";

    // An answer that claims more than the caller's buffer: it reports the claim, copies only
    // what fits.
    audio.injectFault(AnswerSizeFault{.object = systemObject, .selector = selector::devices, .bytes = 12});
    // The call is told of 8 bytes, so only the first two slots belong to its buffer; the 77 in the
    // third would be overwritten if the claimed 12 bytes were really copied.
    AudioObjectID ids[3] = {0, 0, 77};
    size = 8;
    ASSERT_EQ(audio.getPropertyData(systemObject, devices, &size, ids), status::ok);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(ids[0], speakers);
    EXPECT_EQ(ids[2], 77u) << "nothing written past the buffer";

    // A short answer: fewer bytes than the value has.
    audio.injectFault(AnswerSizeFault{.selector = selector::defaultOutput, .bytes = 2});
    // The typed reader wants exactly the 4 bytes of an ID, so an answer of 2 becomes nullopt
    // instead of a half-filled value.
    EXPECT_EQ(read<AudioObjectID>(audio, systemObject, globalAddress(selector::defaultOutput)), std::nullopt);
}

TEST_F(AudioSystemPropertyTest, RemovingTheDefaultOutputMovesItAndNotifies) {
    RecordingListener listener;
    listener.listen(audio, systemObject, globalAddress(selector::defaultOutput));
    // The system output is moved away beforehand, so removing speakers has only the default output
    // left to move.
    audio.setDefaultSystemOutput("headset");
    ASSERT_TRUE(audio.removeDevice("speakers"));
    EXPECT_EQ(audio.defaultOutputUID(), "headset");
    EXPECT_EQ(audio.defaultSystemOutputUID(), "headset");
    audio.deliverNotifications();
    // The listener is called once, for the default output it registered for, and not for the
    // device list that changed as well.
    EXPECT_EQ(listener.taken(), (std::vector<RecordingListener::Call>{{systemObject, selector::defaultOutput}}));
    // The removed device's objects are gone.
    std::uint32_t size = 0;
    EXPECT_EQ(audio.propertyDataSize(speakers, globalAddress(selector::name), &size), status::badObject);
}

// A process added with a responsible pid reports that one, so 502 gives 501. A process without one
// answers with its own pid, and so does a pid that was never added.
TEST_F(AudioSystemPropertyTest, ProcessesReportTheirResponsibleApplication) {
    audio.addProcess({.pid = 502, .bundleID = "com.example.Player.helper", .responsiblePID = 501});
    EXPECT_EQ(audio.responsiblePID(502), 501);
    EXPECT_EQ(audio.responsiblePID(501), 501);
    EXPECT_EQ(audio.responsiblePID(9999), 9999);
}

}  // namespace
}  // namespace harlune::platform
