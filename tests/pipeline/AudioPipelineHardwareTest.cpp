/*
 * Runs the pipeline's live hardware record against the simulated audio system and checks that
 * reads, taps, probes and the orphan sweep reach it correctly. The fixture builds the processes
 * and devices first, and the tests then act through the record and look at the simulated system
 * for the effect. Failures are produced by injected faults or by withdrawing the capture
 * permission. Reads answer a failure with a neutral value, tap creation throws a mixer error, and
 * probes and exclusion updates return the status. The sweep tests reuse the fixture and judge by
 * the devices left and the diagnostics logged.
 */
#include <gtest/gtest.h>

#include "audio/AudioMixerError.h"
#include "audio/ProcessTapCleanup.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "pipeline/AudioPipelineHardware.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/workspace/Workspace.h"

namespace harlune {
namespace {

using platform::AnswerSizeFault;
using platform::AudioFault;
using platform::AudioObjectID;
using platform::AudioOperation;
using platform::TapDescription;
using platform::TapMuteBehavior;
namespace selector = platform::selector;
namespace status = platform::status;

// The live record on the simulated audio system: a player, its helper, a chat client whose renderer
// has no identifier of its own, and Harlune's virtual device for the residual tap.
class AudioPipelineHardwareTest : public ::testing::Test {
protected:
    // Only the chat client is registered as a running application. The helper and the renderer
    // both name a responsible pid, but just the renderer's leads to a running one, which the
    // attribution test relies on.
    AudioPipelineHardwareTest() {
        audio.addDevice({.uid = "speakers", .name = "Speakers"});
        audio.addDevice({.uid = "org.fenwold.harlune.device", .name = "Harlune"});
        player = audio.addProcess({.pid = 100, .bundleID = "com.example.Player", .playing = true});
        helper = audio.addProcess({.pid = 101, .bundleID = "com.example.Player.helper", .responsiblePID = 100});
        chat = audio.addProcess({.pid = 200, .bundleID = "com.chat.app"});
        renderer = audio.addProcess({.pid = 201, .bundleID = "", .responsiblePID = 200, .playing = true});
        workspace.addRunningApplication({.pid = 200, .bundleID = "com.chat.app"});
    }

    // Reads the tap back from the audio system, so the tests check what was really created and not
    // what was asked for.
    TapDescription description(AudioObjectID tap) {
        TapDescription read;
        EXPECT_EQ(audio.getTapDescription(tap, &read), status::ok);
        return read;
    }

    // Returns the error, so that a test can compare its kind and status; EXPECT_THROW would check
    // the type alone.
    AudioMixerError tapError(const std::vector<AudioObjectID>& processes) {
        try {
            hardware.createTap(processes, "com.example.Player");
        } catch (const AudioMixerError& error) {
            return error;
        }
        // Reached only when nothing was thrown. The failure is already recorded, and the error
        // returned is one that no caller expects.
        ADD_FAILURE() << "createTap did not throw";
        return AudioMixerError::resourceCleanupFailed();
    }

    CapturingDiagnosticsSink diagnostics;
    platform::ManualLoop loop;
    platform::AudioSystem audio;
    platform::Workspace workspace;
    platform::ManualWallClock clock{platform::WallTime{} + std::chrono::seconds(5)};
    std::shared_ptr<ProcessTapCleanup> cleanup = ProcessTapCleanup::live(audio, loop);
    // Built from the system, workspace, loop and clock above, so these must be declared before it.
    AudioPipelineHardware hardware = AudioPipelineHardware::live(audio, workspace, loop, clock);
    AudioObjectID player = 0, helper = 0, chat = 0, renderer = 0;
};

TEST_F(AudioPipelineHardwareTest, ReadsProcessesAndAttributesHelpersThroughTheAudioSystem) {
    EXPECT_EQ(hardware.processIDs(), (std::vector<AudioObjectID>{player, helper, chat, renderer}));
    EXPECT_EQ(hardware.pid(helper), 101);
    EXPECT_EQ(hardware.bundleID(helper), "com.example.Player.helper");
    EXPECT_TRUE(hardware.isOutputting(player));
    EXPECT_FALSE(hardware.isOutputting(helper));
    EXPECT_EQ(hardware.responsiblePID(201), 200);
    // The renderer has no identifier, so its pid 201 is followed to the responsible pid 200, which
    // runs as com.chat.app. The helper leads to pid 100 in the same way, but no running
    // application has that pid, so there is no answer.
    const ProcessAttribution attribution(hardware.runningApplications(), hardware.responsiblePID);
    EXPECT_EQ(attribution.responsibleApp("", 201), (ProcessAttribution::ResponsibleApp{200, "com.chat.app"}));
    EXPECT_EQ(attribution.responsibleApp("com.example.Player.helper", 101), std::nullopt)
        << "the player is no running application here";
    EXPECT_EQ(hardware.now(), clock.now());
    EXPECT_TRUE(hardware.automaticScheduling);
}

TEST_F(AudioPipelineHardwareTest, FailedReadsGiveTheNeutralValues) {
    // Without a selector or a count the fault hits each property read until the faults are
    // cleared, so one injection covers all four reads.
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .count = std::nullopt});
    EXPECT_TRUE(hardware.processIDs().empty());
    EXPECT_EQ(hardware.pid(player), 0);
    EXPECT_EQ(hardware.bundleID(player), "");
    EXPECT_FALSE(hardware.isOutputting(player));
    audio.clearFaults();

    // Object IDs take 4 bytes each, so a size of 6 holds no whole number of them. The list must
    // come back empty, without a partial entry.
    audio.injectFault(AnswerSizeFault{.operation = AudioOperation::propertyDataSize, .selector = selector::processes,
                                      .bytes = 6});
    EXPECT_TRUE(hardware.processIDs().empty()) << "6 bytes are no list of object IDs";
}

TEST_F(AudioPipelineHardwareTest, CreatesMutedTapsAndMapsRefusalsToErrors) {
    const auto tap = hardware.createTap({player, helper}, "com.example.Player");
    EXPECT_NE(tap.id, 0u);
    EXPECT_FALSE(tap.uid.empty());
    const auto made = description(tap.id);
    EXPECT_EQ(made.processes, (std::vector<AudioObjectID>{player, helper}));
    EXPECT_EQ(made.name, "com.example.Player");
    EXPECT_EQ(made.muteBehavior, TapMuteBehavior::muted);
    EXPECT_EQ(made.uid, tap.uid);
    EXPECT_EQ(hardware.tapUID(tap.id), tap.uid);
    // An ID far beyond the one just created stands for a tap that does not exist; the same trick
    // is used for the exclusions below.
    EXPECT_EQ(hardware.tapUID(tap.id + 1000), std::nullopt);

    // An empty process list is refused by the audio system, and its status is carried inside the
    // error.
    EXPECT_EQ(tapError({}), AudioMixerError::tapCreationFailed(status::illegalOperation));
    audio.injectFault(AudioFault{.operation = AudioOperation::createTap, .status = status::unspecified});
    EXPECT_EQ(tapError({player}), AudioMixerError::tapCreationFailed(status::unspecified));
    // A missing permission becomes an error of its own and not a failed creation with a status, so
    // callers can tell the two apart.
    audio.setCapturePermission(false);
    EXPECT_EQ(tapError({player}), AudioMixerError::permissionDenied());
}

TEST_F(AudioPipelineHardwareTest, TheResidualTapExcludesProcessesOnTheVirtualDeviceAndFollowsNewLists) {
    const auto tap = hardware.createResidualTap({player}, "system.residual");
    const auto made = description(tap.id);
    // Exclusive turns the list round: the tap takes every process except those listed. Here the
    // player is left out and the rest is captured on the virtual device's stream 0.
    EXPECT_TRUE(made.exclusive);
    EXPECT_EQ(made.processes, (std::vector<AudioObjectID>{player}));
    EXPECT_EQ(made.deviceUID, "org.fenwold.harlune.device");
    EXPECT_EQ(made.stream, 0);
    EXPECT_EQ(made.muteBehavior, TapMuteBehavior::muted);

    // Hands over the complete new list, player included, because the update replaces the old list
    // and does not add to it.
    EXPECT_EQ(hardware.updateExclusions(tap.id, {player, renderer}), status::ok);
    EXPECT_EQ(description(tap.id).processes, (std::vector<AudioObjectID>{player, renderer}));
    EXPECT_NE(hardware.updateExclusions(tap.id + 1000, {player}), status::ok);

    // The tap is bound to the virtual device by UID, so without that device it cannot be created.
    audio.removeDevice("org.fenwold.harlune.device");
    EXPECT_THROW(hardware.createResidualTap({player}, "system.residual"), AudioMixerError);
}

TEST_F(AudioPipelineHardwareTest, ProbesAnswerWhetherCaptureIsPermitted) {
    // Created while capture is still permitted, since creating it afterwards would throw. The same
    // tap is then probed on both sides of the change.
    const auto tap = hardware.createTap({player}, "com.example.Player");
    EXPECT_EQ(hardware.probeTap(tap.id), status::ok);
    // Probing a process needs a tap made for the purpose, which is why it takes the cleanup. The
    // count at the end allows for the test's own tap only, so neither probe may leave one behind,
    // whether it succeeded or was denied.
    EXPECT_EQ(hardware.probeProcess(chat, *cleanup), status::ok);
    audio.setCapturePermission(false);
    EXPECT_EQ(hardware.probeTap(tap.id), status::permissionDenied);
    EXPECT_EQ(hardware.probeProcess(chat, *cleanup), status::permissionDenied);
    EXPECT_EQ(audio.liveCounts().taps, 1u) << "the probe's own tap is gone";
}

// The sweep on devices whose UIDs do or do not carry the aggregate prefix.
class OrphanSweepTest : public AudioPipelineHardwareTest {
protected:
    // The name is the same for each device made here, so a test can tell them apart by UID alone,
    // as the sweep has to. The speakers from the base fixture serve as the sub-device.
    AudioObjectID aggregate(const std::string& uid) {
        AudioObjectID device = 0;
        EXPECT_EQ(audio.createAggregateDevice({.name = "HarluneAggregate-x", .uid = uid, .isPrivate = true,
                                               .subDevices = {{"speakers"}}},
                                              &device),
                  status::ok);
        return device;
    }

    bool exists(const std::string& uid) const { return audio.deviceID(uid).has_value(); }
};

TEST_F(OrphanSweepTest, DestroysAggregatesWithThePrefixAnywhereInTheUIDAndLogsTheCountOnce) {
    aggregate("org.fenwold.harlune.aggregate.5D3A");
    // The prefix stands in the middle of this UID, so matching only at the start would miss the
    // device.
    aggregate("restored-org.fenwold.harlune.aggregate.77");
    aggregate("com.other.aggregate.1");
    const AudioObjectID unreadable = aggregate("org.fenwold.harlune.aggregate.unreadable");
    // Limited to one object and one selector, so the UIDs of the other devices stay readable and
    // the sweep must carry on past this one.
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .object = unreadable,
                                 .selector = selector::uid, .count = std::nullopt});

    hardware.destroyOrphans();

    EXPECT_FALSE(exists("org.fenwold.harlune.aggregate.5D3A"));
    EXPECT_FALSE(exists("restored-org.fenwold.harlune.aggregate.77"));
    EXPECT_TRUE(exists("com.other.aggregate.1"));
    EXPECT_TRUE(exists("speakers"));
    EXPECT_TRUE(exists("org.fenwold.harlune.aggregate.unreadable")) << "a UID that cannot be read is skipped";
    // Five devices beside the speakers and the virtual one are not needed to see the rule: of the
    // four aggregates made, two match and are readable, so one entry reports a count of 2.
    ASSERT_EQ(diagnostics.entries().size(), 1u);
    EXPECT_EQ(diagnostics.entries()[0],
              (DiagnosticsEntry{.severity = DiagnosticsSeverity::info,
                                .subsystem = "audio",
                                .event = "orphan_aggregates_cleared",
                                .message = "Cleared orphan aggregate devices left from a previous run.",
                                .metadata = {{"count", "2"}}}));
}

TEST_F(OrphanSweepTest, CountsOnlyDestroyedDevicesAndLogsNothingWhenNoneWent) {
    aggregate("org.fenwold.harlune.aggregate.1");
    aggregate("org.fenwold.harlune.aggregate.2");
    // Refuses each destroy until the faults are cleared, so both devices match but neither goes.
    audio.injectFault(AudioFault{.operation = AudioOperation::destroyAggregate, .count = std::nullopt});
    clearOrphanAggregates(audio);
    EXPECT_TRUE(exists("org.fenwold.harlune.aggregate.1") && exists("org.fenwold.harlune.aggregate.2"));
    EXPECT_TRUE(diagnostics.entries().empty()) << "every destroy failed";

    audio.clearFaults();
    // Refuses a single destroy. Of the two matching devices one goes and one stays, so the logged
    // count is 1 and not 2.
    audio.injectFault(AudioFault{.operation = AudioOperation::destroyAggregate, .count = 1});
    clearOrphanAggregates(audio);
    ASSERT_EQ(diagnostics.entries().size(), 1u);
    EXPECT_EQ(diagnostics.entries()[0].metadata.at("count"), "1");

    clearOrphanAggregates(audio);  // the one refused before goes now
    ASSERT_EQ(diagnostics.entries().size(), 2u);
    EXPECT_EQ(diagnostics.entries()[1].metadata.at("count"), "1");

    diagnostics.clear();
    clearOrphanAggregates(audio);
    EXPECT_TRUE(diagnostics.entries().empty()) << "nothing matched";
    // Now the device list itself cannot be read, which must end the sweep quietly, just like a
    // list without a match.
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .selector = selector::devices});
    clearOrphanAggregates(audio);
    EXPECT_TRUE(diagnostics.entries().empty()) << "no device list";
}

}  // namespace
}  // namespace harlune
