/*
 * Checks that the property readers go by the status and the size that the audio system really
 * answers with, not by what was asked for or announced. Each test first reads a healthy simulated
 * device, then injects a refusal or a wrong answer size and reads again, mostly through a small
 * lambda that fixes the property. Single values and strings turn into nullopt on a bad answer,
 * while lists come back empty or cut to their whole entries. A fault has to be injected before the
 * read it is meant to spoil.
 */
#include <gtest/gtest.h>

#include "audio/hal/PropertyReaders.h"
#include "platform/coreaudio/AudioSystem.h"

namespace harlune {
namespace {

namespace selector = platform::selector;
namespace scope = platform::scope;
using platform::AnswerSizeFault;
using platform::AudioFault;
using platform::AudioOperation;

// A device with two output streams (2 and 4 channels) and one input stream, read with answers
// that the simulator makes short, odd, oversized or refused.
class PropertyReadersTest : public ::testing::Test {
protected:
    PropertyReadersTest() {
        speakers = audio.addDevice({.uid = "speakers", .name = "Speakers", .outputStreams = {2, 4}, .inputStreams = {1}});
    }

    // The size query and the read are separate operations, so a test can falsify either one and
    // leave the other truthful. The fault names no object, just an operation and a selector.
    void answerSize(AudioOperation operation, std::uint32_t selector, std::uint32_t bytes) {
        audio.injectFault(AnswerSizeFault{.operation = operation, .selector = selector, .bytes = bytes});
    }
    void refuse(AudioOperation operation, std::uint32_t selector) {
        audio.injectFault(AudioFault{.operation = operation, .status = platform::status::badObject, .selector = selector});
    }

    platform::AudioSystem audio;
    platform::AudioObjectID speakers = 0;
};

TEST_F(PropertyReadersTest, ObjectListsAreReadOnlyFromWholeAnswersNoLargerThanAnnounced) {
    const auto devices = [&] {
        return readUInt32ArrayProperty(audio, platform::systemObject, selector::devices, scope::global,
                                       platform::mainElement);
    };
    // A second device makes the true answer 8 bytes long, so that the cases below can cut it
    // between two ids.
    const auto headset = audio.addDevice({.uid = "headset"});
    EXPECT_EQ(devices(), (std::vector<std::uint32_t>{speakers, headset}));

    struct Case {
        const char* what;
        AudioOperation operation;
        std::uint32_t bytes;
        std::vector<std::uint32_t> expected;
    };
    // Against the true 8 bytes, a size that is not a multiple of 4 is dropped whole, and so is a
    // read of 12, which exceeds what was announced. A read of 4 is still a whole number of ids, so
    // it yields the first one.
    const Case cases[] = {
        {"size query of 0", AudioOperation::propertyDataSize, 0, {}},
        {"size query of 6 (not a multiple of 4)", AudioOperation::propertyDataSize, 6, {}},
        {"read larger than announced", AudioOperation::getProperty, 12, {}},
        {"read of 0 bytes", AudioOperation::getProperty, 0, {}},
        {"read of 6 bytes", AudioOperation::getProperty, 6, {}},
        {"read of 4 of 8 bytes", AudioOperation::getProperty, 4, {speakers}},
    };
    for (const auto& c : cases) {
        answerSize(c.operation, selector::devices, c.bytes);
        EXPECT_EQ(devices(), c.expected) << c.what;
        // Removes a fault that the reader may not have reached, so that it cannot spoil the next
        // case.
        audio.clearFaults();
    }
    refuse(AudioOperation::propertyDataSize, selector::devices);
    EXPECT_TRUE(devices().empty()) << "failed size query";
    refuse(AudioOperation::getProperty, selector::devices);
    EXPECT_TRUE(devices().empty()) << "failed read";
}

TEST_F(PropertyReadersTest, NumbersNeedAnAnswerOfExactlyTheirSize) {
    const auto frames = [&] {
        return readUInt32Property(audio, speakers, selector::bufferFrameSize, scope::global, platform::mainElement);
    };
    const auto rate = [&] {
        return readFloat64Property(audio, speakers, selector::nominalSampleRate, scope::global, platform::mainElement);
    };
    const auto volume = [&] {
        return readFloat32Property(audio, speakers, selector::volume, scope::output, platform::mainElement);
    };
    EXPECT_EQ(frames(), 512u);
    EXPECT_EQ(rate(), 48000.0);
    EXPECT_EQ(volume(), 1.0f);

    // A short and an oversized answer of each.
    for (std::uint32_t scale : {1u, 4u}) {
        // The right sizes are 4, 8 and 4 bytes. Scale 1 answers half of each (2, 4, 2) and scale 4
        // answers double (8, 16, 8), so both directions of a mismatch have to be rejected.
        answerSize(AudioOperation::getProperty, selector::bufferFrameSize, 2 * scale);
        answerSize(AudioOperation::getProperty, selector::nominalSampleRate, 4 * scale);
        answerSize(AudioOperation::getProperty, selector::volume, 2 * scale);
        EXPECT_EQ(frames(), std::nullopt) << scale;
        EXPECT_EQ(rate(), std::nullopt) << scale;
        EXPECT_EQ(volume(), std::nullopt) << scale;
    }
    refuse(AudioOperation::getProperty, selector::bufferFrameSize);
    EXPECT_EQ(frames(), std::nullopt);
    // Nothing is injected for this read: the simulator itself has no volume at element 7.
    EXPECT_EQ(readUInt32Property(audio, speakers, selector::volume, scope::output, 7), std::nullopt)
        << "a property the device does not have";
}

TEST_F(PropertyReadersTest, StringsAreNoneWhenTheReadFailsOrOverruns) {
    EXPECT_EQ(readDeviceUID(audio, speakers), "speakers");
    EXPECT_EQ(readStringProperty(audio, speakers, selector::name, scope::global, platform::mainElement), "Speakers");

    refuse(AudioOperation::getProperty, selector::uid);
    EXPECT_EQ(readDeviceUID(audio, speakers), std::nullopt);
    // Unlike the refusal above, this read is spoiled by its reported size alone, which must be
    // enough to give up the string.
    answerSize(AudioOperation::getProperty, selector::uid, 64);
    EXPECT_EQ(readDeviceUID(audio, speakers), std::nullopt);
    EXPECT_EQ(readDeviceUID(audio, 999), std::nullopt) << "no such object";
}

TEST_F(PropertyReadersTest, StreamChannelCountsWalkOnlyTheBuffersReturned) {
    const auto outputs = [&] { return streamChannelCounts(audio, speakers, scope::output); };
    EXPECT_EQ(outputs(), (std::vector<int>{2, 4}));
    EXPECT_EQ(streamChannelCounts(audio, speakers, scope::input), (std::vector<int>{1}));

    // The layout claims two buffers (40 bytes) throughout.
    struct Case {
        const char* what;
        AudioOperation operation;
        std::uint32_t bytes;
        std::vector<int> expected;
    };
    // The first buffer entry ends at byte 24 and the second at byte 40, 16 bytes each after a head
    // of 8. An answer of 36 bytes therefore holds one whole entry and 12 bytes of the next, which
    // is left out. A read reporting 4096 still gives both entries, unlike the id lists, where a
    // read larger than announced gives nothing.
    const Case cases[] = {
        {"size query below one buffer", AudioOperation::propertyDataSize, 16, {}},
        {"read shorter than one buffer", AudioOperation::getProperty, 20, {}},
        {"read holding only the first buffer", AudioOperation::getProperty, 24, {2}},
        {"read cut inside the second buffer", AudioOperation::getProperty, 36, {2}},
        {"read reporting more than the block", AudioOperation::getProperty, 4096, {2, 4}},
        // A block announced as 56 bytes: the answer is padded with zeros, so a third buffer reads 0.
        {"size query larger than the layout", AudioOperation::propertyDataSize, 4096, {2, 4}},
    };
    for (const auto& c : cases) {
        answerSize(c.operation, selector::streamLayout, c.bytes);
        EXPECT_EQ(outputs(), c.expected) << c.what;
        audio.clearFaults();
    }
    refuse(AudioOperation::getProperty, selector::streamLayout);
    EXPECT_TRUE(outputs().empty()) << "failed read";

    // An empty list is also the truthful answer for a device without output streams, so callers
    // cannot tell it from a failed read.
    const auto microphone = audio.addDevice({.uid = "microphone", .outputStreams = {}, .inputStreams = {1}});
    EXPECT_TRUE(streamChannelCounts(audio, microphone, scope::output).empty()) << "no output buffers";
}

}  // namespace
}  // namespace harlune
