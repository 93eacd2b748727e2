/*
 * Plays a simulated process through a session and compares what each output device captured,
 * sample by sample, with the signal its tap delivered. A test adds outputs, then a player, starts
 * the session and steps it with runCycles(). Capture begins when an output is added and a cycle
 * moves the player on by one period, so at 48 kHz a captured frame's index is also the player's
 * frame. Changes and faults go in between cycles; deliver() passes device changes on, and the
 * maintenance tick waits for loop.advance().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AppAudioSessionFixture.h"
#include "audio/AudioMixerError.h"
#include "audio/support/RealtimeChecks.h"
#include "platform/coreaudio/AudioSignal.h"

namespace harlune {
namespace {

using platform::AudioFault;
using platform::AudioObjectID;
using platform::AudioOperation;
using platform::IOCycleFault;
using platform::IOCycleFaultKind;
using platform::ProcessSignal;
using platform::seconds;
namespace status = platform::status;

// The 480 frames of a 10 ms delay, and of a delay crossfade, are fewer than one period, so a
// delayed start or a whole crossfade shows within a single cycle. A smaller period would break the
// expectations built on that.
constexpr int period = 512;  // every device's buffer, so that each cycle plays one period everywhere
// For samples that went through a ramp, a crossfade or a mix, where rounding may differ from the
// test's own arithmetic. Samples expected to be copied unchanged are compared exactly instead.
constexpr float tolerance = 1e-6f;

// The player's stereo frames [first, first + frames) as its tap delivers them.
std::vector<float> tapped(const ProcessSignal& signal, std::uint64_t first, int frames, double rate = 48000.0) {
    std::vector<float> stereo(2 * std::size_t(frames));
    // Rendering starts at an absolute frame, so the expectation for a late cycle needs none of the
    // cycles before it.
    platform::renderSignal(signal, rate, first, std::uint32_t(frames), stereo.data());
    return stereo;
}

// One channel of interleaved frames.
float at(const std::vector<float>& frames, int channels, int frame, int channel) {
    // Frame 2, channel 1 of a 6-channel stream is sample 2 * 6 + 1 = 13. The channel count must be
    // the device's own, or the index lands in another frame.
    return frames[std::size_t(frame) * std::size_t(channels) + std::size_t(channel)];
}

// Sessions playing a process end to end: the process plays into its muted tap, the session renders
// the tap into its aggregate, and each output device plays what reached it. What a device received
// is measured against the tapped signal.
class AppAudioSessionAudioTest : public test::AppAudioSessionFixture {
protected:
    // `streams` holds the channel count of each output stream: {6} is one stream of six channels.
    // Capturing starts here, before a session exists, so that the first cycle run is captured
    // frame 0.
    AudioObjectID addOutput(const std::string& uid, std::vector<std::uint32_t> streams = {2}) {
        const AudioObjectID id = audio.addDevice({.uid = uid, .outputStreams = std::move(streams), .bufferFrameSize = period});
        EXPECT_TRUE(audio.startCapture(uid));
        return id;
    }

    // Hides the fixture's addPlayer() so that a test names just the signal; the fixture's version
    // is still the one that creates the process.
    void addPlayer(ProcessSignal played) {
        signal = played;
        test::AppAudioSessionFixture::addPlayer(
            {.pid = 501, .bundleID = "com.example.player", .playing = true, .signal = played});
    }

    // The frames of the last `cycles` periods a device stream received.
    std::vector<float> lastPeriods(const std::string& uid, int cycles, int channels = 2) {
        const auto all = audio.capturedOutput(uid);
        // Counted in samples: one period of a 6-channel device is 512 * 6 = 3072. After a layout
        // change `channels` must be the new count, as the tail of the capture is in the new
        // layout.
        const std::size_t wanted = std::size_t(cycles) * period * std::size_t(channels);
        EXPECT_GE(all.size(), wanted) << uid;
        // The size check above does not end the function, so the length is clamped: a capture that
        // is too short gives what there is instead of an iterator before the beginning.
        return {all.end() - std::ptrdiff_t(std::min(wanted, all.size())), all.end()};
    }

    // The comparison is exact, so the faintest residue of a fade counts as sound. An empty vector
    // counts as silent, which is why lastPeriods() checks the length itself.
    static bool silent(const std::vector<float>& frames) {
        return std::all_of(frames.begin(), frames.end(), [](float sample) { return sample == 0.0f; });
    }

    ProcessSignal signal;
    // Left and right have different frequencies, so swapped or mixed channels show up. The
    // amplitude of 0.5 is what the peak expectations are worked out from.
    const ProcessSignal sine = ProcessSignal::sine(440.0, 660.0, 0.5f);
};

// Three cycles, three gains: 0.25 throughout the first, a linear ramp in the second, and the new
// product of row volume and master gain throughout the third.
TEST_F(AppAudioSessionAudioTest, TheDeviceReceivesTheTapTimesTheRampedGain) {
    const AudioObjectID speakers = addOutput("speakers");
    addPlayer(sine);
    parameters->volume.setValue(0.5f * 0.5f);  // slider 0.5: the first buffer plays at it, no fade-in
    auto session = startedSession({speakers});
    audio.runCycles(1);
    // The row goes to 0.64 and the master to 0.25 between the same two cycles, so one ramp must
    // lead to their product, 0.16, rather than one ramp for each.
    parameters->volume.setValue(0.8f * 0.8f);  // slider 0.8
    master->gain.setValue(0.5f * 0.5f);        // master 0.5
    audio.runCycles(2);

    const auto received = audio.capturedOutput("speakers");
    ASSERT_EQ(received.size(), std::size_t(3 * period * 2));
    const auto tap = tapped(sine, 0, 3 * period);
    // Were the two channels equal at this frame, a swap of left and right could pass the
    // comparisons below.
    ASSERT_NE(at(tap, 2, 100, 0), at(tap, 2, 100, 1)) << "left and right differ";
    // Only the session plays the process: the device receives exactly the tap times the gain,
    // nothing of the process's own output.
    const float initial = 0.25f;
    const float target = parameters->volume.value() * master->gain.value();
    // Both ends of the ramp are played, so 512 frames have 511 steps: (0.16 - 0.25) / 511, about
    // -0.000176 a frame.
    const float step = (target - initial) / float(period - 1);
    for (int frame = 0; frame < 3 * period; ++frame) {
        const int i = frame - period;
        const float gain = frame < period ? initial : frame >= 2 * period ? target : initial + step * float(i);
        for (int channel : {0, 1}) {
            ASSERT_NEAR(at(received, 2, frame, channel), at(tap, 2, frame, channel) * gain, tolerance)
                << "frame " << frame << " channel " << channel;
        }
    }
    // The ramp's ends are exact: the previous gain on its first frame, the new one on its last.
    for (int channel : {0, 1}) {
        EXPECT_EQ(at(received, 2, period, channel), at(tap, 2, period, channel) * initial);
        EXPECT_EQ(at(received, 2, 2 * period - 1, channel), at(tap, 2, 2 * period - 1, channel) * target);
    }
    float peak = 0.0f;
    // Samples 2048 to 3071, the third cycle of both channels: the published peak is that of the
    // latest cycle, not the highest since the start.
    for (int i = 2 * period * 2; i < 3 * period * 2; ++i) peak = std::max(peak, std::fabs(received[std::size_t(i)]));
    EXPECT_EQ(parameters->peak.value(), peak);
    // The crest is 0.5 * 0.16 = 0.08. The tolerance is wider here because a sampled sine need not
    // hit its crest exactly.
    EXPECT_NEAR(peak, 0.5f * target, 1e-3f);
}

TEST_F(AppAudioSessionAudioTest, MuteRampsToZeroOverOneBufferThenSilenceAndThePeakFollows) {
    const AudioObjectID speakers = addOutput("speakers");
    addPlayer(sine);
    auto session = startedSession({speakers});
    // One session serves both passes, so the second also shows that sound comes back after a mute.
    for (const char* muting : {"the row", "the master"}) {
        SCOPED_TRACE(muting);
        parameters->muted.setValue(false);
        master->muted.setValue(false);
        // On the second pass the first of these cycles ramps back up from zero; the second plays
        // at full gain, so that the fade measured below starts from 1.
        audio.runCycles(2);
        // Two samples a frame, so this is the player's frame at which the next cycle starts: 1024
        // on the first pass, 3072 on the second.
        const std::uint64_t first = audio.capturedOutput("speakers").size() / 2;  // frames so far
        (std::string(muting) == "the row" ? parameters->muted : master->muted).setValue(true);
        audio.runCycles(1);
        const auto ramp = lastPeriods("speakers", 1);
        const auto tap = tapped(sine, first, period);
        // The gain falls from 1 on frame 0 to 0 on frame 511, so the fade ends inside its own
        // buffer and the next one has nothing left to play.
        const float step = -1.0f / float(period - 1);
        float peak = 0.0f;
        for (int i = 0; i < period; ++i) {
            for (int channel : {0, 1}) {
                EXPECT_NEAR(at(ramp, 2, i, channel), at(tap, 2, i, channel) * (1.0f + step * float(i)), tolerance);
                peak = std::max(peak, std::fabs(at(ramp, 2, i, channel)));
            }
        }
        EXPECT_EQ(at(ramp, 2, period - 1, 0), 0.0f);
        // Keeps the comparison with the published peak from passing on a buffer that was silent
        // from its start.
        EXPECT_GT(peak, 0.1f);
        // The peak is taken after the gain, from what the device received, not from the louder
        // tap.
        EXPECT_EQ(parameters->peak.value(), peak) << "the peak of the fading buffer";
        audio.runCycles(1);
        EXPECT_TRUE(silent(lastPeriods("speakers", 1)));
        EXPECT_EQ(parameters->peak.value(), 0.0f);
    }
}

TEST_F(AppAudioSessionAudioTest, AnImpulseReachesADelayedDeviceLaterByItsDelay) {
    const AudioObjectID speakers = addOutput("speakers");
    const AudioObjectID headphones = addOutput("headphones");
    // Four cycles are 2048 frames, less than the 4096 between impulses, so each device must
    // receive exactly one.
    addPlayer(ProcessSignal::impulseTrain(4096, 0.5f));
    auto session = startedSession({speakers, headphones}, {{speakers, 0.0}, {headphones, 10.0}});
    audio.runCycles(4);
    const auto impulses = [&](const std::string& uid) {
        std::vector<std::pair<int, float>> found;
        const auto received = audio.capturedOutput(uid);
        for (int frame = 0; frame < int(received.size() / 2); ++frame) {
            EXPECT_EQ(at(received, 2, frame, 0), at(received, 2, frame, 1));
            // Any sample other than zero is collected, so an impulse smeared over neighbouring
            // frames would add entries and fail the comparison below.
            if (at(received, 2, frame, 0) != 0.0f) found.emplace_back(frame, at(received, 2, frame, 0));
        }
        return found;
    };
    EXPECT_EQ(impulses("speakers"), (std::vector<std::pair<int, float>>{{0, 0.5f}}));
    // 0.010 s * 48000 = 480 frames, still inside the first period of 512.
    EXPECT_EQ(impulses("headphones"), (std::vector<std::pair<int, float>>{{480, 0.5f}})) << "10 ms at 48 kHz";
}

TEST_F(AppAudioSessionAudioTest, ADelayChangeCrossfadesOver480Frames) {
    const AudioObjectID speakers = addOutput("speakers");
    const AudioObjectID headphones = addOutput("headphones");
    addPlayer(sine);
    // The speakers are left out of the delays and are expected to play undelayed.
    auto session = startedSession({speakers, headphones}, {{headphones, 10.0}});
    audio.runCycles(2);
    // Same devices in the same order, only the delay differs: this must go through the running
    // aggregate, since a rebuild would interrupt the sound and lose the delay history.
    session->updateOutputs({speakers, headphones}, {{headphones, 0.0}});
    EXPECT_EQ(calls(AudioOperation::createAggregate), 1u) << "the same devices keep their aggregate";
    audio.runCycles(2);

    const int frames = 4 * period;
    const auto tap = tapped(sine, 0, frames);
    // The tap as heard `delay` frames late. Frames before the delay has passed are silent, because
    // the delay history starts empty.
    const auto delayed = [&](int frame, int channel, int delay) {
        return frame < delay ? 0.0f : at(tap, 2, frame - delay, channel);
    };
    const auto speakersReceived = audio.capturedOutput("speakers");
    const auto headphonesReceived = audio.capturedOutput("headphones");
    ASSERT_EQ(headphonesReceived.size(), std::size_t(frames * 2));
    const int change = 2 * period;
    for (int frame = 0; frame < frames; ++frame) {
        for (int channel : {0, 1}) {
            float expected = delayed(frame, channel, 480);
            // x is 0 on frame 1024, 240 / 479, about 0.5, on frame 1264, and 1 from frame 1503 on,
            // where the clamp holds it. The fade thus ends 32 frames before its period does.
            if (frame >= change) {
                // From the old delay (480 frames) to the new one (none) over 480 frames.
                const float x = float(std::min(frame - change, 479)) / 479.0f;
                expected = delayed(frame, channel, 0) * x + delayed(frame, channel, 480) * (1.0f - x);
            }
            ASSERT_NEAR(at(headphonesReceived, 2, frame, channel), expected, tolerance)
                << "frame " << frame << " channel " << channel;
            // A crossfade on one device must leave the other untouched, before, during and after
            // it.
            ASSERT_NEAR(at(speakersReceived, 2, frame, channel), delayed(frame, channel, 0), tolerance);
        }
    }
}

TEST_F(AppAudioSessionAudioTest, EachDeviceGetsItsChannelMapAndItsOwnSoftwareVolume) {
    const AudioObjectID surround = addOutput("surround", {6});
    const AudioObjectID mono = addOutput("mono", {1});
    const AudioObjectID speakers = addOutput("speakers");
    addPlayer(sine);
    auto session = startedSession({surround, mono, speakers});
    audio.runCycles(1);
    // The software volume is squared into a gain, 0.5 to 0.25. The devices not named here are
    // expected to stay at full gain.
    session->setOutputVolumes({{speakers, 0.5}});
    audio.runCycles(2);

    const auto tap = tapped(sine, 0, 3 * period);
    const auto surroundReceived = audio.capturedOutput("surround");
    const auto monoReceived = audio.capturedOutput("mono");
    const auto speakersReceived = audio.capturedOutput("speakers");
    ASSERT_EQ(surroundReceived.size(), std::size_t(3 * period * 6));
    ASSERT_EQ(monoReceived.size(), std::size_t(3 * period));
    // From 1 down to 0.25 in 511 steps, the same one-buffer ramp as for the row's volume.
    const float step = (0.25f - 1.0f) / float(period - 1);
    for (int frame = 0; frame < 3 * period; ++frame) {
        const float left = at(tap, 2, frame, 0);
        const float right = at(tap, 2, frame, 1);
        for (int channel = 0; channel < 6; ++channel) {
            // Stereo repeats over the six channels, the even ones left and the odd ones right. The
            // samples are compared exactly, as no gain may touch them.
            ASSERT_EQ(at(surroundReceived, 6, frame, channel), channel % 2 == 0 ? left : right) << frame;
        }
        // Mono is the average of the two sides, not their sum, so two full-scale channels cannot
        // exceed full scale.
        ASSERT_NEAR(monoReceived[std::size_t(frame)], (left + right) * 0.5f, tolerance) << frame;
        const float gain = frame < period ? 1.0f : frame >= 2 * period ? 0.25f : 1.0f + step * float(frame - period);
        ASSERT_NEAR(at(speakersReceived, 2, frame, 0), left * gain, tolerance) << frame;
        ASSERT_NEAR(at(speakersReceived, 2, frame, 1), right * gain, tolerance) << frame;
    }
    EXPECT_EQ(at(speakersReceived, 2, 2 * period - 1, 0), at(tap, 2, 2 * period - 1, 0) * 0.25f);
}

TEST_F(AppAudioSessionAudioTest, AnOversizedCycleIsSilentThenTheNextTickRebuildsAndAudioResumes) {
    const AudioObjectID speakers = addOutput("speakers");
    addPlayer(sine);
    auto session = startedSession({speakers});
    // Kept to tell a rebuild from a republish: a rebuilt session has another aggregate ID.
    const AudioObjectID first = session->aggregateDeviceID();
    audio.runCycles(1);
    audio.injectFault(IOCycleFault{.kind = IOCycleFaultKind::oversizedBuffer, .device = first, .frames = 8192});
    audio.runCycles(1);
    EXPECT_TRUE(silent(lastPeriods("speakers", 1)));
    EXPECT_EQ(parameters->peak.value(), 0.0f);
    EXPECT_EQ(session->render().oversizedFrameCount.value(), 8192.0f);
    // The render only notes the size and raises the request; the rebuild itself waits for the
    // maintenance tick.
    EXPECT_TRUE(session->render().recoveryRequested.value());

    loop.advance(AppAudioSession::maintenanceInterval);
    EXPECT_NE(session->aggregateDeviceID(), first);
    EXPECT_EQ(calls(AudioOperation::createAggregate), 2u);
    // The new scratch is sized for the cycle that did not fit, so another of 8192 frames would not
    // need a rebuild.
    EXPECT_EQ(session->render().mixBufFrames(), 8192);
    EXPECT_EQ(session->minimumScratchFrames(), 8192);
    // Request and count are both cleared once served, or the following tick would rebuild again.
    EXPECT_FALSE(session->render().recoveryRequested.value());
    EXPECT_EQ(session->render().oversizedFrameCount.value(), 0.0f);

    audio.runCycles(2);
    const auto resumed = lastPeriods("speakers", 2);
    // The player carried on meanwhile; the new aggregate's tap hears it from where it is.
    const auto tap = tapped(sine, 2 * period, 2 * period);
    // Two cycles came before, one played and one silent, so the sound resumes at frame 1024. The
    // exact match from the first sample shows there is no fade-in after a rebuild.
    for (std::size_t i = 0; i < resumed.size(); ++i) ASSERT_EQ(resumed[i], tap[i]) << i;
    EXPECT_GT(parameters->peak.value(), 0.4f);
}

TEST_F(AppAudioSessionAudioTest, ACycleNoScratchMayHoldRefusesOnlyItsOwnRecoveryAndALaterOutputChangePlays) {
    const AudioObjectID speakers = addOutput("speakers");
    const AudioObjectID headphones = addOutput("headphones");
    addPlayer(sine);
    auto session = startedSession({speakers});
    audio.injectFault(
        IOCycleFault{.kind = IOCycleFaultKind::oversizedBuffer, .device = session->aggregateDeviceID(), .frames = 70000});
    audio.runCycles(1);
    // Leaves only what the tick itself reports, so the single entry expected below is the refused
    // rebuild.
    diagnostics.clear();
    loop.advance(AppAudioSession::maintenanceInterval);
    EXPECT_FALSE(session->isRendering());
    EXPECT_EQ(session->recoveryError(), "Could not rebuild audio after a format change.");
    ASSERT_EQ(diagnostics.entries().size(), 1u);
    EXPECT_EQ(diagnostics.entries()[0].metadata, (DiagnosticsMetadata{{"error", "Aggregate device failed (OSStatus -1)"}}));
    EXPECT_EQ(session->minimumScratchFrames(), 0) << "the refused size is not kept for later builds";

    // A refused recovery must not block the session: the next change of outputs builds anew, plays
    // and clears the error.
    session->updateOutputs({headphones}, {});
    EXPECT_TRUE(session->isRendering());
    EXPECT_EQ(session->recoveryError(), std::nullopt);
    audio.runCycles(1);
    // The captured length less one period is the player's frame at which the last cycle began.
    // This holds because a device captures silence in cycles that no session plays on it.
    const auto tap = tapped(sine, audio.capturedOutput("headphones").size() / 2 - period, period);
    EXPECT_EQ(lastPeriods("headphones", 1), tap);
}

TEST_F(AppAudioSessionAudioTest, ALayoutChangeWithdrawsThenRepublishesAndARateChangeRebuildsOnce) {
    const AudioObjectID speakers = addOutput("speakers");
    addPlayer(sine);
    auto session = startedSession({speakers});
    const AudioObjectID aggregate = session->aggregateDeviceID();
    audio.runCycles(1);

    // The speakers become a 6-channel device, and the aggregate's first answer does not show it
    // yet: the routing is withdrawn and the session is silent until the tick finds the layout.
    audio.injectFault(platform::AnswerSizeFault{.operation = AudioOperation::propertyDataSize,
                                                .object = aggregate,
                                                .selector = platform::selector::streamLayout,
                                                .bytes = 0});
    audio.setDeviceLayout("speakers", {6}, {});
    // The session now asks for the layout and gets an empty answer, so it withdraws its routing
    // instead of playing with the old two-channel map.
    deliver();
    EXPECT_TRUE(session->routing().topologyNeedsRefresh);
    audio.runCycles(1);
    EXPECT_TRUE(silent(lastPeriods("speakers", 1, 6)));
    EXPECT_EQ(parameters->peak.value(), 0.0f);

    // The fault has been used up by the first question, so the tick's second one gets the real
    // layout.
    loop.advance(AppAudioSession::maintenanceInterval);
    EXPECT_FALSE(session->routing().topologyNeedsRefresh);
    ASSERT_NE(session->routing().currentSnapshot, nullptr);
    EXPECT_EQ(session->routing().currentSnapshot->snapshot.channelCounts, std::vector<int>{6});
    EXPECT_EQ(session->aggregateDeviceID(), aggregate) << "republished, not rebuilt";
    audio.runCycles(1);
    const auto surround = lastPeriods("speakers", 1, 6);
    const auto tap = tapped(sine, 2 * period, period);
    for (int frame = 0; frame < period; ++frame) {
        for (int channel = 0; channel < 6; ++channel) {
            ASSERT_EQ(at(surround, 6, frame, channel), at(tap, 2, frame, channel % 2)) << frame;
        }
    }
    EXPECT_EQ(calls(AudioOperation::createAggregate), 1u);

    // The device's rate changes: the device and the aggregate both report it, and the session
    // rebuilds once, then plays the tap at the new rate.
    audio.setDeviceSampleRate("speakers", 44100.0);
    deliver();
    // A full second leaves room for anything still scheduled, so that a second rebuild, for the
    // other of the two reports, would show in the count.
    loop.advance(seconds(1));
    EXPECT_EQ(calls(AudioOperation::createAggregate), 2u);
    EXPECT_EQ(session->render().sampleRate(), 44100.0);
    audio.runCycles(1);
    const auto rebuilt = lastPeriods("speakers", 1, 6);
    // The player carries on from the same moment of its sound, now counted at 44.1 kHz.
    const auto slower = tapped(sine, std::uint64_t(std::llround(3 * period * 44100.0 / 48000.0)), period, 44100.0);
    for (int frame = 0; frame < period; ++frame) ASSERT_EQ(at(rebuilt, 6, frame, 1), at(slower, 2, frame, 1)) << frame;
}

// Each case breaks the change at a different step and checks the error, what is still playing,
// what the session holds, and that it can be torn down afterwards.
TEST_F(AppAudioSessionAudioTest, AFailedOutputChangePlaysOnTheOldDevicesAgain) {
    const AudioObjectID speakers = addOutput("speakers");
    const AudioObjectID headphones = addOutput("headphones");
    addPlayer(sine);
    const AudioFault headphonesWithoutUID{.operation = AudioOperation::getProperty,
                                          .status = status::badObject,
                                          .object = headphones,
                                          .selector = platform::selector::uid};
    const AudioFault aggregateRefused{.operation = AudioOperation::createAggregate, .status = status::illegalOperation};
    struct Case {
        const char* label;
        std::vector<AudioFault> faults;
        AudioMixerError expected;
        // Whether the way back succeeded, so that the session renders on the old device again.
        bool playsOnSpeakers;
        bool keepsOutputs;  // a refused release keeps them for the retry
    };
    // A fault is used up by the call it hits. Alone, aggregateRefused stops the new aggregate and
    // lets the way back succeed; after headphonesWithoutUID, which fails before any aggregate is
    // asked for, it hits the way back instead.
    const Case cases[] = {
        {"the new device has no UID", {headphonesWithoutUID}, AudioMixerError::aggregateDeviceCreationFailed(-1), true, true},
        {"the new aggregate is refused", {aggregateRefused},
         AudioMixerError::aggregateDeviceCreationFailed(status::illegalOperation), true, true},
        {"the way back is refused too", {headphonesWithoutUID, aggregateRefused},
         AudioMixerError::routeRecoveryFailed("Aggregate device failed (OSStatus -1)",
                                              "Aggregate device failed (OSStatus 1852797029)"),
         false, false},
        {"the old aggregate is kept", {{.operation = AudioOperation::destroyAggregate, .status = status::unspecified}},
         AudioMixerError::resourceCleanupFailed(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The old delay, 480 frames, and the new one, 20 ms or 960 frames, differ, so the snapshot
        // shows which of them the way back restored.
        auto session = startedSession({speakers}, {{speakers, 10.0}});
        audio.runCycles(1);
        for (const auto& fault : c.faults) audio.injectFault(fault);
        try {
            session->updateOutputs({headphones}, {{headphones, 20.0}});
            ADD_FAILURE() << "the change succeeded";
        } catch (const AudioMixerError& error) {
            EXPECT_EQ(error, c.expected);
            EXPECT_EQ(error.description(), c.expected.description());
        }
        // A fault that was not used up would otherwise hit the teardown below or the next case's
        // session.
        audio.clearFaults();
        EXPECT_EQ(session->isRendering(), c.playsOnSpeakers);
        EXPECT_EQ(session->currentOutputDeviceIDs(),
                  c.keepsOutputs ? std::vector{speakers} : std::vector<AudioObjectID>{});
        EXPECT_EQ(isPending(*session), c.keepsOutputs && !c.playsOnSpeakers) << "only a refused release is pending";
        if (c.playsOnSpeakers) {
            // Read only when the session plays, as a session that is not rendering need not have a
            // snapshot.
            EXPECT_EQ(session->routing().currentSnapshot->snapshot.delayFrames, std::vector<int>{480})
                << "the old delays are back";
        }
        audio.runCycles(1);
        EXPECT_TRUE(silent(lastPeriods("headphones", 1)));
        const auto received = lastPeriods("speakers", 1);
        EXPECT_EQ(silent(received), !c.playsOnSpeakers);
        if (c.playsOnSpeakers) {
            // The rebuilt aggregate's first cycle, of the player where it is now: its delay history
            // starts empty.
            const auto tap = tapped(sine, audio.capturedOutput("speakers").size() / 2 - period, period);
            for (int frame = 0; frame < period; ++frame) {
                // The first 480 of the 512 frames are silent; the last 32 carry the cycle's first
                // 32 tapped frames.
                ASSERT_EQ(at(received, 2, frame, 0), frame < 480 ? 0.0f : at(tap, 2, frame - 480, 0)) << frame;
            }
        }
        // Also where a refused release is retried: with the faults cleared it must now succeed,
        // leaving no aggregate to the next case.
        EXPECT_TRUE(session->teardown());
        EXPECT_EQ(audio.liveCounts().aggregates, 0u);
    }
}

TEST_F(AppAudioSessionAudioTest, WithoutAutomaticSchedulingOnlyAFormatChangeServesTheRender) {
    // Set before the session starts, since it decides whether the session gets a maintenance timer
    // at all.
    hardware.automaticScheduling = false;
    const AudioObjectID speakers = addOutput("speakers");
    addPlayer(sine);
    auto session = startedSession({speakers});
    EXPECT_FALSE(session->hasMaintenanceTimer());
    EXPECT_EQ(loop.pendingCount(), 0u);
    audio.injectFault(
        IOCycleFault{.kind = IOCycleFaultKind::oversizedBuffer, .device = session->aggregateDeviceID(), .frames = 6000});
    audio.runCycles(1);
    loop.advance(seconds(1));
    EXPECT_TRUE(session->render().recoveryRequested.value()) << "nobody serves the request";
    EXPECT_EQ(calls(AudioOperation::createAggregate), 1u);

    // A smaller buffer is a format change: the rebuild also learns the oversized cycle.
    audio.setDeviceBufferFrameSize("speakers", 256);
    // No time is advanced here: the notification alone must bring the rebuild.
    deliver();
    EXPECT_EQ(calls(AudioOperation::createAggregate), 2u);
    // The scratch follows the 6000 frames the render noted, not the smaller buffer of 256 that
    // caused the rebuild.
    EXPECT_EQ(session->render().mixBufFrames(), 6000);
    EXPECT_FALSE(session->render().recoveryRequested.value());
}

TEST_F(AppAudioSessionAudioTest, TheRenderNeitherAllocatesNorLocksAcrossCycles) {
    const AudioObjectID surround = addOutput("surround", {6});
    const AudioObjectID mono = addOutput("mono", {1});
    addPlayer(sine);
    auto session = startedSession({surround, mono}, {{mono, 5.0}});
    // Building the session may allocate and lock, so counting starts after it.
    test::resetRealtimeViolations();
    // The settings repeat at different intervals, so ramps, mutes and delay changes meet in
    // changing combinations over the 40 cycles.
    for (int cycle = 0; cycle < 40; ++cycle) {
        // Between cycles the main thread changes everything the render reads.
        parameters->volume.setValue(float(cycle % 5) / 4.0f);
        parameters->muted.setValue(cycle % 7 == 3);
        master->gain.setValue(cycle % 3 == 0 ? 0.25f : 1.0f);
        session->setOutputVolumes({{surround, float(cycle % 4) / 3.0}});
        // The mono delay goes through 0, 7 and 14 ms and the surround's through 0 and 3 ms, so
        // crossfades keep starting in the render.
        session->setDelayMilliseconds({{mono, double(cycle % 3) * 7.0}, {surround, double(cycle % 2) * 3.0}});
        session->refreshRoutingSnapshot();
        audio.runCycles(1);
    }
    EXPECT_GT(audio.capturedOutput("mono").size(), 0u);
    // Shows that the render had real work to the end. The last cycle, 39, is audible: volume 4 / 4
    // = 1, not muted as 39 % 7 is 4, master 0.25.
    EXPECT_FALSE(silent(lastPeriods("mono", 1, 1)));
    EXPECT_EQ(test::realtimeViolations(), test::RealtimeViolations{});
}

}  // namespace
}  // namespace harlune
