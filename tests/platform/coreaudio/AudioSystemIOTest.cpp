/*
 * Runs whole I/O cycles on a simulated audio system and compares what taps, IOProcs and output
 * devices receive with signals rendered separately by the tests. A typical test adds devices and
 * processes, makes a tap, builds an aggregate that names the tap by UID, and installs a probe on
 * that aggregate; this order is needed because each step uses what the one before returned. Cycles
 * then move the processes' signals on, the probe gathers what its IOProc was given, and a capture
 * gathers what a device played. Samples are compared for exact equality, so a shift of a single
 * frame fails.
 */
#include <gtest/gtest.h>

#include "platform/coreaudio/AudioSystemSupport.h"
#include "platform/coreaudio/IOProcProbe.h"

namespace harlune::platform {
namespace {

using namespace testsupport;

// The fixture adds its devices without naming a sample rate, so the expected signals rely on this
// value being the rate those devices run at.
constexpr double rate = 48000.0;
// One normal cycle moves a fixture device on by this many frames, so the tests write positions as
// multiples of it: after three cycles a playing signal stands at frame 768.
constexpr std::uint32_t frames = 256;

// Gives interleaved left and right samples for count frames starting at frame first, so the result
// is twice as long as count. For example, stereo(player, 512, 256) holds 512 samples covering
// frames 512 to 767.
std::vector<float> stereo(const ProcessSignal& signal, std::uint64_t first, std::uint32_t count) {
    std::vector<float> samples(2 * std::size_t(count));
    renderSignal(signal, rate, first, count, samples.data());
    return samples;
}

// Takes its length from a and indexes b without a check, so b must be at least as long.
std::vector<float> sum(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> result(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) result[i] = a[i] + b[i];
    return result;
}

// createProcessTap returns an object ID, while an aggregate's description lists its taps by UID;
// this reads the one from the other.
std::string tapUID(AudioSystem& audio, AudioObjectID tap) {
    return readString(audio, tap, globalAddress(selector::tapUID));
}

// The three signals differ, so hearing the wrong process, or one too many, breaks the exact
// comparison.
const ProcessSignal player = ProcessSignal::sine(440.0, 660.0, 0.5f);
const ProcessSignal radio = ProcessSignal::sine(300.0, 500.0, 0.25f);
const ProcessSignal chat = ProcessSignal::impulseTrain(100, 0.75f);

class AudioSystemIOTest : public ::testing::Test {
protected:
    AudioSystemIOTest() {
        // The speakers are the default output in these tests, so the player and the radio, which
        // name no output device, play here.
        audio.addDevice({.uid = "speakers", .name = "Speakers", .bufferFrameSize = frames});
        audio.addDevice({.uid = "headset", .name = "Headset", .bufferFrameSize = frames});
        playerID = audio.addProcess({.pid = 501, .bundleID = "org.example.player", .playing = true, .signal = player});
        radioID = audio.addProcess({.pid = 502, .bundleID = "org.example.radio", .playing = true, .signal = radio});
        // The chat is sent to the headset, which is why it is absent from what the tests expect of
        // the speakers' captured output.
        chatID = audio.addProcess(
            {.pid = 503, .bundleID = "org.example.chat", .outputDeviceUID = "headset", .playing = true, .signal = chat});
    }

    // An aggregate on the speakers reading one tap, with the probe as its running IOProc.
    AudioObjectID aggregateOn(const TapDescription& description, AudioObjectID* outTap = nullptr) {
        AudioObjectID tap = 0;
        EXPECT_EQ(audio.createProcessTap(description, &tap), status::ok);
        if (outTap) *outTap = tap;
        AudioObjectID aggregate = 0;
        EXPECT_EQ(audio.createAggregateDevice(
                      {.name = "A", .uid = "aggregate", .taps = {{tapUID(audio, tap), false}}, .subDevices = {{"speakers", false}}},
                      &aggregate),
                  status::ok);
        // The IOProc's ID is not handed back; tests that need to end this probe's calls destroy
        // the aggregate instead.
        AudioDeviceIOProcID ioProc = 0;
        EXPECT_EQ(probe.install(audio, aggregate, &ioProc), status::ok);
        return aggregate;
    }

    AudioSystem audio;
    IOProcProbe probe;
    AudioObjectID playerID = 0;
    AudioObjectID radioID = 0;
    AudioObjectID chatID = 0;
};

TEST_F(AudioSystemIOTest, AMixdownTapDeliversExactlyItsProcessAndAMutedTapSilencesItsDirectOutput) {
    // The capture starts before the first cycle, so the recording and the tap both begin at frame
    // 0 and can be compared with the same range.
    ASSERT_TRUE(audio.startCapture("speakers"));
    AudioObjectID tap = 0;
    aggregateOn(TapDescription::stereoMixdown({playerID}), &tap);
    audio.runCycles(3);
    // The tap hears the player alone; the speakers play both processes directly.
    EXPECT_EQ(probe.inputStream(0), stereo(player, 0, 3 * frames));
    EXPECT_EQ(audio.capturedOutput("speakers"), sum(stereo(player, 0, 3 * frames), stereo(radio, 0, 3 * frames)));

    // The description is read back and one field changed, so that the update alters the muting and
    // keeps the tap's process list as it was.
    TapDescription description;
    ASSERT_EQ(audio.getTapDescription(tap, &description), status::ok);
    description.muteBehavior = TapMuteBehavior::muted;
    ASSERT_EQ(audio.setTapDescription(tap, description), status::ok);
    // Starting the capture again drops what was recorded. The next recording therefore begins at
    // frame 3 * 256 = 768 and holds two cycles, while the probe keeps adding up and by then has
    // five cycles from frame 0.
    ASSERT_TRUE(audio.startCapture("speakers"));
    audio.runCycles(2);
    EXPECT_EQ(probe.inputStream(0), stereo(player, 0, 5 * frames));
    EXPECT_EQ(audio.capturedOutput("speakers"), stereo(radio, 3 * frames, 2 * frames)) << "only the untapped radio is heard";

    // Without the capture permission the tap delivers silence.
    audio.setCapturePermission(false);
    audio.runCycles(1);
    // Just the last call is examined, because inputStream would join this silent cycle to the five
    // audible ones before it.
    const auto last = probe.calls.back().inputData[0];
    EXPECT_EQ(last, std::vector<float>(2 * frames, 0.0f));
}

TEST_F(AudioSystemIOTest, AGlobalTapHearsEveryProcessButTheExcludedOnes) {
    // On one device stream, with the stream's channel count: the player and the radio play to
    // the speakers (the default output); the chat plays to the headset.
    auto onSpeakers = TapDescription::stereoGlobalExcluding({radioID});
    // With mixdown off, the tap follows the one stream named below instead of the whole system.
    // The chat is not on the exclusion list, so its absence from the result shows that the device
    // filter works.
    onSpeakers.mixdown = false;
    onSpeakers.deviceUID = "speakers";
    onSpeakers.stream = 0;
    aggregateOn(onSpeakers);
    audio.runCycles(2);
    EXPECT_EQ(probe.inputStream(0), stereo(player, 0, 2 * frames));
    // The first aggregate must go before the helper builds another under the same UID with the
    // same probe; otherwise two IOProcs would be recording into one list.
    ASSERT_EQ(audio.destroyAggregateDevice(*audio.deviceID("aggregate")), status::ok);

    // System-wide: everything but the excluded, each from where it has got to by now.
    probe.calls.clear();
    // The processes kept playing through the two earlier cycles, so this tap starts at frame 512.
    // That holds for the chat as well, although nothing had listened to it until now.
    aggregateOn(TapDescription::stereoGlobalExcluding({radioID}));
    audio.runCycles(2);
    EXPECT_EQ(probe.inputStream(0), sum(stereo(player, 2 * frames, 2 * frames), stereo(chat, 2 * frames, 2 * frames)));
}

TEST_F(AudioSystemIOTest, ATapHearsItsProcessFromWhereItIsAndCarriesOnThroughChanges) {
    ASSERT_TRUE(audio.startCapture("speakers"));
    audio.runCycles(2);  // nobody taps the player yet; it moves on with the speakers' clock
    aggregateOn(TapDescription::stereoMixdown({playerID}));
    audio.runCycles(1);
    audio.setDeviceVolume("headset", mainElement, 0.5f);  // a change every device's I/O follows
    audio.runCycles(1);
    // The tap was made after two cycles and then ran for two, so it covers frames 512 to 1023. Had
    // the volume change restarted the reader, the second half would not continue the first.
    EXPECT_EQ(probe.inputStream(0), stereo(player, 2 * frames, 2 * frames));
    // The capture has run since before the tap existed, so it covers all four cycles, frames 0 to
    // 1023, without a gap where the tap joined.
    EXPECT_EQ(audio.capturedOutput("speakers"), sum(stereo(player, 0, 4 * frames), stereo(radio, 0, 4 * frames)))
        << "an unmuted tap leaves the direct sound as it was";

    // A second listener made later joins at the same place as the first.
    probe.calls.clear();
    IOProcProbe second;
    AudioObjectID tap = 0;
    ASSERT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({playerID}), &tap), status::ok);
    AudioObjectID aggregate = 0;
    // This aggregate sits on the headset while the player plays to the speakers, so the same
    // position must be reached through another device's clock.
    ASSERT_EQ(audio.createAggregateDevice(
                  {.name = "B", .uid = "second", .taps = {{tapUID(audio, tap), false}}, .subDevices = {{"headset", false}}},
                  &aggregate),
              status::ok);
    AudioDeviceIOProcID ioProc = 0;
    ASSERT_EQ(second.install(audio, aggregate, &ioProc), status::ok);
    audio.runCycles(1);
    // Four cycles have passed, so both listeners must get frames 1024 to 1279. The headset's
    // volume of 0.5 does not scale what the tap delivers there.
    EXPECT_EQ(probe.inputStream(0), stereo(player, 4 * frames, frames));
    EXPECT_EQ(second.inputStream(0), stereo(player, 4 * frames, frames));
}

TEST_F(AudioSystemIOTest, AProcessIsHeardOnlyWhilePlayingAndResumesWhereItPaused) {
    ASSERT_TRUE(audio.startCapture("headset"));
    audio.runCycles(1);
    // Process 503 is the chat, the one process on the headset, so its pause leaves pure silence in
    // the recording.
    audio.setProcessPlaying(503, false);
    audio.runCycles(1);
    audio.setProcessPlaying(503, true);
    audio.runCycles(1);
    auto expected = stereo(chat, 0, frames);
    // The sizes count samples, not frames: the first cycle fills 512, and growing to 1024 adds 512
    // zeros, which is one silent stereo cycle.
    expected.resize(4 * frames, 0.0f);
    // The chat goes on at frame 256, where it paused, and not at frame 512, where the device's
    // clock has got to.
    const auto resumed = stereo(chat, frames, frames);
    expected.insert(expected.end(), resumed.begin(), resumed.end());
    EXPECT_EQ(audio.capturedOutput("headset"), expected);
}

TEST(AudioSystemIOLayoutTest, AnAggregateGetsBuffersShapedLikeItsLayout) {
    AudioSystem audio;
    audio.addDevice({.uid = "desk", .name = "Desk", .outputStreams = {2}, .inputStreams = {1}, .bufferFrameSize = 256});
    // The two devices differ in rate, buffer size and channel count, so that the results below
    // show which of them each property of the aggregate comes from.
    audio.addDevice({.uid = "mono", .name = "Mono", .outputStreams = {1}, .sampleRate = 44100.0, .bufferFrameSize = 128});
    const AudioObjectID process = audio.addProcess({.pid = 7, .playing = true, .signal = player});
    AudioObjectID tap = 0;
    ASSERT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({process}), &tap), status::ok);
    AudioObjectID aggregate = 0;
    ASSERT_EQ(audio.createAggregateDevice({.name = "A",
                                           .uid = "aggregate",
                                           .taps = {{tapUID(audio, tap), true}},
                                           .subDevices = {{"desk", false}, {"mono", true}},
                                           .mainSubDevice = "mono"},
                                          &aggregate),
              status::ok);
    IOProcProbe probe;
    AudioDeviceIOProcID ioProc = 0;
    ASSERT_EQ(probe.install(audio, aggregate, &ioProc), status::ok);
    // The sub-device's input stream is switched off: it keeps its place, without data.
    const auto inputStreams = readList(audio, aggregate, {selector::streams, scope::input, 0});
    // The desk's input comes first in the list and the tap's stream after it, so index 0 switches
    // off the desk's input and leaves the tap active.
    ASSERT_EQ(write(audio, inputStreams[0], globalAddress(selector::streamActive), std::uint32_t{0}), status::ok);
    audio.runCycles(1);

    // The main sub-device's buffer size (128 frames) shapes every buffer.
    using Buffer = IOProcProbe::Buffer;
    ASSERT_EQ(probe.calls.size(), 1u);
    const auto& call = probe.calls[0];
    // Buffers follow the order of the sub-devices, with four bytes to a float: the desk's stereo
    // stream takes 2 * 128 * 4 = 1024 bytes and the mono stream 512.
    EXPECT_EQ(call.outputs, (std::vector<Buffer>{{2, 2 * 128 * 4, true}, {1, 128 * 4, true}}));
    // The inactive stream still has its channel count and its 512 bytes here, but no data pointer.
    // An IOProc must therefore test the pointer, and later streams keep their index.
    EXPECT_EQ(call.inputs, (std::vector<Buffer>{{1, 128 * 4, false}, {2, 2 * 128 * 4, true}}));
    // The tap runs on the aggregate's clock (the main sub-device's rate).
    std::vector<float> expected(2 * 128);
    // The signal is rendered directly because the stereo helper assumes 48000 Hz, while this
    // aggregate runs at 44100.
    renderSignal(player, 44100.0, 0, 128, expected.data());
    EXPECT_EQ(call.inputData[1], expected);

    // And the layout the system reports is that shape.
    for (auto [direction, buffers] : {std::pair{scope::output, call.outputs}, std::pair{scope::input, call.inputs}}) {
        const auto bytes = readBytes(audio, aggregate, {selector::streamLayout, direction, 0});
        // The list is a view into bytes and stays valid only while that vector lives, hence the
        // separate local variable.
        const auto* list = reinterpret_cast<const AudioBufferList*>(bytes.data());
        // This has to be an ASSERT: the loop below indexes the reported list by the expected count
        // and would read past a shorter one.
        ASSERT_EQ(list->bufferCount, buffers.size());
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            EXPECT_EQ(list->buffers[i].channels, buffers[i].channels);
            EXPECT_EQ(list->buffers[i].byteSize, buffers[i].byteSize);
        }
    }
    EXPECT_EQ(call.device, aggregate);
    EXPECT_TRUE(call.realtime);
    // The real-time mark belongs to the IOProc's call and must not stay on the test's own thread
    // after the cycle.
    EXPECT_FALSE(isRealtimeThread());
}

TEST(AudioSystemIOMixTest, AnOutputDevicePlaysWhatItsAggregatesWroteTimesItsVolume) {
    AudioSystem audio;
    audio.addDevice({.uid = "stereo", .name = "Stereo", .outputStreams = {2}, .bufferFrameSize = 64, .volume = 0.5f});
    audio.addDevice({.uid = "room",
                     .name = "Room",
                     .outputStreams = {1, 2},
                     .bufferFrameSize = 64,
                     .volumeControl = VolumeControl::perChannel});
    // Channels are numbered from 1 across the device's streams: the mono stream is channel 1 and
    // the stereo stream channels 2 and 3. This lowers the right side of the second stream alone.
    audio.setDeviceVolume("room", 3, 0.25f);
    ASSERT_TRUE(audio.startCapture("stereo"));
    ASSERT_TRUE(audio.startCapture("room"));
    AudioObjectID first = 0;
    AudioObjectID second = 0;
    ASSERT_EQ(audio.createAggregateDevice({.name = "1", .uid = "first", .subDevices = {{"stereo", false}, {"room", true}}}, &first),
              status::ok);
    ASSERT_EQ(audio.createAggregateDevice({.name = "2", .uid = "second", .subDevices = {{"room", false}}}, &second), status::ok);
    // One value goes to each output buffer. The first aggregate has three, the stereo device's and
    // then the room's two; the second has just the room's two. All the values are exact in binary,
    // so the sums can be compared for equality.
    IOProcProbe one{.outputValues = {0.5f, 0.25f, 0.125f}};
    IOProcProbe two{.outputValues = {0.5f, 0.5f}};
    AudioDeviceIOProcID ioProc = 0;
    ASSERT_EQ(one.install(audio, first, &ioProc), status::ok);
    ASSERT_EQ(two.install(audio, second, &ioProc), status::ok);
    audio.runCycles(2);

    auto constant = [](std::size_t samples, float value) { return std::vector<float>(samples, value); };
    // 0.5 written at volume 0.5 gives 0.25, over two cycles of 64 frames with two channels.
    EXPECT_EQ(audio.capturedOutput("stereo"), constant(2 * 128, 0.25f));
    // The room's first stream gets 0.25 from the first aggregate and 0.5 from the second.
    EXPECT_EQ(audio.capturedOutput("room", 0), constant(128, 0.75f)) << "both aggregates, volume 1";
    std::vector<float> second2;
    // The second stream adds 0.125 and 0.5 to 0.625; its left sample stays at that and its right
    // one becomes 0.15625.
    for (int i = 0; i < 128; ++i) second2.insert(second2.end(), {0.625f, 0.625f * 0.25f});
    EXPECT_EQ(audio.capturedOutput("room", 1), second2) << "channel 3 at volume 0.25";

    audio.setDeviceMute("stereo", true);
    ASSERT_TRUE(audio.startCapture("stereo"));
    audio.runCycles(1);
    EXPECT_EQ(audio.capturedOutput("stereo"), constant(2 * 64, 0.0f));
}

// A change plans again only the devices it touches; these are the ones that reach a device the
// change does not name: a recorded device hears the aggregates already running on it, and stops
// hearing one that stops or goes, while the other plays on.
TEST(AudioSystemIOMixTest, ADeviceHearsItsAggregatesAsTheyStartStopAndGo) {
    AudioSystem audio;
    audio.addDevice({.uid = "stereo", .name = "Stereo", .bufferFrameSize = 64});
    AudioObjectID first = 0;
    AudioObjectID second = 0;
    ASSERT_EQ(audio.createAggregateDevice({.name = "1", .uid = "first", .subDevices = {{"stereo", false}}}, &first),
              status::ok);
    ASSERT_EQ(audio.createAggregateDevice({.name = "2", .uid = "second", .subDevices = {{"stereo", false}}}, &second),
              status::ok);
    IOProcProbe one{.outputValues = {0.5f}};
    IOProcProbe two{.outputValues = {0.25f}};
    AudioDeviceIOProcID firstProc = 0;
    // The IDs are kept apart because one aggregate is later stopped and started again by its own.
    AudioDeviceIOProcID secondProc = 0;
    ASSERT_EQ(one.install(audio, first, &firstProc), status::ok);
    ASSERT_EQ(two.install(audio, second, &secondProc), status::ok);
    audio.runCycles(1);

    auto constant = [](float value) { return std::vector<float>(2 * 64, value); };
    // The capture begins while both aggregates are running, so the speakers' plan has to pick up
    // writers that nothing in this call mentions.
    ASSERT_TRUE(audio.startCapture("stereo"));
    audio.runCycles(1);
    EXPECT_EQ(audio.capturedOutput("stereo"), constant(0.75f)) << "recorded after both started";

    ASSERT_EQ(audio.stopDevice(second, secondProc), status::ok);
    // A fresh capture leaves the earlier mix of 0.75 out, so the comparison covers one cycle with
    // the first aggregate alone.
    ASSERT_TRUE(audio.startCapture("stereo"));
    audio.runCycles(1);
    EXPECT_EQ(audio.capturedOutput("stereo"), constant(0.5f));

    ASSERT_EQ(audio.startDevice(second, secondProc), status::ok);
    // The second is running again before the first goes, so the 0.25 that remains must come from
    // the second, and a destroyed aggregate needs no stop beforehand.
    ASSERT_EQ(audio.destroyAggregateDevice(first), status::ok);
    ASSERT_TRUE(audio.startCapture("stereo"));
    audio.runCycles(1);
    EXPECT_EQ(audio.capturedOutput("stereo"), constant(0.25f));
}

TEST_F(AudioSystemIOTest, ARunningTapFollowsItsProcessStartingAndStopping) {
    // The pause is seen here through a tap's input and not through a device's recording, so the
    // tap must keep delivering buffers, filled with zeros, while its process is silent.
    aggregateOn(TapDescription::stereoMixdown({radioID}));
    audio.runCycles(1);
    audio.setProcessPlaying(502, false);
    audio.runCycles(1);
    audio.setProcessPlaying(502, true);
    audio.runCycles(1);
    // Silent while paused, then on from where the process stopped.
    auto expected = stereo(radio, 0, frames);
    // 512 samples of sound grow to 1024, adding one cycle of silence; the radio then goes on from
    // frame 256.
    expected.resize(4 * std::size_t(frames), 0.0f);
    const auto again = stereo(radio, frames, frames);
    expected.insert(expected.end(), again.begin(), again.end());
    EXPECT_EQ(probe.inputStream(0), expected);
}

// A tap's reader is where its own cycles took it, not where the process is: an oversized cycle
// puts it ahead. Planning other devices leaves that place alone, and so does planning the reader
// again later.
TEST_F(AudioSystemIOTest, ATapReadsOnFromWhereItWasWhileOtherDevicesArePlannedAgain) {
    const AudioObjectID aggregate = aggregateOn(TapDescription::stereoMixdown({playerID}));
    // This cycle takes the tap's reader to frame 8192 while the processes themselves move on by
    // 256, so the two positions can be told apart afterwards.
    audio.injectFault(IOCycleFault{.kind = IOCycleFaultKind::oversizedBuffer, .device = aggregate, .frames = 8192});
    audio.runCycles(1);

    AudioObjectID chatTap = 0;
    ASSERT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({chatID}), &chatTap), status::ok);
    AudioObjectID other = 0;
    ASSERT_EQ(audio.createAggregateDevice({.name = "B",
                                           .uid = "other",
                                           .taps = {{tapUID(audio, chatTap), false}},
                                           .subDevices = {{"headset", false}}},
                                          &other),
              status::ok);
    IOProcProbe otherProbe;
    AudioDeviceIOProcID otherProc = 0;
    ASSERT_EQ(otherProbe.install(audio, other, &otherProc), status::ok);
    audio.runCycles(1);

    AudioDeviceIOProcID idle = 0;  // never started: the reader is only planned again
    ASSERT_EQ(audio.createIOProcID(aggregate, &IOProcProbe::proc, &probe, &idle), status::ok);
    audio.runCycles(1);
    // The reader delivers 0 to 8191, then 8192 to 8447 after the other aggregate is added, then
    // 8448 to 8703 after its own device is planned again. Falling back to the process's position
    // would repeat samples.
    EXPECT_EQ(probe.inputStream(0), stereo(player, 0, 8192 + 2 * frames));
    // The chat's tap was made after one cycle, so it starts at frame 256, untouched by the
    // oversized cycle of the other aggregate.
    EXPECT_EQ(otherProbe.inputStream(0), stereo(chat, frames, 2 * frames));
}

TEST_F(AudioSystemIOTest, IOCycleFaultsShapeTheBuffersOfTheirCycles) {
    const AudioObjectID aggregate = aggregateOn(TapDescription::stereoMixdown({playerID}));
    audio.injectFault(IOCycleFault{.kind = IOCycleFaultKind::oversizedBuffer, .device = aggregate, .frames = 8192});
    // With count set to nullopt this fault lasts until it is cleared, whereas the one above, which
    // gives no count, applies to a single cycle.
    audio.injectFault(IOCycleFault{
        .kind = IOCycleFaultKind::shortOutputBuffer, .device = aggregate, .frames = 100, .stream = 0, .count = std::nullopt});
    audio.runCycles(3);
    ASSERT_EQ(probe.calls.size(), 3u);
    using Buffer = IOProcProbe::Buffer;
    EXPECT_EQ(probe.calls[0].inputs, (std::vector<Buffer>{{2, 2 * 8192 * 4, true}}));
    // Both faults meet in the first cycle: the input has 8192 frames, yet the output is cut to
    // 100, or 800 bytes. An IOProc cannot take its output size from its input.
    EXPECT_EQ(probe.calls[0].outputs, (std::vector<Buffer>{{2, 2 * 100 * 4, true}}));
    for (int i : {1, 2}) {
        EXPECT_EQ(probe.calls[i].inputs, (std::vector<Buffer>{{2, 2 * frames * 4, true}}));
        EXPECT_EQ(probe.calls[i].outputs, (std::vector<Buffer>{{2, 2 * 100 * 4, true}}));
    }
    // The oversized cycle still delivered the tap's samples, and the next ones continue from there.
    EXPECT_EQ(probe.inputStream(0), stereo(player, 0, 8192 + 2 * frames));
    audio.clearFaults();
    audio.runCycles(1);
    EXPECT_EQ(probe.calls.back().outputs, (std::vector<Buffer>{{2, 2 * frames * 4, true}}));
}

TEST_F(AudioSystemIOTest, AnIOProcRunsOnlyBetweenStartAndStop) {
    const AudioObjectID speakers = *audio.deviceID("speakers");
    AudioDeviceIOProcID ioProc = 0;
    // Creating an IOProc does not start it, unlike the probe's install, so the cycle that follows
    // must make no call.
    ASSERT_EQ(audio.createIOProcID(speakers, &IOProcProbe::proc, &probe, &ioProc), status::ok);
    audio.runCycles(1);
    EXPECT_TRUE(probe.calls.empty());
    ASSERT_EQ(audio.startDevice(speakers, ioProc), status::ok);
    audio.runCycles(2);
    ASSERT_EQ(audio.stopDevice(speakers, ioProc), status::ok);
    audio.runCycles(2);
    // Five cycles have run, and only the two between start and stop reached the probe.
    EXPECT_EQ(probe.calls.size(), 2u);

    // A failed stop leaves it running; a destroyed aggregate takes its IOProcs along.
    ASSERT_EQ(audio.startDevice(speakers, ioProc), status::ok);
    audio.injectFault(AudioFault{.operation = AudioOperation::stopDevice, .status = status::unspecified});
    EXPECT_EQ(audio.stopDevice(speakers, ioProc), status::unspecified);
    audio.runCycles(1);
    EXPECT_EQ(probe.calls.size(), 3u);
    // The IOProc is still running after the refused stop, so this also shows that destroying it
    // ends its calls; the count stays at 3 from here on.
    ASSERT_EQ(audio.destroyIOProcID(speakers, ioProc), status::ok);

    aggregateOn(TapDescription::stereoMixdown({playerID}));
    // No cycle has run since the aggregate was built, so a call in the next one could only come
    // from an IOProc that outlived its device.
    ASSERT_EQ(audio.destroyAggregateDevice(*audio.deviceID("aggregate")), status::ok);
    audio.runCycles(1);
    EXPECT_EQ(probe.calls.size(), 3u);
    EXPECT_EQ(audio.liveCounts().ioProcs, 0u);

    // So does a service restart.
    ASSERT_EQ(probe.install(audio, *audio.deviceID("headset"), &ioProc), status::ok);
    audio.restartService();
    audio.runCycles(1);
    EXPECT_EQ(probe.calls.size(), 3u);
}

}  // namespace
}  // namespace harlune::platform
