/*
 * Drives an audio session through starting, output changes, format changes, teardown and
 * abandonment on a simulated audio system, and checks what it built, released and reported. A test
 * typically starts a session, injects a fault or alters a device, then lets queued work run with
 * deliver() or moves virtual time with loop.advance(); retries and device notifications wait until
 * then. The evidence is the journal of audio calls, the counts of live objects and the captured
 * diagnostics, so tests clear the journal or the events just before the step they measure.
 * Sessions whose release was refused sit in a registry shared by the whole process, and several
 * tests follow them into it and out again.
 */
#include <gtest/gtest.h>

#include <functional>

#include "AppAudioSessionFixture.h"
#include "audio/AudioMixerError.h"
#include "audio/support/RealtimeChecks.h"
#include "platform/foundation/Uuid.h"

namespace harlune {
namespace {

using platform::AggregateDeviceDescription;
using platform::AudioFault;
using platform::AudioObjectID;
using platform::AudioOperation;
using platform::seconds;
namespace selector = platform::selector;
namespace status = platform::status;

// Control paths of a session on the simulated audio system, without running I/O cycles.
class AppAudioSessionTest : public test::AppAudioSessionFixture {
protected:
    // The two devices come first because the player's tap is made by addPlayer(). No session
    // exists yet: each test makes its own, so it can inject faults or clear the journal at the
    // right moment.
    AppAudioSessionTest() {
        speakers = audio.addDevice({.uid = "speakers", .name = "Speakers"});
        headphones = audio.addDevice({.uid = "headphones", .name = "Headphones"});
        addPlayer();
    }

    // Object IDs belong to one run of the audio service. A test that restarts the service must
    // look the device up again by its UID instead of using these.
    AudioObjectID speakers = 0;
    AudioObjectID headphones = 0;
};

// The first output becomes the main sub-device and is not drift compensated, while a later output
// is. The tap's own compensation comes from its TapInfo, not from the number of outputs.
TEST_F(AppAudioSessionTest, DescribesItsAggregateDeviceFromTheTapAndTheOutputs) {
    struct Case {
        const char* label;
        std::string bundleID;
        bool driftCompensated;
        std::vector<std::string> outputs;
        AggregateDeviceDescription expected;  // all but the UID
    };
    // The space in "com.example.App Helper" turns into a hyphen in the aggregate's name, giving
    // "App-Helper", while the dots stay. The second case has one output, which is its own clock,
    // so just the tap is compensated there.
    const Case cases[] = {
        {"a row whose identifier needs sanitising, on two devices", "com.example.App Helper", false,
         {"speakers", "headphones"},
         {.name = "HarluneAggregate-com.example.App-Helper",
          .isPrivate = true,
          .taps = {{.uid = tapUID}},
          .tapAutoStart = true,
          .subDevices = {{.uid = "speakers"}, {.uid = "headphones", .driftCompensation = true}},
          .mainSubDevice = "speakers"}},
        {"the residual session, clocked by the headphones", "system.residual", true, {"headphones"},
         {.name = "HarluneAggregate-system.residual",
          .isPrivate = true,
          .taps = {{.uid = tapUID, .driftCompensation = true}},
          .tapAutoStart = true,
          .subDevices = {{.uid = "headphones"}},
          .mainSubDevice = "headphones"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto session = makeSession(
            AppAudioSession::TapInfo{.tapID = tapID, .tapUID = tapUID, .bundleID = c.bundleID, .driftCompensated = c.driftCompensated});
        std::vector<AudioObjectID> outputs;
        for (const auto& uid : c.outputs) outputs.push_back(*audio.deviceID(uid));
        session->start(outputs, {}, {});
        auto description = audio.aggregateDescription(session->aggregateDeviceID());
        ASSERT_TRUE(description);
        const std::string prefix = "org.fenwold.harlune.aggregate.";
        // This has to be an ASSERT: if the UID were shorter than the prefix, the substr below
        // would throw instead of reporting a readable failure.
        ASSERT_EQ(description->uid.substr(0, prefix.size()), prefix);
        const std::string uuid = description->uid.substr(prefix.size());
        EXPECT_TRUE(platform::Uuid::parse(uuid));
        // Parsing and printing again yields the standard form, so a UUID written in another letter
        // case would parse but fail this comparison.
        EXPECT_EQ(uuid, platform::Uuid::parse(uuid)->string()) << "upper-case standard form";
        // The UUID differs from run to run, so it is checked above and then blanked; the rest of
        // the description can be compared as a whole with a literal that leaves the UID out.
        description->uid.clear();
        EXPECT_EQ(*description, c.expected);
        EXPECT_EQ(session->currentOutputDeviceIDs(), outputs);
        // Tearing down also drops the reference the session holds to itself for its IOProc.
        // Without this the session would live on past the end of the loop body, with its aggregate
        // still there during the next case.
        EXPECT_TRUE(session->teardown());
    }
}

TEST_F(AppAudioSessionTest, StartNeedsATapAndStaysIdleWithoutOutputs) {
    // Either half of the tap missing is enough to refuse: a zero ID with a good UID, or a good ID
    // with an empty UID. The check comes before any audio call, which the empty journal shows.
    for (const auto& tap : {AppAudioSession::TapInfo{.tapID = 0, .tapUID = tapUID},
                            AppAudioSession::TapInfo{.tapID = tapID, .tapUID = ""}}) {
        auto session = makeSession(tap);
        audio.clearJournal();
        try {
            session->start({speakers}, {}, {});
            ADD_FAILURE() << "started without a tap";
        } catch (const AudioMixerError& error) {
            EXPECT_EQ(error, AudioMixerError::tapUIDUnavailable());
        }
        EXPECT_TRUE(audio.journal().empty());
    }

    auto session = makeSession();
    audio.clearJournal();
    // The delay and volume name a device that is not among the outputs. They do not count as a
    // reason to build: an empty output list leaves the session idle without throwing.
    session->start({}, {{speakers, 20.0}}, {{speakers, 0.5}});
    EXPECT_TRUE(audio.journal().empty()) << "an idle session makes nothing";
    EXPECT_FALSE(session->isRendering());
    EXPECT_FALSE(session->hasMaintenanceTimer());

    session->updateOutputs({speakers}, {});
    EXPECT_TRUE(session->isRendering()) << "a later output change builds";
    EXPECT_EQ(audio.liveCounts().aggregates, 1u);
    EXPECT_TRUE(session->hasMaintenanceTimer());
}

// Every way a build can fail leaves nothing behind: no aggregate, IOProc, listener or timer.
TEST_F(AppAudioSessionTest, AFailedBuildReleasesWhatItMadeAndReportsWhy) {
    // An empty `expected` means the build must succeed, and the two frame counts are compared in
    // that case alone.
    struct Case {
        const char* label;
        std::function<std::vector<AudioObjectID>()> arrange;  // the outputs to start on
        std::optional<AudioMixerError> expected;
        int scratchFrames = 0;  // on success
        int historyFrames = 0;
    };
    // The last four cases sit on both sides of the size limits. The scratch is four times the
    // largest buffer: 16384 frames give 65536, and 16385 would need 65540 and is refused. The
    // history is half a second of audio plus the scratch: 24000 + 65536 = 89536 at 48 kHz, and
    // 384000 + 4096 = 388096 at 768 kHz. A refusal on size is reported as -1, since no audio call
    // supplied a status.
    const Case cases[] = {
        {"an output without a UID",
         [&] {
             // The fault is limited to the headphones' UID, so the speakers' UID can still be
             // read. The session reports -1 here, not the badObject status of the failed read.
             audio.injectFault(AudioFault{.operation = AudioOperation::getProperty,
                                          .status = status::badObject,
                                          .object = headphones,
                                          .selector = selector::uid});
             return std::vector{speakers, headphones};
         },
         AudioMixerError::aggregateDeviceCreationFailed(-1)},
        {"the aggregate refused",
         [&] {
             audio.injectFault(AudioFault{.operation = AudioOperation::createAggregate, .status = status::illegalOperation});
             return std::vector{speakers};
         },
         AudioMixerError::aggregateDeviceCreationFailed(status::illegalOperation)},
        {"the IOProc refused",
         [&] {
             audio.injectFault(AudioFault{.operation = AudioOperation::createIOProc, .status = status::unspecified});
             return std::vector{speakers};
         },
         AudioMixerError::ioProc(status::unspecified)},
        {"the start refused",
         [&] {
             audio.injectFault(AudioFault{.operation = AudioOperation::startDevice, .status = status::badDevice});
             return std::vector{speakers};
         },
         AudioMixerError::ioProc(status::badDevice)},
        {"a buffer too large for the scratch",
         [&] { return std::vector{speakers, audio.addDevice({.uid = "huge buffer", .bufferFrameSize = 16385})}; },
         AudioMixerError::aggregateDeviceCreationFailed(-1)},
        {"a sample rate too high for the history",
         [&] { return std::vector{audio.addDevice({.uid = "huge rate", .sampleRate = 800000.0})}; },
         AudioMixerError::aggregateDeviceCreationFailed(-1)},
        {"the largest buffer that fits", [&] { return std::vector{audio.addDevice({.uid = "large buffer", .bufferFrameSize = 16384})}; },
         std::nullopt, 65536, 24000 + 65536},
        {"the highest rate that fits", [&] { return std::vector{audio.addDevice({.uid = "high rate", .sampleRate = 768000.0})}; },
         std::nullopt, 4096, 384000 + 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto session = makeSession();
        // Arranging happens inside the loop, after the session is made, so a case's fault or extra
        // device does not exist while earlier cases run and strikes during this case's start.
        const auto outputs = c.arrange();
        std::optional<AudioMixerError> thrown;
        try {
            session->start(outputs, {}, {});
        } catch (const AudioMixerError& error) {
            thrown = error;
        }
        // Faults are cleared before the checks so that one left unused cannot upset the teardown
        // below or the next case.
        audio.clearFaults();
        EXPECT_EQ(thrown, c.expected);
        if (c.expected) {
            EXPECT_FALSE(session->isRendering());
            EXPECT_EQ(session->aggregateDeviceID(), 0u);
            EXPECT_TRUE(session->currentOutputDeviceIDs().empty());
            EXPECT_FALSE(session->hasMaintenanceTimer());
            EXPECT_FALSE(isPending(*session));
            // The whole struct is compared, so the tap made by the fixture must be the one live
            // object left. The session does not own that tap and must not destroy it.
            EXPECT_EQ(audio.liveCounts(), (platform::AudioLiveCounts{.taps = 1}));
        } else {
            EXPECT_TRUE(session->isRendering());
            EXPECT_EQ(session->render().mixBufFrames(), c.scratchFrames);
            EXPECT_EQ(session->render().historyCapacity(), c.historyFrames);
            EXPECT_TRUE(session->teardown());
        }
    }
}

TEST_F(AppAudioSessionTest, WithoutItsRenderingFlagASessionCannotInstallItsIOProc) {
    // The arguments are copied before the failure scope opens and moved inside it. A string copied
    // inside would use up an allocation, and the failure would then hit something other than the
    // rendering flag.
    auto tap = playerTap();
    auto record = hardware;
    auto sharedParameters = parameters;
    auto sharedMaster = master;
    std::shared_ptr<AppAudioSession> session;
    {
        // The first argument lets one allocation through and the second fails the next one.
        // create() still returns a session, so the lack of a flag shows up later, in start().
        test::ScopedAllocationFailure failure(1, 1);  // the session itself, then its rendering flag
        session = AppAudioSession::create(std::move(tap), std::move(sharedParameters), std::move(sharedMaster),
                                          std::move(record), loop, maintenance);
    }
    // This session bypasses makeSession(), so it is registered by hand for the fixture to tear
    // down. It happens outside the failure scope because growing the vector may allocate.
    sessions.push_back(session);
    audio.clearJournal();
    try {
        session->start({speakers}, {}, {});
        ADD_FAILURE() << "started without a rendering flag";
    } catch (const AudioMixerError& error) {
        EXPECT_EQ(error, AudioMixerError::ioProc(status::unspecified));
        EXPECT_EQ(error.description(), "IOProc error (OSStatus 2003329396)");
    }
    // The aggregate is made before the missing flag is noticed, but the IOProc is never requested.
    // The counts below therefore show that the aggregate was destroyed again, not that it was
    // never made.
    EXPECT_EQ(calls(AudioOperation::createIOProc), 0u);
    EXPECT_EQ(calls(AudioOperation::createAggregate), 1u);
    EXPECT_FALSE(session->isRendering());
    EXPECT_EQ(session->aggregateDeviceID(), 0u);
    EXPECT_FALSE(session->hasMaintenanceTimer());
    EXPECT_EQ(audio.liveCounts(), (platform::AudioLiveCounts{.taps = 1})) << "the aggregate is released";
}

// The headset brings two input streams, which take buffers 0 and 1 of the aggregate, so the tap
// lands at index 2. Reading a fixed index would pick up the microphone in place of the player.
TEST_F(AppAudioSessionTest, TheTapIsFoundAfterTheSubDevicesInputsWhichAreSwitchedOff) {
    const AudioObjectID headset = audio.addDevice({.uid = "headset", .outputStreams = {2}, .inputStreams = {1, 2}});
    auto session = startedSession({speakers, headset});
    EXPECT_EQ(session->tapInputBufferIndex(), 2);
    const auto streams = hardware.inputStreams(session->aggregateDeviceID());
    ASSERT_EQ(streams.size(), 3u);
    const auto active = [&](AudioObjectID stream) {
        // Starting from 1 means that a read which fails and leaves the value alone cannot pass for
        // a stream that is switched off.
        std::uint32_t value = 1;
        std::uint32_t size = sizeof value;
        audio.getPropertyData(stream, platform::globalAddress(selector::streamActive), &size, &value);
        return value;
    };
    EXPECT_EQ(active(streams[0]), 0u);
    EXPECT_EQ(active(streams[1]), 0u);
    EXPECT_EQ(active(streams[2]), 1u) << "the tap's stream";
    EXPECT_EQ(session->routing().currentSnapshot->tapInputBufferIndex, 2);

    // The headset loses its microphone: the tap moves up and the routing follows.
    audio.setDeviceLayout("headset", {2}, {});
    deliver();
    // With the headset's inputs gone the tap is the sole input, so its index falls from 2 to 0.
    // The published routing must change along with the session's own value, or rendering would
    // look in a buffer that no longer exists.
    EXPECT_EQ(session->tapInputBufferIndex(), 0);
    EXPECT_EQ(session->routing().currentSnapshot->tapInputBufferIndex, 0);
}

TEST_F(AppAudioSessionTest, TheSameDevicesWithNewDelaysOnlyRefreshTheRouting) {
    auto session = startedSession({speakers, headphones});
    const AudioObjectID aggregate = session->aggregateDeviceID();
    audio.clearJournal();
    // The delay is in milliseconds: 10 ms at 48 kHz is 480 frames. The speakers have no entry in
    // the map and get 0.
    session->updateOutputs({speakers, headphones}, {{headphones, 10.0}});
    // Counts cannot be negative, so a sum of zero proves that none of the four calls was made and
    // playback went on without a gap.
    EXPECT_EQ(calls(AudioOperation::createAggregate) + calls(AudioOperation::destroyAggregate) +
                  calls(AudioOperation::stopDevice) + calls(AudioOperation::createIOProc),
              0u);
    EXPECT_EQ(session->aggregateDeviceID(), aggregate);
    EXPECT_EQ(session->routing().currentSnapshot->snapshot.delayFrames, (std::vector<int>{0, 480}));

    // No outputs: the session becomes idle, and can be moved onto devices again.
    session->updateOutputs({}, {});
    EXPECT_FALSE(session->isRendering());
    EXPECT_EQ(audio.liveCounts().aggregates, 0u);
    session->updateOutputs({headphones}, {});
    EXPECT_TRUE(session->isRendering());
}

// Two notifications arrive for one change of rate, and they must lead to a single rebuild. A
// second one would show up as an extra create and destroy in the journal.
TEST_F(AppAudioSessionTest, AFormatChangeRebuildsOnceOnTheSameDevices) {
    auto session = startedSession({speakers, headphones});
    const AudioObjectID first = session->aggregateDeviceID();
    audio.clearJournal();
    // Both the device and the aggregate it clocks report the change.
    audio.setDeviceSampleRate("speakers", 96000.0);
    deliver();
    EXPECT_EQ(calls(AudioOperation::createAggregate), 1u);
    EXPECT_EQ(calls(AudioOperation::destroyAggregate), 1u);
    EXPECT_NE(session->aggregateDeviceID(), first);
    EXPECT_EQ(session->currentOutputDeviceIDs(), (std::vector{speakers, headphones}));
    EXPECT_EQ(session->render().sampleRate(), 96000.0);
    // Half a second at 96 kHz is 48000 frames, and the unchanged scratch adds 4096.
    EXPECT_EQ(session->render().historyCapacity(), 48000 + 4096);
    EXPECT_EQ(audio.liveCounts().aggregates, 1u);

    // A larger buffer grows the scratch to four times it.
    audio.setDeviceBufferFrameSize("headphones", 2048);
    deliver();
    // The headphones are not the main device, yet their 2048 frames decide the size: 4 × 2048 =
    // 8192. The scratch has to suit the largest buffer among the outputs.
    EXPECT_EQ(session->render().mixBufFrames(), 8192);
    // The journal was not cleared since the rate change, so this is the running total of both
    // rebuilds.
    EXPECT_EQ(calls(AudioOperation::createAggregate), 2u);
    EXPECT_FALSE(session->recoveryError());
    EXPECT_TRUE(diagnostics.events().empty());
}

TEST_F(AppAudioSessionTest, AFormatRecoveryThatFailsLeavesItsMessage) {
    struct Case {
        const char* label;
        AudioFault fault;
        double rate;
        const char* message;
        std::vector<std::string> events;
        bool pending;
    };
    // In the first case the old aggregate is released and the new one refused, so nothing is left
    // to clean up and the session is not pending. In the second the recovery stops at the release,
    // so the cleanup event is logged without a format_recovery_failed one, and the session waits
    // in the registry. The rates differ because the speakers keep the rate of the previous case.
    const Case cases[] = {
        {"the rebuild fails", {.operation = AudioOperation::createAggregate, .status = status::illegalOperation}, 44100.0,
         "Could not rebuild audio after a format change.", {"format_recovery_failed"}, false},
        {"the old aggregate stays", {.operation = AudioOperation::destroyAggregate, .status = status::unspecified}, 96000.0,
         "Could not release the previous audio format.", {"session_cleanup_failed"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        diagnostics.clear();
        auto session = startedSession({speakers});
        // The fault goes in after the first build has succeeded, so it hits the recovery and not
        // the start.
        audio.injectFault(c.fault);
        audio.setDeviceSampleRate("speakers", c.rate);
        deliver();
        audio.clearFaults();
        EXPECT_EQ(session->recoveryError(), c.message);
        EXPECT_FALSE(session->isRendering());
        EXPECT_EQ(diagnostics.events(), c.events);
        EXPECT_EQ(isPending(*session), c.pending);
        if (c.events[0] == "format_recovery_failed") {
            EXPECT_EQ(diagnostics.entries()[0],
                      (DiagnosticsEntry{.severity = DiagnosticsSeverity::warning,
                                        .subsystem = "audio",
                                        .event = "format_recovery_failed",
                                        .message = "Audio format recovery failed.",
                                        .metadata = {{"error", "Aggregate device failed (OSStatus 1852797029)"}}}));
        }
        // With the faults cleared this also releases the aggregate left over in the second case,
        // which takes the session off the registry before the next check.
        EXPECT_TRUE(session->teardown());
    }
}

TEST_F(AppAudioSessionTest, AnOutputChangeWhoseNewAggregateCannotBeReleasedReportsBothFailures) {
    // Only the first aggregate can be destroyed. The new one is made, its IOProc refused, and
    // then it stays.
    AudioObjectID releasable = 0;
    hardware.destroyAggregate = [&](AudioObjectID device) {
        return device == releasable ? audio.destroyAggregateDevice(device) : status::unspecified;
    };
    auto stuck = makeSession();
    stuck->start({speakers}, {}, {});
    releasable = stuck->aggregateDeviceID();
    // The old aggregate goes, the new one is made on the headphones, and its IOProc is refused.
    // Going back to the speakers would need the new aggregate released first, and that is refused
    // too, so the error carries both the cause and the failed restoration.
    audio.injectFault(AudioFault{.operation = AudioOperation::createIOProc, .status = status::illegalOperation});
    try {
        stuck->updateOutputs({headphones}, {});
        ADD_FAILURE() << "the change succeeded";
    } catch (const AudioMixerError& error) {
        EXPECT_EQ(error, AudioMixerError::routeRecoveryFailed("IOProc error (OSStatus 1852797029)",
                                                             "Core Audio could not release the previous audio session"));
        EXPECT_EQ(error.description(),
                  "Output change failed: IOProc error (OSStatus 1852797029). Restoring the previous output also "
                  "failed: Core Audio could not release the previous audio session");
    }
    EXPECT_FALSE(stuck->isRendering());
    EXPECT_TRUE(isPending(*stuck));
    EXPECT_EQ(stuck->currentOutputDeviceIDs(), std::vector{headphones}) << "kept for the retry";
    // The parentheses matter: they build two copies of the string. The two events stand for two
    // refused attempts to release the new aggregate.
    EXPECT_EQ(diagnostics.events(), (std::vector<std::string>(2, "session_cleanup_failed")));
}

// What a teardown does for each answer Core Audio gives to stop, destroy-IOProc and
// destroy-aggregate.
TEST_F(AppAudioSessionTest, TeardownOutcomesByStatus) {
    constexpr auto what = status::unspecified;
    // The fields mirror the diagnostic metadata, which is text, so statuses and the flag are
    // compared as strings.
    struct Event {
        std::string operation;
        std::string status;
        std::string callbackRetained;
        bool operator==(const Event&) const = default;
    };
    enum class Gone { nothing, aggregate };  // removed behind the session's back first
    struct Case {
        const char* label;
        Gone gone;
        platform::OSStatus stop, destroyIOProc, destroyAggregate;
        bool released;
        std::vector<Event> events;
        bool ioProcKept;  // the IOProc ID and the session's reference to itself
    };
    // A refused stop, or an IOProc that stays while its aggregate goes, is logged but still counts
    // as released. A badObject answer for the IOProc means it no longer exists and is not logged.
    // An aggregate that stays makes the teardown fail. If the IOProc stays with it, the callback
    // may still run, so the session keeps its reference to itself and callback_retained is "true".
    const Case cases[] = {
        {"everything released", Gone::nothing, 0, 0, 0, true, {}, false},
        {"the IOProc reported gone", Gone::nothing, 0, status::badObject, 0, true, {}, false},
        {"the aggregate already gone", Gone::aggregate, 0, 0, 0, true, {}, false},
        {"stop refused", Gone::nothing, what, 0, 0, true, {{"stop", "2003329396", "false"}}, false},
        {"the IOProc kept, the aggregate released", Gone::nothing, 0, what, 0, true,
         {{"destroy_ioproc", "2003329396", "false"}}, false},
        {"the aggregate kept", Gone::nothing, 0, 0, what, false, {{"destroy_aggregate", "2003329396", "false"}}, false},
        {"both kept",
         Gone::nothing,
         0,
         what,
         status::illegalOperation,
         false,
         {{"destroy_ioproc", "2003329396", "true"}, {"destroy_aggregate", "1852797029", "true"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        diagnostics.clear();
        auto session = startedSession({speakers});
        const AudioObjectID aggregate = session->aggregateDeviceID();
        // This baseline is taken while the session runs, so it includes the reference held for the
        // IOProc.
        const long references = session.use_count();
        if (c.gone == Gone::aggregate) audio.destroyAggregateDevice(aggregate);
        for (auto [operation, status] : {std::pair{AudioOperation::stopDevice, c.stop},
                                         std::pair{AudioOperation::destroyIOProc, c.destroyIOProc},
                                         std::pair{AudioOperation::destroyAggregate, c.destroyAggregate}}) {
            // An injected fault without a count applies to one call, and a zero status means no
            // fault at all.
            if (status != 0) audio.injectFault(AudioFault{.operation = operation, .status = status});
        }

        EXPECT_EQ(session->teardown(), c.released);
        audio.clearFaults();
        std::vector<Event> events;
        for (const auto& entry : diagnostics.entries()) {
            EXPECT_EQ(entry.event, "session_cleanup_failed");
            EXPECT_EQ(entry.severity, DiagnosticsSeverity::error);
            EXPECT_EQ(entry.message, "Core Audio session cleanup failed.");
            EXPECT_EQ(entry.metadata.at("device_id"), std::to_string(aggregate));
            events.push_back({entry.metadata.at("operation"), entry.metadata.at("status"),
                              entry.metadata.at("callback_retained")});
        }
        EXPECT_EQ(events, c.events);
        EXPECT_FALSE(session->isRendering()) << "rendering is off either way";
        EXPECT_FALSE(session->hasMaintenanceTimer());
        EXPECT_EQ(session->ioProcID().has_value(), c.ioProcKept);
        // Traced through the table: a full release gives references - 1; with the aggregate kept,
        // the IOProc's reference goes and the registry's comes, giving references; with both kept
        // it is references + 1.
        EXPECT_EQ(session.use_count(), references - (c.ioProcKept ? 0 : 1) + (c.released ? 0 : 1))
            << "the IOProc's reference, and the registry's while pending";
        // The device ID, the output list and the routing snapshot are given up together, when the
        // release is complete. In the row where the aggregate alone is kept they all remain,
        // although the IOProc is already gone.
        EXPECT_EQ(session->aggregateDeviceID(), c.released ? 0u : aggregate);
        EXPECT_EQ(isPending(*session), !c.released);
        EXPECT_EQ(session->isCleanupRetryScheduled(), !c.released);
        EXPECT_EQ(session->currentOutputDeviceIDs().empty(), c.released);
        EXPECT_EQ(session->routing().currentSnapshot == nullptr, c.released)
            << "the snapshot stays published until the IOProc is gone";
        // The retry releases what is left, and the session leaves the registry.
        loop.advance(seconds(0.25));
        EXPECT_FALSE(isPending(*session));
        // However the first attempt ended, the session finishes with neither its own reference nor
        // the registry's.
        EXPECT_EQ(session.use_count(), references - 1);
        EXPECT_EQ(audio.liveCounts(), (platform::AudioLiveCounts{.taps = 1}));
    }
}

TEST_F(AppAudioSessionTest, ARefusedReleaseIsRetriedWithBackOffAndKeepsTheSessionAlive) {
    std::weak_ptr<AppAudioSession> watched;
    {
        auto session = startedSession({speakers});
        // An empty count makes the fault last until clearFaults(), so the retries below keep
        // failing.
        audio.injectFault(AudioFault{.operation = AudioOperation::destroyIOProc, .status = status::unspecified, .count = std::nullopt});
        audio.injectFault(AudioFault{.operation = AudioOperation::destroyAggregate, .status = status::unspecified, .count = std::nullopt});
        EXPECT_FALSE(session->teardown());
        watched = session;
    }
    ASSERT_FALSE(watched.expired()) << "its owner let go, but the IOProc may still call it";
    // The owner's own teardown above was the first attempt.
    std::size_t attempts = 1;
    // The waits grow from 0.25 s to 30 s, and the repeated last value shows that they stop growing
    // there.
    for (double gap : {0.25, 1.0, 5.0, 30.0, 30.0}) {
        // Stopping one millisecond short proves that the retry does not come early; the remaining
        // millisecond then sets it off.
        loop.advance(seconds(gap) - seconds(0.001));
        EXPECT_EQ(calls(AudioOperation::destroyAggregate), attempts) << gap;
        loop.advance(seconds(0.001));
        EXPECT_EQ(calls(AudioOperation::destroyAggregate), ++attempts) << gap;
        // The refused IOProc and the refused aggregate log one event each: 4 after the first
        // retry, 12 after the fifth, when six attempts have been made.
        EXPECT_EQ(diagnostics.events().size(), 2 * attempts) << "two events per refused attempt";
    }
    ASSERT_FALSE(watched.expired());
    EXPECT_TRUE(isPending(*watched.lock()));

    // The IOProc goes but the aggregate stays: the registry alone holds the session now, and the
    // retry that finally releases it ends it, on the main thread, after its teardown returned.
    audio.clearFaults();
    // This fault applies once, so the next retry destroys the IOProc and fails on the aggregate,
    // and the one after that succeeds.
    audio.injectFault(AudioFault{.operation = AudioOperation::destroyAggregate, .status = status::unspecified});
    loop.advance(seconds(30));
    ASSERT_FALSE(watched.expired());
    // The pointer from lock() lasts for this statement alone, so it does not add to the count
    // checked next.
    EXPECT_FALSE(watched.lock()->ioProcID());
    EXPECT_EQ(watched.use_count(), 1) << "only the registry";
    loop.advance(seconds(30));
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(PendingAudioSessionCleanup::shared().count(), 0u);
    EXPECT_EQ(audio.liveCounts(), (platform::AudioLiveCounts{.taps = 1}));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(AppAudioSessionTest, ARetryAfterASuccessfulTeardownDoesNothing) {
    auto session = makeSession();
    audio.clearJournal();
    EXPECT_TRUE(session->teardown()) << "nothing built: nothing to release";
    EXPECT_TRUE(audio.journal().empty());

    session->start({speakers}, {}, {});
    audio.injectFault(AudioFault{.operation = AudioOperation::destroyAggregate, .status = status::unspecified});
    EXPECT_FALSE(session->teardown());
    EXPECT_TRUE(session->isCleanupRetryScheduled());
    // The single injected fault was used up by the teardown before, so this one goes through while
    // a retry is still scheduled.
    EXPECT_TRUE(session->teardown()) << "the owner's own teardown succeeds first";
    EXPECT_FALSE(isPending(*session));
    audio.clearJournal();
    // A minute is far beyond the first retry's 0.25 s. If that retry still acted, it would make
    // audio calls on objects already released.
    loop.advance(seconds(60));
    EXPECT_TRUE(audio.journal().empty());
    EXPECT_FALSE(session->isCleanupRetryScheduled());
}

TEST_F(AppAudioSessionTest, AfterAServiceRestartAbandonForgetsEverythingWithoutACall) {
    auto running = startedSession({speakers});
    auto pending = startedSession({headphones});
    audio.injectFault(AudioFault{.operation = AudioOperation::destroyIOProc, .status = status::unspecified, .count = std::nullopt});
    audio.injectFault(AudioFault{.operation = AudioOperation::destroyAggregate, .status = status::unspecified, .count = std::nullopt});
    EXPECT_FALSE(pending->teardown());
    // Clearing the faults makes sure that a wrong destroy call would not be hidden behind a
    // refusal.
    audio.clearFaults();
    const std::weak_ptr<AppAudioSession> watched = pending;
    // From here the pending session lives on the registry's reference and the one kept for its
    // IOProc, and abandoning has to drop both.
    pending.reset();

    audio.restartService();
    audio.clearJournal();
    // The registry holds just the session whose teardown was refused. The running one was never
    // added to it and has to be abandoned by itself.
    PendingAudioSessionCleanup::shared().abandonAll();
    running->abandon();
    for (const auto& call : audio.journal()) {
        EXPECT_TRUE(testsupport::isHarmlessOnAStaleObject(call)) << "no stop or destroy call: " << toString(call.operation);
    }
    EXPECT_EQ(calls(AudioOperation::removeListener), 6u) << "the running session's listeners";
    EXPECT_TRUE(watched.expired()) << "the registry and the IOProc let the pending session go";
    EXPECT_EQ(PendingAudioSessionCleanup::shared().count(), 0u);
    EXPECT_FALSE(running->isRendering());
    EXPECT_FALSE(running->ioProcID());
    EXPECT_EQ(running->aggregateDeviceID(), 0u);
    EXPECT_TRUE(running->currentOutputDeviceIDs().empty());
    EXPECT_EQ(running->routing().currentSnapshot, nullptr);
    EXPECT_TRUE(running->render().routingSnapshot.retired().empty());
    EXPECT_EQ(running.use_count(), 1) << "no reference to itself any more";
    audio.clearJournal();
    deliver();
    // Two minutes outlast the longest retry gap of 30 s, so a retry or maintenance tick that
    // survived would have shown itself in the journal.
    loop.advance(seconds(120));
    EXPECT_TRUE(audio.journal().empty()) << "no retry, tick or listener acts";
}

// A session built on the new service before the restart is heard: its aggregate still answers with
// the UID the session gave it, so abandoning releases it, and no IOProc is left calling a session
// that is gone.
TEST_F(AppAudioSessionTest, AbandonReleasesAnAggregateBuiltAfterTheRestart) {
    audio.restartService();
    addPlayer();  // a tap on the player's new process object
    auto session = startedSession({*audio.deviceID("speakers")});
    const std::weak_ptr<AppAudioSession> watched = session;

    session->abandon();
    // After a restart that makes the aggregate stale, abandoning makes no destroy call; here it
    // must make exactly one, because the aggregate belongs to the running service.
    EXPECT_EQ(calls(AudioOperation::destroyAggregate), 1u);
    EXPECT_EQ(audio.liveCounts().aggregates, 0u);
    EXPECT_EQ(audio.liveCounts().ioProcs, 0u);
    EXPECT_FALSE(session->isRendering());
    EXPECT_EQ(session->aggregateDeviceID(), 0u);
    // The release succeeded at once, so the session has no reason to enter the registry for a
    // retry.
    EXPECT_FALSE(isPending(*session));
    EXPECT_EQ(session.use_count(), 1) << "no reference to itself any more";
}

}  // namespace
}  // namespace harlune
