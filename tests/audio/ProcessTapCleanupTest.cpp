/*
 * Tests how ProcessTapCleanup gets rid of taps whose destruction is refused. destroy() tries at
 * once; a refused tap joins pending() and a single retry is armed on the loop, whose pass tries
 * the pending taps again after waits of 0.25, 1, 5 and then 30 s. cancelRetry() stops the retry
 * but keeps the taps, while abandonAll(), used after a service restart, forgets taps of the old
 * service and tries to destroy those of the new one. The tests step virtual time around each due
 * moment and count destroy calls, logged events and work left on the loop.
 */
#include <gtest/gtest.h>

#include "audio/ProcessTapCleanup.h"
#include "audio/hal/JournalCounts.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/dispatch/ManualLoop.h"

namespace harlune {
namespace {

using platform::AudioFault;
using platform::AudioObjectID;
using platform::AudioOperation;
using platform::seconds;
namespace status = platform::status;

// Taps on the simulated audio system whose destruction is refused on demand; the main queue is
// virtual time.
class ProcessTapCleanupTest : public ::testing::Test {
protected:
    ProcessTapCleanupTest() { player = audio.addProcess({.pid = 501, .bundleID = "com.example.player"}); }

    AudioObjectID newTap() {
        AudioObjectID tap = 0;
        EXPECT_EQ(audio.createProcessTap(platform::TapDescription::stereoMixdown({player}), &tap), status::ok);
        return tap;
    }

    // count is the number of destroys of this tap that fail before one is accepted; std::nullopt
    // sets no limit.
    void refuseDestroy(AudioObjectID tap, std::optional<int> count) {
        audio.injectFault(AudioFault{
            .operation = AudioOperation::destroyTap, .status = status::unspecified, .object = tap, .count = count});
    }

    std::size_t destroyCalls() const { return testsupport::callCount(audio, AudioOperation::destroyTap); }

    // Counts every captured event, so it equals the number of refusals only while nothing else in
    // a test logs.
    std::size_t failures() const { return diagnostics.events().size(); }

    CapturingDiagnosticsSink diagnostics;
    platform::ManualLoop loop;
    platform::AudioSystem audio;
    AudioObjectID player = 0;
    // Declared last, so that it is built after the audio system and loop it is given and destroyed
    // before them.
    std::shared_ptr<ProcessTapCleanup> cleanup = ProcessTapCleanup::live(audio, loop);
};

TEST_F(ProcessTapCleanupTest, ADestroyedTapGoesAtOnceAndTapZeroIsIgnored) {
    cleanup->destroy(0);
    // An empty journal shows that tap 0 is turned away before any call to the audio system.
    EXPECT_TRUE(audio.journal().empty());
    const AudioObjectID tap = newTap();
    cleanup->destroy(tap);
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    EXPECT_TRUE(cleanup->pending().empty());
    EXPECT_FALSE(cleanup->isRetryScheduled());
    EXPECT_EQ(loop.pendingCount(), 0u);
    EXPECT_EQ(failures(), 0u);
}

TEST_F(ProcessTapCleanupTest, ARefusedDestroyIsRetriedWithBackOffAndLoggedEachTime) {
    const AudioObjectID tap = newTap();
    refuseDestroy(tap, std::nullopt);
    cleanup->destroy(tap);
    EXPECT_EQ(cleanup->pending(), std::set<AudioObjectID>{tap});
    ASSERT_EQ(diagnostics.entries().size(), 1u);
    EXPECT_EQ(diagnostics.entries()[0], (DiagnosticsEntry{
                                            .severity = DiagnosticsSeverity::error,
                                            .subsystem = "audio",
                                            .event = "tap_cleanup_failed",
                                            .message = "Core Audio tap cleanup failed; retrying.",
                                            .metadata = {{"tap_id", std::to_string(tap)}, {"status", "2003329396"}},
                                        }));

    // Each gap is the wait after the previous attempt, and the second 30 shows that the wait stops
    // growing. attempts starts at 1 for the immediate try in destroy() and ends at 6.
    const double gaps[] = {0.25, 1, 5, 30, 30};
    std::size_t attempts = 1;
    for (double gap : gaps) {
        // Stops 1 ms short of the due time, where no new call may show; the last millisecond then
        // has to bring exactly one.
        loop.advance(seconds(gap) - seconds(0.001));
        EXPECT_EQ(destroyCalls(), attempts) << gap;
        loop.advance(seconds(0.001));
        EXPECT_EQ(destroyCalls(), ++attempts) << gap;
        EXPECT_EQ(failures(), attempts) << "one event per refusal";
        EXPECT_EQ(loop.pendingCount(), 1u) << "exactly one retry armed";
    }

    // Accepted at the next retry: idle again, and the back-off starts over.
    audio.clearFaults();
    loop.advance(seconds(30));
    EXPECT_TRUE(cleanup->pending().empty());
    EXPECT_FALSE(cleanup->isRetryScheduled());
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    const AudioObjectID next = newTap();
    refuseDestroy(next, 1);
    cleanup->destroy(next);
    // Had the back-off stayed at 30 s, this tap would still be pending here.
    loop.advance(seconds(0.25));
    EXPECT_TRUE(cleanup->pending().empty()) << "retried after 0.25 s again";
}

TEST_F(ProcessTapCleanupTest, APassReleasesWhatItCanAndKeepsOneRetryForTheRest) {
    const AudioObjectID first = newTap();
    const AudioObjectID second = newTap();
    refuseDestroy(first, 1);
    refuseDestroy(second, std::nullopt);
    cleanup->destroy(first);
    cleanup->destroy(second);
    EXPECT_EQ(cleanup->pending(), (std::set<AudioObjectID>{first, second}));
    EXPECT_EQ(loop.pendingCount(), 1u) << "the second refusal keeps the armed retry";

    // A successful destroy meanwhile leaves the armed retry alone.
    cleanup->destroy(newTap());
    // The pass at 0.25 s releases first, whose one refusal is used up, and is refused second
    // again. That makes three events: one for each destroy() and one for the pass.
    loop.advance(seconds(0.25));
    EXPECT_EQ(cleanup->pending(), std::set<AudioObjectID>{second});
    EXPECT_EQ(loop.pendingCount(), 1u);
    EXPECT_EQ(failures(), 3u);
    EXPECT_EQ(diagnostics.entries().back().metadata.at("tap_id"), std::to_string(second));

    // Ends 10 ms before the second pass is due, 1 s after the first.
    loop.advance(seconds(0.99));
    EXPECT_EQ(failures(), 3u);
    loop.advance(seconds(0.01));
    EXPECT_EQ(failures(), 4u) << "the next pass follows 1 s later";
}

TEST_F(ProcessTapCleanupTest, ForgettingPendingTapsLeavesNoRetryThatActs) {
    const AudioObjectID tap = newTap();
    refuseDestroy(tap, std::nullopt);
    cleanup->destroy(tap);
    const std::size_t calls = destroyCalls();

    audio.restartService();
    cleanup->abandonAll();
    EXPECT_TRUE(cleanup->pending().empty());
    EXPECT_FALSE(cleanup->isRetryScheduled());
    // 120 s is well past the longest wait of 30 s, so a retry still armed would have shown itself.
    loop.advance(seconds(120));
    EXPECT_EQ(destroyCalls(), calls) << "no Core Audio call for a forgotten tap";

    // Cancelling keeps the pending taps but starts the back-off over at the next refusal.
    cleanup->destroy(tap);
    cleanup->cancelRetry();
    EXPECT_EQ(cleanup->pending(), std::set<AudioObjectID>{tap});
    loop.advance(seconds(120));
    // Only the direct destroy() counts; the cancelled retry adds nothing although the tap is still
    // pending.
    EXPECT_EQ(destroyCalls(), calls + 1);
    cleanup->destroy(tap);
    loop.advance(seconds(0.25));
    // One more call comes from destroy() and one from the retry 0.25 s later. A back-off that had
    // carried on would have waited 1 s and left the count at calls + 2.
    EXPECT_EQ(destroyCalls(), calls + 3);
    cleanup->abandonAll();

    // A retry armed before the instance went does nothing either.
    cleanup->destroy(tap);
    cleanup.reset();
    loop.advance(seconds(120));
    // The fourth call is the destroy() just above; the retry it armed adds none.
    EXPECT_EQ(destroyCalls(), calls + 4);
}

// The restart is heard some time after it happened: a tap made on the new service meanwhile and
// refused its destroy is live, and muted it would silence its processes; it is released. Of a tap
// from before the restart only the UID is read, as its ID may name another object now.
TEST_F(ProcessTapCleanupTest, AfterARestartAPendingTapOfTheNewServiceIsReleasedAndTheOldOnesForgotten) {
    const AudioObjectID old = newTap();
    refuseDestroy(old, std::nullopt);
    cleanup->destroy(old);
    audio.restartService();
    // The restart gives processes new object IDs, so newTap() needs the player looked up again.
    player = audio.processObject(501).value();
    const AudioObjectID fresh = newTap();
    // Two refusals: the first meets destroy(), the second the attempt made inside abandonAll().
    // The retry is then accepted.
    refuseDestroy(fresh, 2);
    cleanup->destroy(fresh);
    ASSERT_EQ(cleanup->pending(), (std::set<AudioObjectID>{old, fresh}));

    // Clears the earlier destroys, so the counts below cover only abandonAll() and what follows
    // it.
    audio.clearJournal();
    cleanup->abandonAll();
    EXPECT_EQ(cleanup->pending(), std::set<AudioObjectID>{fresh}) << "refused once more";
    loop.advance(seconds(0.25));
    EXPECT_TRUE(cleanup->pending().empty()) << "retried as any refusal";
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    EXPECT_EQ(destroyCalls(), 2u) << "both on the new service's tap";
    for (const auto& call : audio.journal()) {
        if (call.object == old) {
            EXPECT_TRUE(testsupport::isHarmlessOnAStaleObject(call)) << toString(call.operation);
        }
    }
    loop.advance(seconds(120));
    EXPECT_EQ(destroyCalls(), 2u);
}

}  // namespace
}  // namespace harlune
