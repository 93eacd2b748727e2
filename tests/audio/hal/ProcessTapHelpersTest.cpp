/*
 * Checks the free functions that create, rewrite and probe process taps, using a simulated audio
 * system with one device and two processes. Each test makes a call and then reads the tap's
 * description back, or searches the call journal, to see what reached the system. Faults and the
 * capture permission switch produce the refusals, whose statuses must come back unchanged. A probe
 * tap that cannot be destroyed passes to the shared cleanup object, which tries again when the
 * manual loop's time advances.
 */
#include <gtest/gtest.h>

#include "audio/ProcessTapCleanup.h"
#include "audio/hal/JournalCounts.h"
#include "audio/hal/ProcessTapHelpers.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/dispatch/ManualLoop.h"

namespace harlune {
namespace {

using platform::AudioFault;
using platform::AudioObjectID;
using platform::AudioOperation;
using platform::TapDescription;
using platform::TapMuteBehavior;
namespace selector = platform::selector;
namespace status = platform::status;

class ProcessTapHelpersTest : public ::testing::Test {
protected:
    ProcessTapHelpersTest() {
        audio.addDevice({.uid = "org.fenwold.harlune.device"});
        player = audio.addProcess({.pid = 501, .bundleID = "com.example.player"});
        helper = audio.addProcess({.pid = 502, .bundleID = "com.example.player.helper"});
        // Forgets the calls made during set-up, so that a test may expect an empty journal.
        audio.clearJournal();
    }

    // Reads the tap back from the audio system rather than trusting what was passed in. A failed
    // read fails the test but still returns a default description.
    TapDescription description(AudioObjectID tap) {
        TapDescription read;
        EXPECT_EQ(audio.getTapDescription(tap, &read), status::ok);
        return read;
    }

    bool called(AudioOperation operation) const { return testsupport::callCount(audio, operation) > 0; }

    CapturingDiagnosticsSink diagnostics;
    platform::ManualLoop loop;
    platform::AudioSystem audio;
    // Uses audio and loop, so it is declared after them and its reference here is dropped before
    // they are destroyed.
    std::shared_ptr<ProcessTapCleanup> cleanup = ProcessTapCleanup::live(audio, loop);
    AudioObjectID player = 0;
    AudioObjectID helper = 0;
    // A marker put in an ID before a call that should fail; finding it afterwards shows the
    // out-parameter was not written.
    static constexpr AudioObjectID untouched = 777;
};

TEST_F(ProcessTapHelpersTest, NothingToTapIsAnsweredWithoutCallingTheAudioSystem) {
    const std::vector<AudioObjectID> none;
    const std::vector<AudioObjectID> some{player};
    AudioObjectID tap = untouched;
    // Both arguments are wrong here, an empty process list and a null ID pointer. The status is
    // the one for the null pointer, which fixes the order of the two checks.
    EXPECT_EQ(createMixdownTap(audio, none, "row", true, nullptr), status::badObject) << "no place for the ID first";
    EXPECT_EQ(createMixdownTap(audio, some, "row", true, nullptr), status::badObject);
    EXPECT_EQ(createMixdownTap(audio, none, "row", true, &tap), status::illegalOperation);
    EXPECT_EQ(createGlobalExcludingTap(audio, some, "org.fenwold.harlune.device", 0, "system.residual", true, nullptr),
              status::badObject);
    // A negative stream index is refused by the helper itself, as is an empty device UID below;
    // the empty journal at the end proves that neither reached the audio system.
    EXPECT_EQ(createGlobalExcludingTap(audio, some, "org.fenwold.harlune.device", -1, "system.residual", true, &tap),
              status::illegalOperation);
    EXPECT_EQ(createGlobalExcludingTap(audio, some, "", 0, "system.residual", true, &tap), status::illegalOperation);
    EXPECT_EQ(tap, untouched);
    EXPECT_TRUE(audio.journal().empty());
}

TEST_F(ProcessTapHelpersTest, AMixdownTapIncludesExactlyItsProcesses) {
    const std::vector<AudioObjectID> processes{player, helper};
    AudioObjectID tap = 0;
    std::optional<std::string> uid;
    // The last argument is optional and receives the UID of the new tap. It must match what
    // copyTapUID reads from the same tap afterwards.
    ASSERT_EQ(createMixdownTap(audio, processes, "com.example.player", true, &tap, &uid), status::ok);
    const TapDescription created = description(tap);
    EXPECT_EQ(created.processes, processes);
    EXPECT_EQ(created.name, "com.example.player");
    EXPECT_EQ(created.muteBehavior, TapMuteBehavior::muted);
    // exclusive decides how the process list is read: false taps the listed processes, true taps
    // everything except them. A mixdown tap lists what it captures.
    EXPECT_FALSE(created.exclusive);
    EXPECT_TRUE(created.mixdown);
    EXPECT_EQ(uid, copyTapUID(audio, tap));
    EXPECT_FALSE(uid->empty());

    // Without an out-parameter for the UID it is not read; unmuted leaves the processes heard.
    AudioObjectID other = 0;
    ASSERT_EQ(createMixdownTap(audio, processes, "quiet", false, &other), status::ok);
    EXPECT_EQ(description(other).muteBehavior, TapMuteBehavior::unmuted);
}

TEST_F(ProcessTapHelpersTest, AGlobalTapLeavesOutItsProcessesOnOneStream) {
    const std::vector<AudioObjectID> excluded{helper};
    AudioObjectID tap = 0;
    std::optional<std::string> uid;
    // Here the list names what to leave out, so exclusive is true. The tap is bound to stream 0 of
    // one device and is not a mixdown.
    ASSERT_EQ(createGlobalExcludingTap(audio, excluded, "org.fenwold.harlune.device", 0, "system.residual", true, &tap,
                                       &uid),
              status::ok);
    const TapDescription created = description(tap);
    EXPECT_EQ(created.processes, excluded);
    EXPECT_TRUE(created.exclusive);
    EXPECT_FALSE(created.mixdown);
    EXPECT_EQ(created.deviceUID, "org.fenwold.harlune.device");
    EXPECT_EQ(created.stream, 0);
    EXPECT_EQ(created.name, "system.residual");
    EXPECT_EQ(created.muteBehavior, TapMuteBehavior::muted);
    EXPECT_TRUE(uid.has_value());

    // No exclusions at all is a tap of the whole stream.
    AudioObjectID everything = 0;
    // An empty list is valid here, unlike for a mixdown tap, where it would leave nothing to
    // capture.
    ASSERT_EQ(createGlobalExcludingTap(audio, {}, "org.fenwold.harlune.device", 0, "all", true, &everything),
              status::ok);
    EXPECT_TRUE(description(everything).processes.empty());
}

TEST_F(ProcessTapHelpersTest, CoreAudioRefusalsPassThroughAndLeaveTheOutParametersAlone) {
    const std::vector<AudioObjectID> processes{player};
    AudioObjectID tap = untouched;
    std::optional<std::string> uid = "kept";
    // The device UID is not empty, so the helper's own checks pass and the refusal comes from the
    // audio system.
    EXPECT_EQ(createGlobalExcludingTap(audio, processes, "no-such-device", 0, "x", true, &tap, &uid), status::badDevice);
    // The injected fault serves one call. The next refusal comes from the missing permission
    // instead.
    audio.injectFault(AudioFault{.operation = AudioOperation::createTap, .status = status::unspecified});
    EXPECT_EQ(createMixdownTap(audio, processes, "x", true, &tap, &uid), status::unspecified);
    audio.setCapturePermission(false);
    EXPECT_EQ(createMixdownTap(audio, processes, "x", true, &tap, &uid), status::permissionDenied);
    // Checked after three different refusals in a row, so none of them wrote the ID or the UID.
    EXPECT_EQ(tap, untouched);
    EXPECT_EQ(uid, "kept");

    // A tap whose UID cannot be read is still created; its UID is none.
    audio.setCapturePermission(true);
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .status = status::badObject,
                                 .selector = selector::tapUID});
    EXPECT_EQ(createMixdownTap(audio, processes, "x", true, &tap, &uid), status::ok);
    EXPECT_NE(tap, untouched);
    // The UID held "kept" before the call, so a failed read clears it rather than leaving an old
    // value beside a new tap.
    EXPECT_EQ(uid, std::nullopt);
}

TEST_F(ProcessTapHelpersTest, RewritingADescriptionReportsTheReadOrTheWrite) {
    const std::vector<AudioObjectID> processes{player};
    AudioObjectID tap = 0;
    ASSERT_EQ(createGlobalExcludingTap(audio, processes, "org.fenwold.harlune.device", 0, "system.residual", true, &tap),
              status::ok);

    const std::vector<AudioObjectID> replaced{player, helper};
    // Replacing the processes reads the description, changes its list and writes it back, so the
    // other fields survive: the tap is still exclusive afterwards.
    EXPECT_EQ(setTapProcesses(audio, tap, replaced), status::ok);
    EXPECT_EQ(description(tap).processes, replaced);
    EXPECT_TRUE(description(tap).exclusive);
    EXPECT_EQ(setTapProcesses(audio, tap, {}), status::ok);
    EXPECT_TRUE(description(tap).processes.empty());

    // A description that cannot be read: its status, and nothing written.
    audio.clearJournal();
    audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .status = status::badObject,
                                 .selector = selector::tapDescription});
    // The fault is limited to the description selector and serves one read, so the description
    // call two lines down works again and shows the list still empty.
    EXPECT_EQ(setTapProcesses(audio, tap, replaced), status::badObject);
    EXPECT_FALSE(called(AudioOperation::setProperty));
    EXPECT_TRUE(description(tap).processes.empty());

    // Writes the tap's own description back unchanged. That makes it a test of permission: it
    // succeeds while capture is allowed and is denied once it is not.
    EXPECT_EQ(reapplyTapDescription(audio, tap), status::ok);
    audio.setCapturePermission(false);
    EXPECT_EQ(reapplyTapDescription(audio, tap), status::permissionDenied);
    EXPECT_EQ(setTapProcesses(audio, tap, replaced), status::permissionDenied);
    // No tap has this ID, so the read fails first; permission is still off, yet the status is
    // badObject and not permissionDenied.
    EXPECT_EQ(reapplyTapDescription(audio, 999), status::badObject);
}

TEST_F(ProcessTapHelpersTest, ThePermissionProbeLeavesNoTapBehind) {
    // The probe creates a tap on the player, reapplies its description and destroys it, returning
    // the status of the step that decides.
    EXPECT_EQ(probeTapPermission(audio, player, *cleanup), status::ok);
    EXPECT_EQ(audio.liveCounts().taps, 0u);

    // Refused while writing the description (the permission went away after creation).
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty, .status = status::permissionDenied,
                                 .selector = selector::tapDescription});
    EXPECT_EQ(probeTapPermission(audio, player, *cleanup), status::permissionDenied);
    EXPECT_EQ(audio.liveCounts().taps, 0u);

    // No permission at all: the tap is never created.
    audio.setCapturePermission(false);
    // The earlier probes destroyed their taps, and those calls would otherwise make the destroyTap
    // check below fail.
    audio.clearJournal();
    EXPECT_EQ(probeTapPermission(audio, player, *cleanup), status::permissionDenied);
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    EXPECT_FALSE(called(AudioOperation::destroyTap));
    EXPECT_TRUE(diagnostics.events().empty());
}

TEST_F(ProcessTapHelpersTest, AProbeTapCoreAudioRefusesToDestroyIsCleanedUpLater) {
    audio.injectFault(AudioFault{.operation = AudioOperation::destroyTap, .status = status::unspecified});
    EXPECT_EQ(probeTapPermission(audio, player, *cleanup), status::ok) << "the probe's answer is the reapply's";
    // The refused tap is held as pending by the cleanup object; its ID is taken from there because
    // the probe does not return it.
    ASSERT_EQ(cleanup->pending().size(), 1u);
    const AudioObjectID probe = *cleanup->pending().begin();
    const TapDescription left = description(probe);
    EXPECT_EQ(left.name, "Harlune permission probe");
    EXPECT_EQ(left.processes, std::vector<AudioObjectID>{player});
    EXPECT_EQ(left.muteBehavior, TapMuteBehavior::unmuted) << "the probe never silences the process";
    EXPECT_FALSE(left.exclusive);
    EXPECT_EQ(diagnostics.events(), std::vector<std::string>{"tap_cleanup_failed"});

    // The destroy fault was used up by the first attempt, so the retry after 0.25 s succeeds and
    // the tap leaves both the system and the pending set.
    loop.advance(platform::seconds(0.25));
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    EXPECT_TRUE(cleanup->pending().empty());
}

}  // namespace
}  // namespace harlune
