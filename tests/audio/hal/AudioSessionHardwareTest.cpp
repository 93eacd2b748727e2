/*
 * Drives the live AudioSessionHardware record against a simulated audio system holding one output
 * and input device. The tests call through the record, then look at the simulated system to see
 * what really changed, and inject faults to see what a refusal turns into. Property reads fall
 * back to neutral values, aggregate and IOProc calls hand back the raw status, and listener
 * reports wait until the manual loop is run.
 */
#include <gtest/gtest.h>

#include "audio/hal/AudioSessionHardware.h"
#include "platform/foundation/CapturingConsoleSink.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/dispatch/ManualLoop.h"

namespace harlune {
namespace {

using platform::AnswerSizeFault;
using platform::AudioFault;
using platform::AudioObjectID;
using platform::AudioOperation;
using platform::AudioPropertyAddress;
namespace selector = platform::selector;
namespace scope = platform::scope;
namespace status = platform::status;

// Touches neither buffers nor client data; the tests need only a valid procedure to register and
// start.
platform::OSStatus silentIOProc(AudioObjectID, const platform::AudioBufferList*, platform::AudioBufferList*, void*) {
    return 0;
}

// The live session record on the simulated audio system; the main queue is virtual time.
class AudioSessionHardwareTest : public ::testing::Test {
protected:
    AudioSessionHardwareTest() {
        speakers = audio.addDevice({.uid = "speakers",
                                    .outputStreams = {2, 2},
                                    .inputStreams = {1, 2},
                                    .sampleRate = 44100.0,
                                    .bufferFrameSize = 256});
    }

    platform::CapturingConsoleSink console;
    platform::ManualLoop loop;
    platform::AudioSystem audio;
    // Built from audio and loop, so it must stay declared after both: members are initialised in
    // declaration order and destroyed in reverse.
    AudioSessionHardware hardware = AudioSessionHardware::live(audio, loop);
    AudioObjectID speakers = 0;
};

TEST_F(AudioSessionHardwareTest, ReadsTheDeviceAndFallsBackToNeutralValues) {
    EXPECT_TRUE(hardware.automaticScheduling);
    EXPECT_EQ(hardware.deviceUID(speakers), "speakers");
    EXPECT_EQ(hardware.bufferFrameSize(speakers), 256u);
    EXPECT_EQ(hardware.sampleRate(speakers), 44100.0);
    EXPECT_EQ(hardware.outputChannelCounts(speakers), (std::vector<int>{2, 2}));
    // Read before any fault is injected, because the stream IDs are needed again once reads work.
    const auto inputs = hardware.inputStreams(speakers);
    ASSERT_EQ(inputs.size(), 2u);

    // With no count the fault holds for every property read until clearFaults, so one injection
    // covers the five reads below.
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .status = status::badObject,
                                 .count = std::nullopt});
    EXPECT_EQ(hardware.deviceUID(speakers), std::nullopt);
    EXPECT_EQ(hardware.bufferFrameSize(speakers), 0u);
    EXPECT_EQ(hardware.sampleRate(speakers), 48000.0);
    EXPECT_TRUE(hardware.outputChannelCounts(speakers).empty());
    EXPECT_TRUE(hardware.inputStreams(speakers).empty());
    audio.clearFaults();
    // The nominal rate is a 64-bit float, so a 4-byte answer is only half a value. It must be
    // discarded for the 48000 fallback even though the device's rate is 44100.
    audio.injectFault(AnswerSizeFault{.selector = selector::nominalSampleRate, .bytes = 4});
    EXPECT_EQ(hardware.sampleRate(speakers), 48000.0) << "a short answer";

    // Deactivating a stream; a refusal is not reported.
    hardware.disableInputStream(inputs[0]);
    // Starts at 1 so that the 0 expected below can only come from the read.
    std::uint32_t active = 1;
    std::uint32_t size = sizeof active;
    ASSERT_EQ(audio.getPropertyData(inputs[0], platform::globalAddress(selector::streamActive), &size, &active),
              status::ok);
    EXPECT_EQ(active, 0u);
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty, .status = status::unspecified});
    // The call returns nothing to check; the test asks only that a refused write is survived.
    hardware.disableInputStream(inputs[1]);
}

TEST_F(AudioSessionHardwareTest, AggregateAndIOProcCallsReturnTheirStatusesUnchanged) {
    const platform::AggregateDeviceDescription description{
        .name = "HarluneAggregate-test",
        .uid = "org.fenwold.harlune.aggregate.1",
        .isPrivate = true,
        .subDevices = {{.uid = "speakers"}},
        .mainSubDevice = "speakers",
    };
    AudioObjectID aggregate = 0;
    ASSERT_EQ(hardware.createAggregate(description, &aggregate), status::ok);
    EXPECT_EQ(audio.aggregateDescription(aggregate), description);
    platform::AudioDeviceIOProcID ioProc = 0;
    ASSERT_EQ(hardware.createIOProc(aggregate, &silentIOProc, this, &ioProc), status::ok);
    EXPECT_NE(ioProc, 0u);
    EXPECT_EQ(hardware.start(aggregate, ioProc), status::ok);
    EXPECT_EQ(audio.liveCounts().runningDevices, 1u);

    // A fault given without a count is used up by one call: the first stop returns the injected
    // status and the second succeeds.
    audio.injectFault(AudioFault{.operation = AudioOperation::stopDevice, .status = status::unspecified});
    EXPECT_EQ(hardware.stop(aggregate, ioProc), status::unspecified);
    EXPECT_EQ(hardware.stop(aggregate, ioProc), status::ok);
    audio.injectFault(AudioFault{.operation = AudioOperation::destroyIOProc, .status = status::badDevice});
    EXPECT_EQ(hardware.destroyIOProc(aggregate, ioProc), status::badDevice);
    // The aggregate can be destroyed although destroying its IOProc was just refused. A second
    // destroy finds no such object and says so.
    EXPECT_EQ(hardware.destroyAggregate(aggregate), status::ok);
    EXPECT_EQ(hardware.destroyAggregate(aggregate), status::badObject);
    EXPECT_EQ(audio.liveCounts().aggregates, 0u);
}

TEST_F(AudioSessionHardwareTest, StreamAndFormatListenersReportOnTheMainQueue) {
    std::vector<AudioPropertyAddress> heard;
    // Holds heard by reference and is handed to three listeners, so heard has to outlive them;
    // they are cancelled at the end of the test.
    auto record = [&heard](std::span<const AudioPropertyAddress> addresses) {
        heard.insert(heard.end(), addresses.begin(), addresses.end());
    };
    auto layout = hardware.addStreamListener(speakers, scope::output, record);
    auto rate = hardware.addFormatListener(speakers, selector::nominalSampleRate, record);
    auto frames = hardware.addFormatListener(speakers, selector::bufferFrameSize, record);

    // The outputs go from {2, 2} to {2} while the inputs keep {1, 2}, so the output scope listener
    // has a change to report.
    audio.setDeviceLayout("speakers", {2}, {1, 2});
    audio.setDeviceSampleRate("speakers", 48000.0);
    audio.setDeviceBufferFrameSize("speakers", 512);
    audio.deliverNotifications();
    // The listener calls have been made by now, but they have only posted to the loop. The record
    // sees the addresses once the loop runs, in the order of the changes.
    EXPECT_TRUE(heard.empty());
    loop.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<AudioPropertyAddress>{
                         {selector::streamLayout, scope::output, platform::mainElement},
                         platform::globalAddress(selector::nominalSampleRate),
                         platform::globalAddress(selector::bufferFrameSize),
                     }));

    // Each add call returned a function that removes its own listener; after all three the system
    // holds none.
    layout();
    rate();
    frames();
    EXPECT_EQ(audio.liveCounts().listeners, 0u);
    EXPECT_TRUE(console.lines().empty());
}

}  // namespace
}  // namespace harlune
