/*
 * Checks the two aids an AudioSystem offers to tests: faults that make chosen calls fail, and a
 * journal of the calls made. A fault is injected first and matched against later calls; a call it
 * matches returns the fault's status in place of its own result. The journal keeps calls in order
 * together with their status, refused ones included. Each test runs on a new fixture, so neither
 * faults nor journal entries carry over.
 */
#include <gtest/gtest.h>

#include "platform/coreaudio/AudioSystemSupport.h"

namespace harlune::platform {
namespace {

using namespace testsupport;

// Two devices are needed so that a fault bound to one can be seen to spare the other. The speakers
// are added first and start as the default output, which makes a write of the headset a real
// change.
class AudioSystemFaultTest : public ::testing::Test {
protected:
    AudioSystemFaultTest() {
        speakers = audio.addDevice({.uid = "speakers", .name = "Speakers"});
        headset = audio.addDevice({.uid = "headset", .name = "Headset"});
    }

    // Only the status matters here, so the bytes read are dropped.
    OSStatus readName(AudioObjectID device) {
        OSStatus result = status::ok;
        readBytes(audio, device, globalAddress(selector::name), &result);
        return result;
    }

    AudioSystem audio;
    AudioObjectID speakers = 0;
    AudioObjectID headset = 0;
};

TEST_F(AudioSystemFaultTest, FaultsMatchByOperationObjectSelectorAndCount) {
    // Two reads of the speakers' name fail; other objects, selectors and operations are untouched.
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty,
                                 .status = status::badDevice,
                                 .object = speakers,
                                 .selector = selector::name,
                                 .count = 2});
    // These two reads each differ from the fault in one field, first the object and then the
    // selector. They come before the matching reads on purpose: if either used up one of the two
    // counts, a failure expected below would be missing.
    EXPECT_EQ(readName(headset), status::ok);
    EXPECT_EQ(readString(audio, speakers, globalAddress(selector::uid)), "speakers");
    EXPECT_EQ(readName(speakers), status::badDevice);
    EXPECT_EQ(readName(speakers), status::badDevice);
    EXPECT_EQ(readName(speakers), status::ok);

    // Without a count the fault stays until cleared; a refused has-query answers false.
    audio.injectFault(AudioFault{.operation = AudioOperation::hasProperty, .status = status::unspecified, .count = std::nullopt});
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(audio.hasProperty(speakers, globalAddress(selector::name)));
    audio.clearFaults();
    EXPECT_TRUE(audio.hasProperty(speakers, globalAddress(selector::name)));
}

TEST_F(AudioSystemFaultTest, EveryOperationCanBeRefused) {
    const AudioOperation operations[] = {AudioOperation::createTap, AudioOperation::createAggregate,
                                         AudioOperation::createIOProc, AudioOperation::addListener,
                                         AudioOperation::setProperty};
    for (auto operation : operations) {
        // All the faults are in place before the first call, so each call below must pick out the
        // one for its own operation.
        audio.injectFault(AudioFault{.operation = operation, .status = status::unspecified});
    }
    AudioObjectID object = 0;
    AudioDeviceIOProcID ioProc = 0;
    EXPECT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({}), &object), status::unspecified);
    EXPECT_EQ(audio.createAggregateDevice({.name = "A", .uid = "a"}, &object), status::unspecified);
    EXPECT_EQ(audio.createIOProcID(speakers, &silentIOProc, nullptr, &ioProc), status::unspecified);
    EXPECT_EQ(audio.addPropertyListener(speakers, globalAddress(selector::name), &RecordingListener::proc, nullptr),
              status::unspecified);
    EXPECT_EQ(write(audio, systemObject, globalAddress(selector::defaultOutput), headset), status::unspecified);
    EXPECT_EQ(audio.defaultOutputUID(), "speakers") << "a refused write changes nothing";
    // Equal to a default-made count, so the refused calls left nothing live behind.
    EXPECT_EQ(audio.liveCounts(), AudioLiveCounts{});
}

TEST_F(AudioSystemFaultTest, TheJournalRecordsEveryCall) {
    // One call has to fail, to show that the journal keeps refused calls with the status they
    // returned.
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty, .status = status::badDevice});
    std::uint32_t size = 0;
    audio.propertyDataSize(systemObject, globalAddress(selector::devices), &size);
    write(audio, systemObject, globalAddress(selector::defaultOutput), headset);
    // The query itself answers only true or false, while the journal gives the reason: the headset
    // has no volume on element 1. No fault is involved.
    audio.hasProperty(headset, {selector::volume, scope::output, 1});
    AudioObjectID tap = 0;
    audio.createProcessTap(TapDescription::stereoMixdown({}), &tap);
    audio.destroyProcessTap(tap);
    audio.setDeviceVolume("speakers", 0, 0.5f);  // the world's own changes are not calls

    // The whole list is compared, so order matters and an extra entry would fail the test; the
    // devices added by the fixture are not in it. The entry for the created tap carries the ID the
    // call gave out, and calls that concern no property have selector 0.
    EXPECT_EQ(audio.journal(), (std::vector<AudioCall>{
                                   {AudioOperation::propertyDataSize, systemObject, selector::devices, status::ok},
                                   {AudioOperation::setProperty, systemObject, selector::defaultOutput, status::badDevice},
                                   {AudioOperation::hasProperty, headset, selector::volume, status::unknownProperty},
                                   {AudioOperation::createTap, tap, 0, status::ok},
                                   {AudioOperation::destroyTap, tap, 0, status::ok},
                               }));
    audio.clearJournal();
    EXPECT_TRUE(audio.journal().empty());
}

}  // namespace
}  // namespace harlune::platform
