/*
 * Drives the audio session pipeline against a simulated audio system and checks which applications
 * get a row, when taps and sessions are built, kept, replaced or released, and what is reported
 * about it. Most tests register processes, create the pipeline, call start, then change a process,
 * a permission, a fault or the time and call refresh. Time is moved by hand, so the grace period,
 * the timer and the permission probe can be checked at exact moments. Expectations come from the
 * rows and bindings, the diagnostics, the saved state and a journal of Core Audio calls; clearing
 * that journal sets a new zero for the counts taken from it. The last test needs no pipeline and
 * checks display order and suffixes alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

#include "AudioSessionPipelineFixture.h"
#include "audio/AudioMixerError.h"
#include "audio/hal/Decimal.h"
#include "platform/coreaudio/AudioSignal.h"
#include "platform/coreaudio/ManualDelivery.h"

namespace harlune {
namespace {

using platform::AudioFault;
using platform::AudioObjectID;
using platform::AudioOperation;
namespace selector = platform::selector;
namespace status = platform::status;

// Rows, their sessions and the refresh on the simulated audio system.
class AudioSessionPipelineTest : public testsupport::AudioSessionPipelineFixture {
protected:
    // The simulated system starts with one output and this application's own process. That process
    // is playing, so a test that lists the rows also shows that the application never gets a row
    // for itself.
    AudioSessionPipelineTest() {
        speakers = addOutput("speakers", "Speakers");
        own = audio.addProcess({.pid = ownPID, .bundleID = ownBundleID, .playing = true});
    }

    // Core Audio calls that change something (reads and listener traffic aside).
    std::vector<platform::AudioCall> changingCalls() const {
        // Calls are sorted out by operation alone. The status is not looked at, so a change the
        // system refused still counts as an attempt to change something.
        static const std::set<AudioOperation> reads{AudioOperation::propertyDataSize, AudioOperation::getProperty,
                                                    AudioOperation::hasProperty};
        std::vector<platform::AudioCall> changing;
        for (const auto& call : audio.journal()) {
            if (!reads.contains(call.operation)) changing.push_back(call);
        }
        return changing;
    }

    // The pipeline's own listeners: the process list and each process object's activity.
    int processListeners() const {
        // The number is a balance over the journal: each successful registration adds one, each
        // successful removal takes one away. It holds only while the journal still reaches back to
        // the first registration, so a test that uses it must not clear the journal in between.
        int live = 0;
        for (const auto& call : audio.journal()) {
            // A refused registration leaves no listener behind, so counting it would push the
            // balance too high.
            if (call.status != status::ok) continue;
            if (call.selector != selector::processes && call.selector != selector::processRunningOutput) continue;
            if (call.operation == AudioOperation::addListener) ++live;
            if (call.operation == AudioOperation::removeListener) --live;
        }
        return live;
    }

    // A permission probe shows up in the journal as a write of a tap's description. Refused writes
    // count too, since the question is how often the pipeline asked, not what it was told.
    std::size_t tapProbes() const {
        std::size_t probes = 0;
        for (const auto& call : audio.journal()) {
            // The comparison yields a bool, which adds 0 or 1.
            probes += call.operation == AudioOperation::setProperty && call.selector == selector::tapDescription;
        }
        return probes;
    }

    // Kept because rows, bindings and diagnostics name their outputs by this object ID.
    AudioObjectID speakers = 0;
    AudioObjectID own = 0;
};

// Each case takes one part away from an otherwise complete set, so a throw can only come from that
// part.
TEST_F(AudioSessionPipelineTest, DependenciesWithAPartLeftOutAreRefusedBeforeAnythingIsBuilt) {
    addProcess(501, "com.example.player", "Player");
    // A changeable copy of everything the dependencies are made of. A case can blank one field
    // here before the real object, which refuses an incomplete set, is put together.
    struct Parts {
        std::shared_ptr<OutputDeviceManager> devices;
        std::shared_ptr<MixerPreferencesStore> preferences;
        std::shared_ptr<AppMetadataCache> names;
        std::shared_ptr<MasterAudioParameters> cells;
        std::shared_ptr<ProcessTapCleanup> cleanup;
        AudioPipelineHardware record;
        double grace;

        // The check runs while the returned object is being constructed, so calling this is all a
        // case needs to provoke the exception.
        AudioSessionPipeline::Dependencies dependencies() const {
            return {devices, preferences, names, cells, cleanup, record, {.graceInterval = grace}};
        }
    };
    // The hardware record is checked down to single functions, not just as a whole. NaN has a case
    // of its own because it compares false with everything: a plain test for a grace below zero
    // would let it through.
    const std::pair<const char*, std::function<void(Parts&)>> cases[] = {
        {"no device manager", [](Parts& parts) { parts.devices = nullptr; }},
        {"no preferences store", [](Parts& parts) { parts.preferences = nullptr; }},
        {"no metadata cache", [](Parts& parts) { parts.names = nullptr; }},
        {"no master cells", [](Parts& parts) { parts.cells = nullptr; }},
        {"no tap clean-up", [](Parts& parts) { parts.cleanup = nullptr; }},
        {"no listener calls", [](Parts& parts) { parts.record.listeners = {}; }},
        {"no tap creation", [](Parts& parts) { parts.record.createTap = nullptr; }},
        {"no session start", [](Parts& parts) { parts.record.session.start = nullptr; }},
        {"a grace that is no number", [](Parts& parts) { parts.grace = std::numeric_limits<double>::quiet_NaN(); }},
        {"a negative grace", [](Parts& parts) { parts.grace = -1.0; }},
    };
    // Drops what the fixture's set-up left in the journal, so the check after the loop sees only
    // calls made by the refused constructions.
    audio.clearJournal();
    for (const auto& [title, leaveOut] : cases) {
        SCOPED_TRACE(title);
        // Made afresh for each case; otherwise a part removed by one case would still be gone in
        // the next and hide a missing check.
        Parts parts{deviceManager, store, metadata, master, tapCleanup, hardware, grace};
        leaveOut(parts);
        EXPECT_THROW(parts.dependencies(), std::invalid_argument);
    }
    EXPECT_TRUE(changingCalls().empty());
    // The counter-check: the same set with nothing removed is accepted. The outer parentheses keep
    // the macro from splitting the braced list at its commas.
    EXPECT_NO_THROW((Parts{deviceManager, store, metadata, master, tapCleanup, hardware, grace}.dependencies()));
}

// The processes are added with Zeta before Alpha, so the expected order cannot come about by order
// of discovery.
TEST_F(AudioSessionPipelineTest, StartBuildsOneSoundingRowPerApplicationInNameOrder) {
    const auto zeta = addProcess(510, "com.example.zeta", "Zeta");
    const auto alpha = addProcess(520, "com.example.alpha", "Alpha");
    addProcess(530, "com.example.quiet", "Quiet", false);
    // A helper whose application plays nothing itself: the row takes the application's pid.
    workspace.addRunningApplication({.pid = 600, .bundleID = "com.example.chat", .name = "Chat"});
    // The responsible pid 600 ties this helper to Chat. The row therefore carries Chat's key and
    // pid, while the binding's source is the helper's process object, the one that makes the
    // sound.
    const auto chatHelper = audio.addProcess({.pid = 601, .bundleID = "", .responsiblePID = 600, .playing = true});
    makePipeline();

    pipeline->start();

    EXPECT_TRUE(pipeline->isRunning());
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"com.example.alpha", "com.example.chat", "com.example.zeta"}));
    EXPECT_EQ(row("com.example.chat")->pid, 600);
    for (const auto& [key, processes] : std::vector<std::pair<std::string, std::vector<std::uint32_t>>>{
             {"com.example.alpha", {alpha}}, {"com.example.chat", {chatHelper}}, {"com.example.zeta", {zeta}}}) {
        SCOPED_TRACE(key);
        const auto binding = bindingOf(key);
        // An assertion rather than an expectation, because the lines below dereference both the
        // binding and its session.
        ASSERT_TRUE(binding && binding->session);
        EXPECT_TRUE(binding->session->isRendering());
        EXPECT_NE(binding->tapID, 0u);
        EXPECT_EQ(binding->stateID, row(key)->id);
        EXPECT_EQ(binding->sourceProcessObjectIDs, processes);
        EXPECT_EQ(row(key)->activeOutputDeviceIDs(), std::vector<std::uint32_t>{speakers});
        EXPECT_TRUE(row(key)->isCurrentlyOutputting());
    }
    // Three rows, three taps: neither the silent application nor this application's own process
    // was tapped.
    EXPECT_EQ(audio.liveCounts().taps, 3u);
    EXPECT_EQ(syncsCompleted, 1);

    const auto started = events("session_started");
    ASSERT_EQ(started.size(), 3u);
    // Sessions start in display order, so the first entry is Alpha's although Zeta was registered
    // first. Comparing the whole entry pins severity, wording and metadata together.
    EXPECT_EQ(started[0], (DiagnosticsEntry{
                              .severity = DiagnosticsSeverity::info,
                              .subsystem = "audio",
                              .event = "session_started",
                              .message = "Started mixer session.",
                              .metadata = {{"app", "Alpha"},
                                           {"bundle_id", "com.example.alpha"},
                                           {"device_ids", decimal(speakers)},
                                           {"follows_default", "true"}},
                          }));
    ASSERT_EQ(events("pipeline_built").size(), 1u);
    EXPECT_EQ(events("pipeline_built")[0].message, "Built initial mixer pipeline.");
    EXPECT_EQ(events("pipeline_built")[0].metadata, (DiagnosticsMetadata{{"app_count", "3"}}));
}

// The grace period runs from the last refresh that saw the row playing, not from the refresh that
// noticed the silence.
TEST_F(AudioSessionPipelineTest, ASilentRowStaysForTheGracePeriodAndIsSavedWhenRetiredAtItsEnd) {
    addProcess(501, "com.example.player", "Player");
    makePipeline();
    pipeline->start();
    const auto player = row("com.example.player");
    const auto start = clock.now();

    advance(5);
    pipeline->refresh();
    // A refresh that finds the process playing moves the activity time forward, here from the
    // start to 5 s, and with it the end of any later grace period.
    EXPECT_EQ(player->lastActiveAt(), start + std::chrono::seconds(5));

    audio.setProcessPlaying(501, false);
    advance(5);
    pipeline->refresh();
    // Last active at 5 s plus a grace of 120 s gives 125 s. Counting from the refresh at 10 s that
    // found the silence would give 130 s.
    const auto expiry = start + std::chrono::seconds(125);
    EXPECT_FALSE(player->isCurrentlyOutputting());
    EXPECT_EQ(player->retentionExpiry(), expiry);
    ASSERT_EQ(events("session_became_inactive").size(), 1u);
    EXPECT_EQ(events("session_became_inactive")[0].metadata,
              (DiagnosticsMetadata{{"app", "Player"}, {"bundle_id", "com.example.player"}}));
    EXPECT_TRUE(bindingOf("com.example.player")->session->isRendering()) << "kept rows keep playing";

    // The clock stands at 10 s, so this step leads to 124.999 s, one millisecond before the
    // expiry. The row must still be there.
    loop.advance(std::chrono::milliseconds(114999));
    pipeline->refresh();
    EXPECT_EQ(rowKeys(), std::vector<std::string>{"com.example.player"});
    EXPECT_EQ(events("session_became_inactive").size(), 1u) << "announced once";

    // A change right before the end is saved by the retirement itself, not by the debounce.
    player->setSliderValue(0.3);
    // The last millisecond brings the clock to exactly 125 s. The refresh below must already
    // retire the row then, so the end of the grace period is inclusive.
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(clock.now(), expiry);
    pipeline->refresh();
    EXPECT_TRUE(pipeline->apps().empty());
    EXPECT_FALSE(bindingOf("com.example.player"));
    // The retirement has to write the state before it lets the row go; otherwise the slider value
    // of 0.3 set a millisecond earlier would be lost with the row.
    EXPECT_EQ(store->envelope.states.at("com.example.player").sliderValue, 0.3);
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    EXPECT_EQ(audio.liveCounts().aggregates, 0u);
    ASSERT_EQ(events("session_expired").size(), 1u);
    EXPECT_EQ(events("session_expired")[0].severity, DiagnosticsSeverity::debug);
    EXPECT_EQ(events("session_expired")[0].message, "Removed retained mixer channel after grace period.");
    EXPECT_EQ(events("session_expired")[0].metadata,
              (DiagnosticsMetadata{{"app", "Player"}, {"bundle_id", "com.example.player"}}));
}

TEST_F(AudioSessionPipelineTest, APinnedSilentRowIsMarkedInactiveAndNeverRemoved) {
    // The pin comes from the saved state, which must be in the store before the pipeline builds
    // its rows. It is what gives this silent application a row at all; an unpinned silent one gets
    // none at start.
    store->envelope.states["com.example.radio"].isPinned = true;
    addProcess(501, "com.example.radio", "Radio", false);
    makePipeline();
    pipeline->start();
    const auto radio = row("com.example.radio");
    ASSERT_TRUE(radio);
    EXPECT_TRUE(radio->isPinned());
    EXPECT_FALSE(radio->isCurrentlyOutputting());

    // Four steps of 100 s make 400 s, well past the 120 s after which an unpinned silent row is
    // retired.
    for (int i = 0; i < 4; ++i) {
        advance(100);
        pipeline->refresh();
    }
    EXPECT_EQ(pipeline->apps(), AudioSessionPipeline::Rows{radio});
    // The row was silent from the start, so there is no change from playing to silent to announce,
    // and later refreshes do not make one up.
    EXPECT_TRUE(events("session_became_inactive").empty());
    EXPECT_TRUE(events("session_expired").empty());
}

// A new helper changes the set of process objects behind a row, which calls for a new tap and
// session. The old pair is released only after the new one works, so a failure on the way costs
// neither sound nor row.
TEST_F(AudioSessionPipelineTest, AHelperAppearingRebuildsMakeBeforeBreakAndAFailedRebuildKeepsTheOldSessionPlaying) {
    audio.startCapture("speakers");
    // The process carries a real signal, so the captured output can later tell a session that
    // still plays from one that merely says so.
    const auto player = audio.addProcess(
        {.pid = 501, .bundleID = "com.example.player", .playing = true, .signal = platform::ProcessSignal::sine(440, 660, 0.5f)});
    workspace.addRunningApplication({.pid = 501, .bundleID = "com.example.player", .name = "Player"});
    makePipeline();
    pipeline->start();
    const auto binding = bindingOf("com.example.player");
    // The binding object stays the same across rebuilds while its contents are replaced. The old
    // session and tap ID are copied out here to have something to compare with, and holding the
    // session lets the test ask it later whether it still renders.
    const auto oldSession = binding->session;
    const auto oldTap = binding->tapID;

    const auto helper = audio.addProcess({.pid = 502, .bundleID = "com.example.player.helper", .playing = true});
    // The aggregate is made after the tap, so this fault strikes halfway: a new tap already exists
    // and has to be taken back. The fault is used up by one call, which lets the next refresh
    // succeed.
    audio.injectFault(AudioFault{.operation = AudioOperation::createAggregate, .status = status::unspecified});
    pipeline->refresh();

    EXPECT_EQ(binding->session, oldSession);
    EXPECT_TRUE(oldSession->isRendering());
    EXPECT_EQ(binding->tapID, oldTap);
    // The source list must stay at the old value too. Since it still lacks the helper, the next
    // refresh sees a difference and tries the rebuild again.
    EXPECT_EQ(binding->sourceProcessObjectIDs, std::vector<std::uint32_t>{player});
    // Two taps existed for a moment, the old and the new. One live tap and one destroy call show
    // that just the new one was removed.
    EXPECT_EQ(audio.liveCounts().taps, 1u) << "the new tap went to the clean-up";
    EXPECT_EQ(calls(AudioOperation::destroyTap), 1u);
    EXPECT_EQ(rowKeys(), std::vector<std::string>{"com.example.player"});
    const std::string message = "Couldn't control audio for Player. Other apps are unaffected.";
    EXPECT_EQ(pipeline->statusMessage(), message);
    EXPECT_EQ(degradedMessages, std::vector<std::string>{message});
    const auto failed = events("session_refresh_failed");
    ASSERT_EQ(failed.size(), 1u);
    const std::string description = AudioMixerError::aggregateDeviceCreationFailed(status::unspecified).description();
    EXPECT_EQ(failed[0].severity, DiagnosticsSeverity::error);
    EXPECT_EQ(failed[0].message, "Session failure for Player: " + description);
    EXPECT_EQ(failed[0].metadata, (DiagnosticsMetadata{{"bundle_id", "com.example.player"}, {"error", description}}));
    // Lets the simulated device run a few cycles after the failed rebuild; a single sample other
    // than zero is enough to prove that sound still arrives.
    audio.runCycles(4);
    const auto played = audio.capturedOutput("speakers");
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](float sample) { return sample != 0.0f; }))
        << "the old session still plays";

    // The next refresh tries again; the new session replaces the old one only once it plays.
    pipeline->refresh();
    EXPECT_NE(binding->session, oldSession);
    EXPECT_TRUE(binding->session->isRendering());
    EXPECT_FALSE(oldSession->isRendering());
    EXPECT_EQ(binding->sourceProcessObjectIDs, (std::vector<std::uint32_t>{player, helper}));
    // After the swap one tap and one aggregate are left, so the old pair was released and not just
    // detached from the binding.
    EXPECT_EQ(audio.liveCounts().taps, 1u);
    EXPECT_EQ(audio.liveCounts().aggregates, 1u);
    // Success withdraws the row's earlier failure, and with no failure left the status message
    // goes as well.
    EXPECT_EQ(pipeline->failures().size(), 0u);
    EXPECT_EQ(pipeline->statusMessage(), std::nullopt);
}

// With no output device the session is still created, but idle. It must wait for a device and then
// be given its outputs, not be rebuilt.
TEST_F(AudioSessionPipelineTest, AnIdleSessionGetsItsOutputsOnceADeviceAppears) {
    audio.removeDevice("speakers");
    deviceManager->refreshDevices();
    addProcess(501, "com.example.player", "Player");
    makePipeline();
    pipeline->start();
    const auto player = row("com.example.player");
    const auto session = bindingOf("com.example.player")->session;
    ASSERT_TRUE(session);
    EXPECT_TRUE(player->activeOutputDeviceIDs().empty());

    pipeline->refresh();
    EXPECT_EQ(bindingOf("com.example.player")->session, session) << "an idle session counts as sound";
    // Treating the empty output list as a fault would create a new tap at each refresh. The count
    // of 1 shows that the first tap is kept.
    EXPECT_EQ(calls(AudioOperation::createTap), 1u);

    const auto headphones = addOutput("headphones", "Headphones");
    pipeline->refresh();
    EXPECT_EQ(player->activeOutputDeviceIDs(), std::vector<std::uint32_t>{headphones});
    EXPECT_EQ(bindingOf("com.example.player")->session, session);
    EXPECT_TRUE(session->isRendering());
    EXPECT_EQ(session->currentOutputDeviceIDs(), std::vector<std::uint32_t>{headphones});
    // Still the one tap from the start: the outputs were handed to the existing session, so the
    // same session object goes from idle to playing on the headphones.
    EXPECT_EQ(calls(AudioOperation::createTap), 1u);
}

TEST_F(AudioSessionPipelineTest, ARefreshWhereNothingChangedOnlyReadsAndRepublishes) {
    addProcess(501, "com.example.player", "Player");
    addProcess(502, "com.example.radio", "Radio");
    makePipeline();
    pipeline->start();
    // The first refresh after a start carries out a due permission probe, which writes to a tap
    // and would count as a change. Done here, it is not due again for 10 s, and the measured
    // refresh comes 1.5 s later.
    pipeline->refresh();  // the first periodic permission probe
    int published = 0;
    const auto subscription = pipeline->apps.subscribe([&](const auto&) { ++published; });
    const auto rows = pipeline->apps();
    audio.clearJournal();

    advance(1.5);
    pipeline->refresh();

    EXPECT_EQ(changingCalls(), std::vector<platform::AudioCall>{});
    EXPECT_EQ(pipeline->apps(), rows);
    // The subscriber is called once on subscribing and once by the refresh, which publishes the
    // rows even though they are equal to the last ones.
    EXPECT_EQ(published, 2) << "subscribing, then the refresh";
    // One sync from the start and one from each of the two refreshes.
    EXPECT_EQ(syncsCompleted, 3);
}

TEST_F(AudioSessionPipelineTest, WithoutAutomaticSchedulingNothingListensOrTicksButRefreshWorks) {
    addProcess(501, "com.example.player", "Player");
    makePipeline();
    // Taken after the pipeline is created and before it starts, so the comparison shows only what
    // start itself puts on the loop.
    const auto pending = loop.pendingCount();

    pipeline->start();
    EXPECT_EQ(processListeners(), 0);
    EXPECT_EQ(loop.pendingCount(), pending);

    addProcess(502, "com.example.radio", "Radio");
    // Both ways of noticing the new process are offered, a delivered notification and 10 s of
    // time. The row must appear only at the explicit refresh below.
    audio.deliverNotifications();
    advance(10);
    EXPECT_EQ(rowKeys(), std::vector<std::string>{"com.example.player"});
    pipeline->refresh();
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"com.example.player", "com.example.radio"}));
    // One event for two rows: those built by start are not announced as added, only a group that
    // turns up at a refresh.
    ASSERT_EQ(events("session_added").size(), 1u);
    EXPECT_EQ(events("session_added")[0].severity, DiagnosticsSeverity::debug);
    EXPECT_EQ(events("session_added")[0].message, "Adding new mixer session.");
    EXPECT_EQ(events("session_added")[0].metadata, (DiagnosticsMetadata{{"bundle_id", "com.example.radio"}}));
}

TEST_F(AudioSessionPipelineTest, WithAutomaticSchedulingProcessChangesAndTheTimerRefreshUntilStopped) {
    // Must be set before the pipeline is created, because the hardware record is handed over at
    // that point.
    hardware.automaticScheduling = true;
    addProcess(501, "com.example.player", "Player");
    makePipeline();
    const auto pending = loop.pendingCount();

    pipeline->start();
    // The process list, and the activity of each of the two process objects.
    EXPECT_EQ(processListeners(), 3);
    // The one extra entry on the loop is the refresh timer.
    EXPECT_EQ(loop.pendingCount(), pending + 1);

    // A new process is noticed through the process list.
    addProcess(502, "com.example.radio", "Radio");
    platform::deliverUntilIdle(audio, loop);
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"com.example.player", "com.example.radio"}));
    // The refresh caused by the process list also registers an activity listener on the new
    // process object: 3 before, 4 now.
    EXPECT_EQ(processListeners(), 4) << "its activity is followed too";

    // A process starting to play is noticed through its activity.
    addProcess(503, "com.example.clock", "Clock", false);
    // A silent process gets no row, yet its activity has to be followed from now on, or its later
    // start would go unnoticed until the timer.
    platform::deliverUntilIdle(audio, loop);
    EXPECT_EQ(rowKeys().size(), 2u);
    audio.setProcessPlaying(503, true);
    platform::deliverUntilIdle(audio, loop);
    EXPECT_EQ(rowKeys().size(), 3u);

    // The timer, without any notification.
    audio.setProcessPlaying(502, false);
    // Remembered so that the checks below count only the timer's syncs. Without a delivered
    // notification, 1.5 s brings exactly one.
    const int syncs = syncsCompleted;
    advance(1.5);
    EXPECT_EQ(syncsCompleted, syncs + 1);

    // Stop has to take back both the listeners and the timer. The 3 s that follow are twice the
    // step that brought a sync before, and now bring none.
    pipeline->stop();
    EXPECT_EQ(processListeners(), 0);
    EXPECT_EQ(loop.pendingCount(), pending);
    advance(3);
    EXPECT_EQ(syncsCompleted, syncs + 1);
}

TEST_F(AudioSessionPipelineTest, AListenerThatCannotBeRegisteredCostsOnlyAConsoleLine) {
    hardware.automaticScheduling = true;
    const auto player = addProcess(501, "com.example.player", "Player");
    makePipeline();
    // Both kinds of listener are refused. The empty count keeps each fault in force for repeated
    // calls until the faults are cleared, unlike a fault that is used up after one call.
    for (const auto refusedSelector : {selector::processes, selector::processRunningOutput}) {
        audio.injectFault(AudioFault{.operation = AudioOperation::addListener,
                                     .status = status::unspecified,
                                     .selector = refusedSelector,
                                     .count = {}});
    }
    // Counts attempts, refused ones included, on one object, which is what shows whether a
    // registration was repeated.
    const auto addListenerCalls = [this](AudioObjectID object) {
        std::size_t count = 0;
        for (const auto& call : audio.journal()) count += call.operation == AudioOperation::addListener && call.object == object;
        return count;
    };

    pipeline->start();
    EXPECT_TRUE(pipeline->isRunning());
    const std::string refused = "Harlune: AudioObjectAddPropertyListener failed (" + decimal(status::unspecified) + ")";
    const auto lines = console.lines();
    // One refusal for the process list, one for the player and one for this application's own
    // process, all during start. The lines were copied before the radio is added, so its refusal
    // is not among them.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refused), 3) << "the list and two processes";

    // A process whose listener was refused is not tried again while it exists; the timer refreshes.
    addProcess(502, "com.example.radio", "Radio");
    // With no listener in place, only the timer can find the new process.
    advance(1.5);
    EXPECT_EQ(rowKeys().size(), 2u);
    advance(1.5);
    // Two timer refreshes have passed since the start, and the player's listener was still asked
    // for just once. Otherwise the console would gain a line at each tick.
    EXPECT_EQ(addListenerCalls(player), 1u);
    audio.clearFaults();
    pipeline->stop();
}

// The order matters: the rows have to be saved before they are dropped, because the new rows are
// built from the store.
TEST_F(AudioSessionPipelineTest, StartOnARunningPipelineSavesTearsDownAndBuildsAnew) {
    addProcess(501, "com.example.player", "Player");
    makePipeline();
    pipeline->start();
    const auto first = row("com.example.player");
    first->setMuted(true);

    pipeline->start();

    EXPECT_TRUE(store->envelope.states.at("com.example.player").isMuted);
    const auto second = row("com.example.player");
    ASSERT_TRUE(second);
    // The test still holds the first row, so its address cannot be reused and a different pointer
    // does mean a new row.
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isMuted()) << "restored from the saved state";
    EXPECT_EQ(audio.liveCounts().taps, 1u);
    EXPECT_EQ(audio.liveCounts().aggregates, 1u);

    // Stopped: saved, everything released, and a refresh does nothing.
    second->setSliderValue(0.5);
    pipeline->stop();
    EXPECT_EQ(store->envelope.states.at("com.example.player").sliderValue, 0.5);
    EXPECT_TRUE(pipeline->apps().empty());
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    audio.clearJournal();
    pipeline->refresh();
    EXPECT_TRUE(pipeline->apps().empty());
    // Not even a read is made: a stopped pipeline leaves a refresh before it looks at the audio
    // system.
    EXPECT_TRUE(audio.journal().empty());
}

// A missing permission found while the refresh walks the rows, at a row's rebuild or at a new
// group, tears everything down under the loop's feet.
TEST_F(AudioSessionPipelineTest, PermissionLostInTheMiddleOfARefreshEndsItWithEverythingDown) {
    // The two cases reach the missing permission at different places of the same refresh: while an
    // existing row is rebuilt, or while a newly found group is started.
    struct Case {
        const char* name;
        bool helpers;  // bravo's rebuild meets the missing permission; charlie's would be next
    };
    for (const auto& testCase : {Case{"rebuild", true}, Case{"new group", false}}) {
        SCOPED_TRACE(testCase.name);
        audio.clearFaults();
        // The audio system is shared by both cases. The range 510 to 519 covers the pids a case
        // adds, so the second case starts without the first one's processes.
        for (int pid = 510; pid < 520; ++pid) audio.removeProcess(pid);
        permissionRequests = 0;
        diagnostics.clear();
        audio.setCapturePermission(true);
        addProcess(510, "com.example.alpha", "Alpha");
        addProcess(511, "com.example.bravo", "Bravo");
        addProcess(512, "com.example.charlie", "Charlie");
        makePipeline();
        pipeline->start();
        pipeline->refresh();  // the periodic probe is done for the next 10 s

        audio.setCapturePermission(false);
        if (testCase.helpers) {
            audio.addProcess({.pid = 513, .bundleID = "com.example.bravo.helper", .playing = true});
            audio.addProcess({.pid = 514, .bundleID = "com.example.charlie.helper", .playing = true});
        }
        addProcess(515, "com.example.delta", "Delta");
        addProcess(516, "com.example.echo", "Echo");
        // 1.5 s lies within the 10 s for which the probe is settled, so the loss is not found by
        // the probe up front but by the first tap creation while rows are being walked.
        advance(1.5);
        pipeline->refresh();

        EXPECT_TRUE(pipeline->hasPermissionError());
        EXPECT_TRUE(pipeline->isRunning());
        // The rows are gone although the refresh was in the middle of them, so its loop must not
        // go on with rows or bindings from before the teardown.
        EXPECT_TRUE(pipeline->apps().empty());
        EXPECT_TRUE(pipeline->bindings().empty());
        EXPECT_EQ(audio.liveCounts().taps, 0u);
        EXPECT_EQ(audio.liveCounts().aggregates, 0u);
        EXPECT_EQ(audio.liveCounts().ioProcs, 0u);
        EXPECT_EQ(permissionRequests, 1);
        ASSERT_EQ(events("audio_capture_permission_missing").size(), 1u);
        EXPECT_EQ(events("audio_capture_permission_missing")[0],
                  (DiagnosticsEntry{.severity = DiagnosticsSeverity::warning,
                                    .subsystem = "permissions",
                                    .event = "audio_capture_permission_missing",
                                    .message = "System Audio Recording permission is missing; sessions torn down.",
                                    .metadata = {}}));
        EXPECT_TRUE(events("session_refresh_failed").empty()) << "a missing permission is no row failure";
        // Delta is the first new group; Echo is never tried.
        EXPECT_EQ(events("session_added").size(), testCase.helpers ? 0u : 1u);

        // The state is entered once. A further refresh and even a direct repeat of the handler add
        // no Core Audio call, no second request and no second event.
        const auto journal = audio.journal().size();
        pipeline->refresh();
        pipeline->handlePermissionMissing();
        EXPECT_EQ(audio.journal().size(), journal) << "nothing runs while the permission is missing";
        EXPECT_EQ(permissionRequests, 1);
        EXPECT_EQ(events("audio_capture_permission_missing").size(), 1u);
        pipeline->stop();
    }
}

TEST_F(AudioSessionPipelineTest, PermissionLostInTheMiddleOfTheBuildLeavesThePipelineStoppedAndEmpty) {
    hardware.automaticScheduling = true;
    std::string refused = "com.example.bravo";
    // The original function is copied into the wrapper before the field is overwritten, so the
    // wrapper does not call itself. The refused name is captured by reference, which lets the test
    // lift the refusal later without a new pipeline.
    hardware.createTap = [live = hardware.createTap, &refused](const std::vector<std::uint32_t>& processes,
                                                               const std::string& name) {
        if (name == refused) throw AudioMixerError::permissionDenied();
        return live(processes, name);
    };
    addProcess(510, "com.example.alpha", "Alpha");
    addProcess(511, "com.example.bravo", "Bravo");
    addProcess(512, "com.example.charlie", "Charlie");
    makePipeline();
    const auto pending = loop.pendingCount();

    pipeline->start();

    EXPECT_FALSE(pipeline->isRunning());
    EXPECT_TRUE(pipeline->hasPermissionError());
    EXPECT_TRUE(pipeline->apps().empty());
    EXPECT_TRUE(pipeline->bindings().empty());
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    EXPECT_EQ(audio.liveCounts().aggregates, 0u);
    // The wrapper throws before it reaches the simulated system, so Bravo's attempt is not in the
    // journal. The one call is Alpha's, whose tap had to be released again.
    EXPECT_EQ(calls(AudioOperation::createTap), 1u) << "charlie is never tried";
    EXPECT_EQ(permissionRequests, 1);
    // The abandoned build must not count as finished: no sync is reported and no event says that
    // the pipeline was built.
    EXPECT_EQ(syncsCompleted, 0);
    EXPECT_TRUE(events("pipeline_built").empty());
    // Automatic scheduling is on here, so these zeros show that the failed start left neither
    // listeners nor a timer behind.
    EXPECT_EQ(processListeners(), 0);
    EXPECT_EQ(loop.pendingCount(), pending);

    // Back with the permission: start clears the state and builds everything.
    refused.clear();
    pipeline->start();
    EXPECT_TRUE(pipeline->isRunning());
    EXPECT_FALSE(pipeline->hasPermissionError());
    EXPECT_EQ(pipeline->apps().size(), 3u);
}

TEST_F(AudioSessionPipelineTest, ANewTapThatFailsItsProbeCountsAsAMissingPermission) {
    addProcess(510, "com.example.alpha", "Alpha");
    makePipeline();
    // Creating the tap succeeds and only the write that probes it is denied. The pipeline must
    // treat this like a denied creation, and it has a finished tap to give back.
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty,
                                 .status = status::permissionDenied,
                                 .selector = selector::tapDescription});
    pipeline->start();
    EXPECT_TRUE(pipeline->hasPermissionError());
    EXPECT_EQ(permissionRequests, 1);
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    EXPECT_EQ(audio.liveCounts().aggregates, 0u);
}

TEST_F(AudioSessionPipelineTest, TheRunningPipelineReprobesALiveTapEveryTenSecondsAtMost) {
    makePipeline();
    // The result is true only when the permission turns out to be missing. Without a tap nothing
    // can be found out, so it is false.
    EXPECT_FALSE(pipeline->checkPermissionIfDue(clock.now())) << "no tap: nothing to probe";
    EXPECT_EQ(tapProbes(), 0u);

    addProcess(510, "com.example.alpha", "Alpha");
    pipeline->start();
    // A new tap is probed while its session is built. Clearing the journal leaves only the
    // periodic probes to count.
    audio.clearJournal();
    const auto start = clock.now();
    struct Probe {
        double at;  // seconds after the start
        std::size_t probes;
    };
    // The counts are running totals. The first check probes at once, 9.9 s is too early and 10.0 s
    // is just due. The next interval runs from that probe, so 19.95 s, only 9.95 s later, adds
    // none and 20.0 s does.
    for (const auto& [at, probes] : {Probe{0.0, 1}, Probe{9.9, 1}, Probe{10.0, 2}, Probe{19.95, 2}, Probe{20.0, 3}}) {
        SCOPED_TRACE(at);
        const auto now = start + std::chrono::duration_cast<platform::WallTime::duration>(std::chrono::duration<double>(at));
        EXPECT_FALSE(pipeline->checkPermissionIfDue(now));
        EXPECT_EQ(tapProbes(), probes);
    }

    // An answer that tells neither is no missing permission.
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty,
                                 .status = status::unspecified,
                                 .selector = selector::tapDescription});
    // Due, since the last probe was at 20 s. The write fails with an error other than a denial,
    // and the rows must survive it.
    EXPECT_FALSE(pipeline->checkPermissionIfDue(start + std::chrono::seconds(30)));
    EXPECT_FALSE(pipeline->hasPermissionError());

    audio.setCapturePermission(false);
    // Due again 10 s after the inconclusive probe. This time the answer is a denial, and the call
    // itself tears everything down before it returns true.
    EXPECT_TRUE(pipeline->checkPermissionIfDue(start + std::chrono::seconds(40)));
    EXPECT_TRUE(pipeline->apps().empty());
    EXPECT_EQ(permissionRequests, 1);
}

// The answer has three values: true for granted, false for denied, and none when there was no one
// to ask or the error says nothing about the permission. The pipeline does not have to be started
// for it.
TEST_F(AudioSessionPipelineTest, TheOnDemandProbeAsksAnotherProcess) {
    makePipeline();
    EXPECT_EQ(pipeline->probePermission(), std::nullopt) << "only this application's own process";

    // The process asked may be silent; it only has to be one other than this application.
    addProcess(510, "com.example.alpha", "Alpha", false);
    EXPECT_EQ(pipeline->probePermission(), true);
    audio.setCapturePermission(false);
    EXPECT_EQ(pipeline->probePermission(), false);
    audio.setCapturePermission(true);
    audio.injectFault(AudioFault{.operation = AudioOperation::createTap, .status = status::unspecified});
    EXPECT_EQ(pipeline->probePermission(), std::nullopt);
    EXPECT_EQ(audio.liveCounts().taps, 0u) << "the probe's tap is gone";

    // A probe tap that refuses to go waits in the pipeline's one tap clean-up, which forgets it
    // with every other tap when the audio service restarts.
    audio.injectFault(AudioFault{.operation = AudioOperation::destroyTap, .status = status::unspecified});
    // Failing to remove the probe's tap does not spoil the answer, as the tap could be created.
    // The leftover is handed to the clean-up.
    EXPECT_EQ(pipeline->probePermission(), true);
    EXPECT_EQ(tapCleanup->pending().size(), 1u);
    pipeline->invalidateForServiceRestart();
    EXPECT_TRUE(tapCleanup->pending().empty());
    EXPECT_FALSE(tapCleanup->isRetryScheduled());
}

TEST_F(AudioSessionPipelineTest, AfterAServiceRestartStopTouchesNothingOfBeforeAndStartBuildsAnew) {
    addProcess(510, "com.example.alpha", "Alpha");
    addProcess(511, "com.example.bravo", "Bravo");
    makePipeline();
    pipeline->start();
    // Holding the old sessions keeps their addresses taken, so the later comparison with the new
    // sessions cannot be fooled by reuse.
    const auto sessions = std::vector{bindingOf("com.example.alpha")->session, bindingOf("com.example.bravo")->session};
    // A tap the clean-up still retries.
    const auto spare = hardware.createTap(bindingOf("com.example.alpha")->sourceProcessObjectIDs, "spare");
    audio.injectFault(AudioFault{.operation = AudioOperation::destroyTap, .status = status::unspecified});
    tapCleanup->destroy(spare.id);
    ASSERT_EQ(tapCleanup->pending().size(), 1u);

    audio.restartService();
    pipeline->invalidateForServiceRestart();
    EXPECT_TRUE(tapCleanup->pending().empty());
    EXPECT_FALSE(tapCleanup->isRetryScheduled());
    // The tap and process IDs belonged to the service that is gone, so the bindings drop them. A
    // later stop then has nothing to destroy by a stale ID.
    for (const auto& [key, binding] : pipeline->bindings()) {
        EXPECT_EQ(binding->tapID, 0u);
        EXPECT_EQ(binding->tapUID, "");
        EXPECT_TRUE(binding->sourceProcessObjectIDs.empty());
        EXPECT_TRUE(binding->session) << "the abandoned session stays attached";
    }
    audio.clearJournal();
    pipeline->stop();
    // Long enough for a retry left on the loop to show itself. The journal must stay empty through
    // both the stop and this minute.
    advance(60);
    EXPECT_EQ(audio.journal(), std::vector<platform::AudioCall>{});

    // The device list is read anew first, so that the sessions built by start get outputs of the
    // restarted service.
    deviceManager->refreshDevices();
    pipeline->start();
    EXPECT_EQ(pipeline->apps().size(), 2u);
    // Each old session is compared with both rows, so one that came back under the other
    // application's key would be noticed too.
    for (const auto& session : sessions) {
        EXPECT_NE(bindingOf("com.example.alpha")->session, session);
        EXPECT_NE(bindingOf("com.example.bravo")->session, session);
    }
    EXPECT_TRUE(bindingOf("com.example.alpha")->session->isRendering());
    EXPECT_EQ(audio.liveCounts().taps, 2u);
}

// The restart is heard some time after it happened; a refresh in between rebuilds on the new
// service, and what it made must be released, not forgotten: a muted tap left behind silences its
// application, and an aggregate left running calls a session that is gone.
TEST_F(AudioSessionPipelineTest, ObjectsMadeOnTheNewServiceBeforeTheRestartIsHeardAreReleased) {
    addProcess(510, "com.example.alpha", "Alpha");
    makePipeline();
    pipeline->start();
    // Held for comparison: a different session after the refresh proves that the rebuild took
    // place on the new service before the notice arrived.
    const auto stale = bindingOf("com.example.alpha")->session;

    audio.restartService();
    deviceManager->refreshDevices();
    pipeline->refresh();
    const auto binding = bindingOf("com.example.alpha");
    ASSERT_NE(binding->session, stale) << "rebuilt on the new process object";
    ASSERT_TRUE(binding->session->isRendering());
    ASSERT_EQ(audio.liveCounts().taps, 1u);

    // The late notice meets a binding that is already valid on the new service. Clearing it like a
    // stale one would lose the IDs that stop needs to release the tap, the aggregate and the IO
    // proc.
    pipeline->invalidateForServiceRestart();
    pipeline->stop();
    const auto left = audio.liveCounts();
    EXPECT_EQ(left.taps, 0u);
    EXPECT_EQ(left.aggregates, 0u);
    EXPECT_EQ(left.ioProcs, 0u);
}

// Failures are kept per row; the status message shows the one under the smallest key.
TEST_F(AudioSessionPipelineTest, FailedStartsDropTheRowRecordTheFailureAndAreRetriedByTheRefresh) {
    addProcess(510, "com.example.bravo", "Bravo");
    addProcess(511, "com.example.alpha", "Alpha");
    addProcess(512, "com.example.charlie", "Charlie");
    makePipeline();
    // Sessions start in name order, so the two faults hit Alpha and Bravo, and Charlie's creation
    // succeeds. Bravo has the lower pid, so an order by pid would show up in the checks on the
    // events.
    audio.injectFault(AudioFault{.operation = AudioOperation::createTap, .status = status::unspecified, .count = 2});
    pipeline->start();

    EXPECT_EQ(rowKeys(), std::vector<std::string>{"com.example.charlie"});
    EXPECT_FALSE(bindingOf("com.example.alpha"));
    const std::string alpha = "Couldn't control audio for Alpha. Other apps are unaffected.";
    const std::string bravo = "Couldn't control audio for Bravo. Other apps are unaffected.";
    EXPECT_EQ(pipeline->failures(),
              (std::map<std::string, std::string>{{"com.example.alpha", alpha}, {"com.example.bravo", bravo}}));
    // One message per failure, each time the one under the smallest key. Alpha fails first; when
    // Bravo fails too, Alpha's key is still the smaller, so the same text is sent again.
    EXPECT_EQ(degradedMessages, (std::vector<std::string>{alpha, alpha}));
    EXPECT_EQ(pipeline->statusMessage(), alpha);
    const auto failed = events("session_start_failed");
    ASSERT_EQ(failed.size(), 2u);
    const std::string description = AudioMixerError::tapCreationFailed(status::unspecified).description();
    EXPECT_EQ(failed[1], (DiagnosticsEntry{.severity = DiagnosticsSeverity::error,
                                           .subsystem = "audio",
                                           .event = "session_start_failed",
                                           .message = "Session failure for Bravo: " + description,
                                           .metadata = {{"bundle_id", "com.example.bravo"}, {"error", description}}}));

    // Still new at the next refresh: announced and tried again; the failures go with success.
    audio.injectFault(AudioFault{.operation = AudioOperation::createTap, .status = status::unspecified});
    diagnostics.clear();
    pipeline->refresh();
    EXPECT_EQ(diagnostics.events(), (std::vector<std::string>{"session_added", "session_start_failed", "session_added",
                                                              "session_started"}));
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"com.example.bravo", "com.example.charlie"}));
    EXPECT_EQ(pipeline->statusMessage(), alpha);
    EXPECT_EQ(pipeline->failures().size(), 1u);
    // A failing group that is no longer discovered takes its message with it.
    audio.removeProcess(511);
    pipeline->refresh();
    EXPECT_EQ(pipeline->statusMessage(), std::nullopt);
}

// Rows compare by name ignoring case; rows of exactly the same name by pid in the places that name
// holds; names that differ only in case keep their order.
TEST(AudioSessionPipelineOrder, AssignsDisplayOrderAndSuffixes) {
    platform::Workspace workspace;
    // The clock handed to the cache stands still, so the result cannot depend on the time of the
    // run.
    AppMetadataCache metadata(workspace, [] { return platform::WallTime{}; });
    struct Row {
        std::string name;
        std::int32_t pid;
    };
    struct Expected {
        std::string name;
        std::int32_t pid;
        std::string suffix;
        // Lets the vectors be compared as a whole, so name order, pid order and suffix are checked
        // in one step.
        bool operator==(const Expected&) const = default;
    };
    struct Case {
        const char* title;
        std::vector<Row> rows;
        std::vector<Expected> expected;
    };
    // In the mixed case, sorting without regard to case gives Alpha, player 300, Player 100,
    // Player 50, player 200. The name "player" holds the first and last of these four places, so
    // its pids 200 and 300 go there in order; "Player" holds the two in between and gets 50, then
    // 100. Suffixes count exact names only, so each spelling has its own " (2)".
    const std::vector<Case> cases{
        {"same name by pid",
         {{"Player", 300}, {"Player", 100}, {"Player", 200}},
         {{"Player", 100, ""}, {"Player", 200, " (2)"}, {"Player", 300, " (3)"}}},
        {"names ignoring case",
         {{"beta", 1}, {"Alpha", 2}, {"gamma", 3}},
         {{"Alpha", 2, ""}, {"beta", 1, ""}, {"gamma", 3, ""}}},
        {"equal only ignoring case keep their order",
         {{"ZED", 2}, {"Zed", 1}},
         {{"ZED", 2, ""}, {"Zed", 1, ""}}},
        {"mixed case with exact duplicates",
         {{"player", 300}, {"Player", 100}, {"Player", 50}, {"player", 200}, {"Alpha", 1}},
         {{"Alpha", 1, ""}, {"player", 200, ""}, {"Player", 50, ""}, {"Player", 100, " (2)"}, {"player", 300, " (2)"}}},
        {"interleaved",
         {{"b", 5}, {"B", 1}, {"b", 3}, {"a", 9}},
         {{"a", 9, ""}, {"b", 3, ""}, {"B", 1, ""}, {"b", 5, " (2)"}}},
        {"accents in the language's order, their case ignored",
         {{"Zoom", 1}, {"éclair", 2}, {"Éclair", 3}, {"Eclair", 4}, {"Éclair", 5}},
         {{"Eclair", 4, ""}, {"éclair", 2, ""}, {"Éclair", 3, ""}, {"Éclair", 5, " (2)"}, {"Zoom", 1, ""}}},
    };
    int made = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.title);
        AudioSessionPipeline::Rows rows;
        for (const auto& [name, pid] : testCase.rows) {
            // The counter runs on across the cases because they share one workspace and one cache.
            // A repeated bundle ID could bring back the name from an earlier case.
            const std::string bundleID = "com.example.app" + decimal(++made);
            workspace.addRunningApplication({.pid = pid, .bundleID = bundleID, .name = name});
            rows.push_back(AppAudioState::make(std::uint32_t(rows.size() + 1), pid, bundleID, std::nullopt, metadata,
                                               platform::WallTime{}));
            // A leftover suffix that must not survive: the first row of a name has to have it
            // removed, not merely left alone.
            rows.back()->displaySuffix.set(" (9)");
        }
        std::vector<Expected> ordered;
        // Read from the returned rows, as their sequence is the display order under test.
        for (const auto& row : AudioSessionPipeline::assignDisplaySuffixes(rows)) {
            ordered.push_back({row->baseName, row->pid, row->displaySuffix()});
        }
        EXPECT_EQ(ordered, testCase.expected);
    }
}

}  // namespace
}  // namespace harlune
