/*
 * Runs the real session pipeline on a simulated audio system and checks which application was
 * heard on which output device, and at what gain. A scene sets up devices, players and stored
 * settings, calls startMixer(), changes something in the simulated system and lets deliver() bring
 * the news to the pipeline; play() then produces sound and heard() reads it per device. Where
 * play() comes before deliver(), it shows the state before the pipeline has reacted. Time is
 * simulated, so expiry, probe and retry moments can be hit exactly. A second fixture adds a
 * virtual default device for the scenes about sound that no row has tapped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/hal/JournalCounts.h"
#include "pipeline/AudioSessionPipeline.h"
#include "pipeline/support/PipelineWorld.h"
#include "platform/coreaudio/AudioSignal.h"
#include "platform/coreaudio/TapDescription.h"

namespace harlune {
namespace {

using platform::AudioCall;
using platform::AudioFault;
using platform::AudioObjectID;
using platform::AudioOperation;
using testsupport::Heard;
namespace selector = platform::selector;
namespace status = platform::status;
using IDs = std::vector<AudioObjectID>;
using UIDs = std::vector<std::string>;

// In seconds, handed to the pipeline when the fixture creates it. The first scene computes its
// expiry with a literal 120 s, so the two have to change together.
constexpr double grace = 120.0;
const char* const virtualUID = virtual_device_driver::deviceUID;

// The session pipeline end to end: the real engine on the simulated audio system in manual mode,
// with the coordinator's part played here in a few lines (start order, the topology callback, the
// service-restart listener, the permission prompt). Every scene plays tagged applications and
// reads what each output device received, so a row heard twice, heard at the wrong gain, heard on
// the wrong device or not heard at all shows as such.
class AudioSessionPipelineScenarioTest : public ::testing::Test, public testsupport::PipelineWorld {
protected:
    // The callbacks are in place before startMixer() runs, so nothing reported during the start is
    // missed. They capture this, which is why the destructor has to silence their sources before
    // the members go away.
    AudioSessionPipelineScenarioTest() {
        pipeline->onPermissionRequired = [this] { ++permissionRequests; };
        pipeline->onDegraded = [this](const std::string& message) { degradedMessages.push_back(message); };
        // As the coordinator: every change of the device picture re-routes the rows.
        deviceManager->onDeviceTopologyChanged = [this] { pipeline->reconcileAfterDeviceChange(); };
    }

    ~AudioSessionPipelineScenarioTest() override {
        // Empty unless startMixer() ran, hence the check. The listener and the topology callback
        // are disconnected before stop(), so that nothing raised by the teardown can re-enter the
        // pipeline through this half-destroyed fixture.
        if (serviceRestartListenerRemoval) serviceRestartListenerRemoval();
        deviceManager->onDeviceTopologyChanged = nullptr;
        pipeline->stop();
    }

    // The coordinator's start: devices first, then the pipeline, then the restart listener.
    void startMixer() {
        // The pipeline routes rows to devices, so the device picture has to exist before it
        // starts. The final deliver() hands over what the starts left waiting, so a scene begins
        // from a settled state.
        deviceManager->start();
        pipeline->start();
        serviceRestartListenerRemoval =
            mixerHardware.listen(platform::systemObject, platform::globalAddress(selector::serviceRestarted),
                                 [this](auto) { audioServiceRestarted(); });
        deliver();
    }

    // The coordinator's recovery: forget every object of the old service, then stop and start.
    void audioServiceRestarted() {
        // Has to come before stop(): a stop that still knew the old object IDs would tear them
        // down in a service that no longer owns them. The restart scene reads the journal for such
        // calls.
        pipeline->invalidateForServiceRestart();
        pipeline->stop();
        deviceManager->stop();
        deviceManager->start();
        pipeline->start();
    }

    // The takeover controller's part: the master outputs first, then the virtual device as the default.
    void takeOverSystemOutput(IDs masterOutputs) {
        // By the time the default output becomes the virtual device, the pipeline must already
        // know which real devices to play on. In the other order it would react to the new default
        // without a destination.
        deviceManager->masterOutputDeviceIDs = std::move(masterOutputs);
        deviceManager->recomputeVisibleDevices();
        audio.setDefaultOutput(virtualUID);
        deliver();
    }

    void giveSystemOutputBack(const std::string& uid) {
        // Without master outputs the shared rows follow the default output again, so they are
        // cleared before the default moves to a real device.
        deviceManager->masterOutputDeviceIDs.reset();
        deviceManager->recomputeVisibleDevices();
        audio.setDefaultOutput(uid);
        deliver();
    }

    // An application's stored settings, as an earlier run left them.
    void storeSettings(const std::string& name, PersistedAppState state) {
        // The state is filed under the player's bundle ID, so the player has to be added first,
        // and the call belongs before startMixer() for the row to be created with it. A stored
        // volume of 0.5 is heard at gain 0.25 and 1.0 at 1.0, so the numbers expected from heard()
        // are not the stored ones.
        preferences->envelope.states[player(name).bundleID] = std::move(state);
        preferences->persist();
    }

    void advanceTo(platform::WallTime time) {
        // Works out the distance still to go from the current simulated time, so a scene that has
        // already advanced by some amount still lands on the wanted moment, such as 0.1 s before
        // an expiry.
        loop.advance(std::chrono::duration_cast<platform::Duration>(time - clock.now()));
        deliver();
    }

    // Looked up at the time of the call because a UID outlives its object ID: after a service
    // restart the same UID belongs to a new ID. An absent device gives unknownObject.
    AudioObjectID id(const std::string& uid) const { return audio.deviceID(uid).value_or(platform::unknownObject); }

    // Matches on the application's canonical bundle ID, so a helper process is found through its
    // application's row and not under its own name. Returns null when the application has no row.
    std::shared_ptr<AppAudioState> row(const std::string& name) const {
        for (const auto& row : pipeline->apps()) {
            if (row->canonicalBundleID == player(name).bundleID) return row;
        }
        return nullptr;
    }

    // Keeps the pipeline's own order, so comparing the result also checks the sorting. The suffix
    // is included so that a row shown with an unexpected one fails the comparison.
    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const auto& row : pipeline->apps()) names.push_back(row->baseName + row->displaySuffix());
        return names;
    }

    // Null means either that there is no binding or that the binding holds no session at the
    // moment. The shared pointer keeps a session alive after the pipeline lets go of it.
    std::shared_ptr<AppAudioSession> sessionOf(const std::string& name) const {
        const auto found = pipeline->bindings().find(player(name).bundleID);
        return found == pipeline->bindings().end() ? nullptr : found->second->session;
    }

    std::size_t calls(AudioOperation operation) const { return testsupport::callCount(audio, operation); }

    std::size_t logged(const std::string& event) const {
        const auto events = diagnostics.events();
        return std::size_t(std::count(events.begin(), events.end(), event));
    }

    // A failed read is recorded as a test failure but does not stop the scene; the caller then
    // compares against an empty description.
    platform::TapDescription tapDescription(AudioObjectID tap) {
        platform::TapDescription description;
        EXPECT_EQ(audio.getTapDescription(tap, &description), status::ok);
        return description;
    }

    static IDs sorted(IDs ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The base classes are constructed before this member, so the loop and the dependencies it
    // needs already exist, and they are destroyed after it.
    std::shared_ptr<AudioSessionPipeline> pipeline = AudioSessionPipeline::create(pipelineDependencies(grace), loop);
    PropertyListenerCancel serviceRestartListenerRemoval;
    int permissionRequests = 0;
    std::vector<std::string> degradedMessages;
};

// Follows three ordinary applications and a pinned one through appearing, going silent, returning
// within the grace period and expiring.
TEST_F(AudioSessionPipelineScenarioTest, ApplicationsGetRowsWhileTheyPlayAndSilentRowsStayThroughTheGracePeriod) {
    addOutput("speakers", "Speakers");
    // The players are added out of alphabetical order and all silent, so the sorted row list
    // checked below cannot come from the order of arrival.
    for (const auto& [name, pid] : {std::pair{"Charlie", 1003}, {"Alpha", 1001}, {"Bravo", 1002}, {"Delta", 1004}}) {
        addPlayer(name, pid, "com.example." + std::string(name), false);
    }
    // The last argument pins the row. That is why Delta is listed, with a tap and an aggregate of
    // its own, before it has played anything.
    storeSettings("Delta", PersistedAppState::of(1.0, false, {}, true));
    startMixer();
    EXPECT_TRUE(pipeline->isRunning());
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Delta"})) << "pinned: listed while its process exists";

    for (const char* name : {"Bravo", "Charlie", "Alpha"}) {
        setPlaying(name, true);
        deliver();
        ASSERT_NE(row(name), nullptr) << name << " got its row as soon as it played";
    }
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta"}));
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Bravo", 1.0}, {"Charlie", 1.0}}))
        << "each through its own session, once";
    // Three playing rows plus silent Delta, whose session exists as well.
    EXPECT_EQ(audio.liveCounts().taps, 4u);
    EXPECT_EQ(audio.liveCounts().aggregates, 4u);

    advance(3.0);
    setPlaying("Bravo", false);
    deliver();
    const auto bravo = row("Bravo");
    ASSERT_NE(bravo, nullptr) << "a silent row stays listed";
    EXPECT_FALSE(bravo->isCurrentlyOutputting());
    EXPECT_LE(bravo->lastActiveAt(), clock.now());
    // The expiry is counted from the moment the row itself reports as its last activity, so the
    // checks below do not depend on when the silence was noticed.
    const auto expiry = bravo->lastActiveAt() + std::chrono::seconds(120);
    EXPECT_EQ(bravo->retentionExpiry(), expiry);
    EXPECT_EQ(logged("session_became_inactive"), 1u);
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Charlie", 1.0}}));

    // Charlie goes quiet for a minute and comes back: the same row, the same session.
    setPlaying("Charlie", false);
    deliver();
    const auto charlie = row("Charlie");
    const auto charlieSession = sessionOf("Charlie");
    const AudioObjectID charlieAggregate = charlieSession ? charlieSession->aggregateDeviceID() : 0;
    // 60 s is within Charlie's 120 s, so the row must not be retired. Bravo's own expiry is still
    // ahead too, having started a little earlier.
    advance(60.0);
    setPlaying("Charlie", true);
    deliver();
    EXPECT_EQ(row("Charlie"), charlie);
    EXPECT_TRUE(charlie->isCurrentlyOutputting());
    EXPECT_EQ(sessionOf("Charlie"), charlieSession);
    ASSERT_NE(charlieSession, nullptr);
    EXPECT_EQ(charlieSession->aggregateDeviceID(), charlieAggregate);

    // Two steps around the limit: first 0.1 s short of the expiry, where the row must survive,
    // then the missing 0.1 s followed by an explicit refresh. This lands on the expiry itself, so
    // reaching it already counts as ended. Rows are retired by a refresh, not by the passing of
    // time alone.
    advanceTo(expiry - std::chrono::milliseconds(100));
    EXPECT_EQ(row("Bravo"), bravo) << "0.1 s before the grace period ends";
    loop.advance(platform::seconds(0.1));
    pipeline->refresh();
    EXPECT_EQ(row("Bravo"), nullptr) << "gone at the first refresh once the grace period ended";
    EXPECT_EQ(pipeline->bindings().count("com.example.Bravo"), 0u);
    EXPECT_EQ(logged("session_expired"), 1u);
    EXPECT_EQ(preferences->envelope.states.count("com.example.Bravo"), 1u) << "saved when retired";
    EXPECT_EQ(audio.liveCounts().taps, 3u);
    EXPECT_EQ(audio.liveCounts().aggregates, 3u);
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Charlie", 1.0}}));

    setPlaying("Alpha", false);
    setPlaying("Charlie", false);
    deliver();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha", "Charlie", "Delta"}));
    // The extra 1.5 s leaves room for a timed refresh to run after both rows have expired, since
    // no refresh is called here. Together with Bravo this makes the three expired sessions counted
    // below.
    advance(grace + 1.5);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Delta"})) << "the pinned row outlives every grace period";
    EXPECT_EQ(pipeline->bindings().size(), 1u);
    const auto counts = audio.liveCounts();
    EXPECT_EQ(counts.taps, 1u);
    EXPECT_EQ(counts.aggregates, 1u);
    EXPECT_EQ(counts.ioProcs, 1u);
    EXPECT_EQ(logged("session_expired"), 3u);

    // The pinned row's session was ready all along.
    setPlaying("Delta", true);
    // No deliver() in between, so the pipeline has not been told that Delta plays. The existing
    // tap already mutes the direct path, which means the sound can only arrive through the session
    // that was kept ready.
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Delta", 1.0}}));
}

// A tap covers a fixed set of processes, so a helper that starts later is at first outside it and
// plays directly, at full level. Joining the row means a new tap over both processes and with it a
// new session, while the row object and its volume stay.
TEST_F(AudioSessionPipelineScenarioTest, AHelperThatStartsPlayingJoinsItsApplicationsRowAtTheRowsVolume) {
    addOutput("speakers", "Speakers");
    addPlayer("Alpha", 1001, "com.example.alpha");
    addPlayer("Alpha helper", 1011, "com.example.alpha.helper", false);
    storeSettings("Alpha", PersistedAppState::of(0.5, false, {}, false));
    startMixer();
    const auto alpha = row("Alpha");
    ASSERT_TRUE(alpha);
    // Holding the old session keeps its memory in use, so the new session cannot turn up at the
    // same address and make the later inequality check fail by accident.
    const auto before = sessionOf("Alpha");

    setPlaying("Alpha helper", true);
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 0.25}, {"Alpha helper", 1.0}})) << "not tapped yet";
    deliver();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha"}));
    EXPECT_EQ(row("Alpha"), alpha);
    EXPECT_NE(sessionOf("Alpha"), before) << "rebuilt on a tap of both processes";
    EXPECT_EQ(pipeline->bindings().at("com.example.alpha")->sourceProcessObjectIDs,
              (IDs{processObject("Alpha"), processObject("Alpha helper")}));
    // One of each after the rebuild shows that the old tap and aggregate were destroyed. A
    // leftover tap would go on reading Alpha a second time.
    EXPECT_EQ(audio.liveCounts().taps, 1u);
    EXPECT_EQ(audio.liveCounts().aggregates, 1u);
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 0.25}, {"Alpha helper", 0.25}}));
}

// A session rebuilt for any reason listens to the same application from where its sound is: a sine
// played through every kind of rebuild reaches the device it keeps playing on without a click.
TEST_F(AudioSessionPipelineScenarioTest, ASinePlaysOnWithoutAClickThroughEveryKindOfRebuild) {
    addOutput("speakers", "Speakers");
    // A continuous signal is needed here, since a gap, a repeated frame or a jump in phase shows
    // up in the samples. The two frequencies differ, so swapped or mixed channels would show as
    // well.
    const auto sine = platform::ProcessSignal::sine(440.0, 660.0, 0.5f);
    workspace.addRunningApplication({.pid = 700, .bundleID = "com.example.player", .name = "Player"});
    audio.addProcess({.pid = 700, .bundleID = "com.example.player", .playing = true, .signal = sine});
    startMixer();
    const auto player = pipeline->apps().at(0);
    std::set<AudioObjectID> aggregates;
    // Inserts the current aggregate ID and returns true when it was not in the set yet. Because
    // IDs from the whole scene are collected, going back to an earlier aggregate does not count as
    // a rebuild. The first call below seeds the set with the original session.
    const auto rebuilt = [&] {
        return aggregates.insert(pipeline->bindings().at("com.example.player")->session->aggregateDeviceID()).second;
    };
    rebuilt();
    play(4);

    // Its own choice names a dock not plugged in yet; when it arrives the row moves onto both.
    ASSERT_TRUE(pipeline->setOutputDevices({"speakers", "dock"}, player));
    play(4);
    addOutput("dock", "Dock");
    deliver();
    EXPECT_EQ(player->activeOutputDeviceIDs(), (IDs{id("speakers"), id("dock")}));
    EXPECT_TRUE(rebuilt()) << "a route change made by the device change";
    play(4);
    // The user takes the dock away again.
    ASSERT_TRUE(pipeline->setOutputDevices({"speakers"}, player));
    EXPECT_TRUE(rebuilt()) << "a route change made by the user";
    play(4);
    // A helper joins the application: a new tap of both, make-before-break.
    audio.addProcess({.pid = 701, .bundleID = "com.example.player.helper", .playing = true});
    deliver();
    EXPECT_EQ(pipeline->bindings().at("com.example.player")->sourceProcessObjectIDs.size(), 2u);
    EXPECT_TRUE(rebuilt()) << "a new session on a new tap";
    play(4);

    // What the speakers played is the sine itself, every frame once, so no step exceeds its own.
    const auto played = audio.capturedOutput("speakers");
    // Five calls of play(4) make the 20 periods. Adding or lengthening one of them means changing
    // this number, or the size check below fails. The capture runs through all of them without a
    // restart, so the joints between the sessions are part of it.
    constexpr std::uint32_t frames = 20 * period;
    ASSERT_EQ(played.size(), 2 * std::size_t(frames));
    std::vector<float> expected(2 * std::size_t(frames));
    // Rendered from frame 0 in one go, as if no rebuild had happened. This also requires that the
    // captured sine starts with its first frame, without any delay added by the sessions.
    platform::renderSignal(sine, rate, 0, frames, expected.data());
    for (int channel : {0, 1}) {
        float largestStep = 0.0f;
        float ownLargestStep = 0.0f;
        // Samples are interleaved, so the previous sample of the same channel is two places back.
        // On the right channel the first comparison is index 3 against index 1. Comparing
        // neighbours would measure the difference between left and right instead.
        for (std::size_t i = 2 + std::size_t(channel); i < played.size(); i += 2) {
            largestStep = std::max(largestStep, std::fabs(played[i] - played[i - 2]));
            ownLargestStep = std::max(ownLargestStep, std::fabs(expected[i] - expected[i - 2]));
        }
        SCOPED_TRACE(channel == 0 ? "left, 440 Hz" : "right, 660 Hz");
        // The limit is taken from the signal itself, because a sine already moves between frames:
        // with a peak of 0.5, 440 Hz at 48 kHz steps by up to about 0.029. A click is a larger
        // step than that. The comparison frame by frame below is stricter and also catches smooth
        // errors, such as a wrong gain or a lost frame.
        EXPECT_LE(largestStep, ownLargestStep + 1e-5f);
        for (std::size_t i = std::size_t(channel); i < played.size(); i += 2) {
            ASSERT_NEAR(played[i], expected[i], 1e-6f) << "frame " << i / 2;
        }
    }
}

// Having no device at all is a normal state for a row: it keeps its place with an empty route and
// recovers when a device appears.
TEST_F(AudioSessionPipelineScenarioTest, WithEveryDeviceUnpluggedARowWaitsAndPlaysAgainWhenOneIsBack) {
    addOutput("speakers", "Speakers");
    addPlayer("Alpha", 1001, "com.example.alpha");
    startMixer();
    const auto alpha = row("Alpha");
    ASSERT_TRUE(alpha);

    audio.removeDevice("speakers");
    deliver();
    EXPECT_TRUE(alpha->activeOutputDeviceIDs().empty());
    // Gives the timed refreshes a chance to run with nothing to play on. They must neither drop
    // the row nor create an aggregate without a device.
    advance(3.0);
    EXPECT_EQ(row("Alpha"), alpha) << "the row stays, its session idle";
    EXPECT_EQ(audio.liveCounts().aggregates, 0u);

    // The ID is taken from this call, since the returning device is a new object whose ID need not
    // be the earlier one.
    const AudioObjectID speakers = addOutput("speakers", "Speakers");
    deliver();
    EXPECT_EQ(alpha->activeOutputDeviceIDs(), (IDs{speakers}));
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}}));
    // Neither kind of failure may be logged, so waiting for a device is not treated as an error
    // that was survived by chance.
    EXPECT_EQ(logged("session_refresh_failed") + logged("session_reconcile_failed"), 0u);
}

TEST_F(AudioSessionPipelineScenarioTest, OneApplicationOnTwoDevicesReachesTheDelayedOneByItsSyncDelayLater) {
    // Delays are in milliseconds, stored by device UID. They are saved before the start so that
    // they are there when the route is built.
    preferences->envelope.deviceSyncDelays["headphones"] = 20.0;
    preferences->persist();
    const AudioObjectID speakers = addOutput("speakers", "Speakers");
    const AudioObjectID headphones = addOutput("headphones", "Headphones");
    audio.addProcess({.pid = 2001,
                      .bundleID = "com.example.pulse",
                      .playing = true,
                      .signal = platform::ProcessSignal::impulseTrain(4096, 0.5f)});
    workspace.addRunningApplication({.pid = 2001, .bundleID = "com.example.pulse", .name = "Pulse"});
    startMixer();
    ASSERT_EQ(pipeline->apps().size(), 1u);
    const auto pulse = pipeline->apps().front();

    ASSERT_TRUE(pipeline->setOutputDevices({"speakers", "headphones"}, pulse));
    EXPECT_EQ(pulse->activeOutputDeviceIDs(), (IDs{speakers, headphones}));
    // The map holds just the devices that have a delay, so the speakers are absent instead of
    // listed with zero.
    EXPECT_EQ(pipeline->syncDelays({speakers, headphones}), (AudioSessionPipeline::DeviceMap{{headphones, 20.0}}));

    // Restarting both captures together gives them the same first frame, which makes frame numbers
    // on the two devices comparable.
    for (const char* uid : {"speakers", "headphones"}) {
        audio.stopCapture(uid);
        audio.startCapture(uid);
    }
    const int frames = 16 * int(period);
    play(16);
    // Returns the frames at which something was received. Both channels must agree, and each
    // non-zero sample must be exactly 0.5. A fractional delay or a resampler would spread an
    // impulse over several smaller samples and fail here, even if its position looked right.
    const auto impulses = [&](const std::string& uid) {
        std::vector<int> found;
        const auto received = audio.capturedOutput(uid);
        EXPECT_EQ(received.size(), std::size_t(2 * frames)) << uid;
        for (int frame = 0; frame < int(received.size() / 2); ++frame) {
            const float left = received[2 * std::size_t(frame)];
            EXPECT_EQ(received[2 * std::size_t(frame) + 1], left) << uid << " frame " << frame;
            if (left == 0.0f) continue;
            EXPECT_EQ(left, 0.5f) << uid << " frame " << frame << ": the impulse, whole";
            found.push_back(frame);
        }
        return found;
    };
    const auto onSpeakers = impulses("speakers");
    const auto onHeadphones = impulses("headphones");
    ASSERT_FALSE(onSpeakers.empty());
    ASSERT_FALSE(onHeadphones.empty());
    EXPECT_EQ(onHeadphones.front() - onSpeakers.front(), 960) << "20 ms at 48 kHz";
    std::vector<int> expected;
    for (int frame : onSpeakers) {
        // An impulse less than 960 frames before the end of the capture reaches the headphones
        // after it, so it is not expected there. One at frame 100 is expected at 1060; one 500
        // frames before the end would arrive 460 frames too late.
        if (frame + 960 < frames) expected.push_back(frame + 960);
    }
    EXPECT_EQ(onHeadphones, expected) << "every impulse, and nothing else, 960 frames later";
}

// Three kinds of row lose the same device: Alpha without a choice of its own, Bravo with a second
// chosen device left, and Charlie with nothing left of its choice.
TEST_F(AudioSessionPipelineScenarioTest, AnUnpluggedDeviceMovesSharedRowsAwayAndRowsWithTheirOwnChoiceComeBackToIt) {
    addOutput("speakers", "Speakers");
    const AudioObjectID headphones = addOutput("headphones", "Headphones");
    const AudioObjectID display = addOutput("display", "Display");
    addPlayer("Alpha", 1001, "com.example.alpha");
    addPlayer("Bravo", 1002, "com.example.bravo");
    addPlayer("Charlie", 1003, "com.example.charlie");
    startMixer();
    const auto alpha = row("Alpha");
    const auto bravo = row("Bravo");
    const auto charlie = row("Charlie");
    ASSERT_TRUE(alpha && bravo && charlie);
    ASSERT_TRUE(pipeline->setOutputDevices({"speakers", "display"}, bravo));
    ASSERT_TRUE(pipeline->setOutputDevices({"speakers"}, charlie));
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Bravo", 1.0}, {"Charlie", 1.0}}));
    EXPECT_EQ(heard("display"), (Heard{{"Bravo", 1.0}}));
    EXPECT_EQ(heard("headphones"), Heard{});

    audio.removeDevice("speakers");
    deliver();
    // The simulated system picks the new default by itself. The routes expected below rest on
    // this, so the scene stops here if another device was picked.
    ASSERT_EQ(audio.defaultOutputUID(), "headphones");
    EXPECT_EQ(alpha->activeOutputDeviceIDs(), (IDs{headphones})) << "follows the shared outputs";
    EXPECT_EQ(bravo->activeOutputDeviceIDs(), (IDs{display})) << "what is left of its own choice";
    EXPECT_EQ(charlie->activeOutputDeviceIDs(), (IDs{headphones})) << "nothing left of its choice: the shared outputs";
    EXPECT_EQ(bravo->preferredOutputDeviceUIDs(), (UIDs{"speakers", "display"})) << "the choice is kept";
    EXPECT_EQ(charlie->preferredOutputDeviceUIDs(), (UIDs{"speakers"}));
    // The fallback must not be written back as if the user had chosen it. If it were, the rows
    // would have no reason to return when the speakers do.
    EXPECT_EQ(preferences->envelope.states["com.example.bravo"].outputDeviceUIDs, (UIDs{"speakers", "display"}));
    EXPECT_EQ(preferences->envelope.states["com.example.charlie"].outputDeviceUIDs, (UIDs{"speakers"}));
    play();
    EXPECT_EQ(heard("headphones"), (Heard{{"Alpha", 1.0}, {"Charlie", 1.0}}));
    EXPECT_EQ(heard("display"), (Heard{{"Bravo", 1.0}}));

    const AudioObjectID speakers = addOutput("speakers", "Speakers");
    deliver();
    EXPECT_EQ(bravo->activeOutputDeviceIDs(), (IDs{speakers, display})) << "back on the devices it chose";
    EXPECT_EQ(charlie->activeOutputDeviceIDs(), (IDs{speakers}));
    // Alpha follows the default and not a particular device. Plugging the speakers in does not
    // change the default, so Alpha stays on the headphones while the other two move.
    EXPECT_EQ(alpha->activeOutputDeviceIDs(), (IDs{headphones})) << "the default stayed where it went";
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Bravo", 1.0}, {"Charlie", 1.0}}));
    EXPECT_EQ(heard("display"), (Heard{{"Bravo", 1.0}}));
    EXPECT_EQ(heard("headphones"), (Heard{{"Alpha", 1.0}}));
    EXPECT_EQ(audio.liveCounts().aggregates, 3u);
    EXPECT_EQ(audio.liveCounts().taps, 3u);
}

TEST_F(AudioSessionPipelineScenarioTest, RowsOnTheSharedOutputsFollowTheDefaultOutput) {
    const AudioObjectID speakers = addOutput("speakers", "Speakers");
    const AudioObjectID headphones = addOutput("headphones", "Headphones");
    const AudioObjectID display = addOutput("display", "Display");
    addPlayer("Alpha", 1001, "com.example.alpha");
    addPlayer("Bravo", 1002, "com.example.bravo");
    startMixer();
    const auto alpha = row("Alpha");
    const auto bravo = row("Bravo");
    ASSERT_TRUE(alpha && bravo);
    ASSERT_TRUE(pipeline->setOutputDevices({"display"}, bravo));

    // One change of the default with the route and sound expected after it. The display is left
    // out of the table because what it receives is worked out inside the loop.
    struct Step {
        const char* defaultUID;
        AudioObjectID alphaOn;
        Heard onSpeakers, onHeadphones;
    };
    // The scene starts on the speakers, and each step names a different default from the one
    // before, so a row that failed to follow would be noticed at every step.
    for (const Step& step : {Step{"headphones", headphones, {}, {{"Alpha", 1.0}}},
                             Step{"display", display, {}, {}},
                             Step{"speakers", speakers, {{"Alpha", 1.0}}, {}}}) {
        SCOPED_TRACE(step.defaultUID);
        audio.setDefaultOutput(step.defaultUID);
        deliver();
        EXPECT_EQ(alpha->activeOutputDeviceIDs(), (IDs{step.alphaOn}));
        EXPECT_EQ(bravo->activeOutputDeviceIDs(), (IDs{display}));
        play();
        EXPECT_EQ(heard("speakers"), step.onSpeakers);
        EXPECT_EQ(heard("headphones"), step.onHeadphones);
        Heard onDisplay{{"Bravo", 1.0}};
        // In the display step both rows end up on one device, each through its own session, so
        // both must be heard there once. In the other steps Bravo is alone on it.
        if (step.alphaOn == display) onDisplay["Alpha"] = 1.0;
        EXPECT_EQ(heard("display"), onDisplay);
    }
}

TEST_F(AudioSessionPipelineScenarioTest, AfterTheAudioServiceRestartsEverySessionIsRebuiltOnTheNewObjects) {
    addOutput("speakers", "Speakers");
    addOutput("headphones", "Headphones");
    addPlayer("Alpha", 1001, "com.example.alpha");
    addPlayer("Bravo", 1002, "com.example.bravo");
    storeSettings("Alpha", PersistedAppState::of(0.5, false, {}, false));
    startMixer();
    ASSERT_TRUE(row("Bravo"));
    ASSERT_TRUE(pipeline->setOutputDevices({"headphones"}, row("Bravo")));
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 0.25}}));
    EXPECT_EQ(heard("headphones"), (Heard{{"Bravo", 1.0}}));
    std::set<AudioObjectID> before;  // every tap and aggregate of the old service
    for (const auto& [key, binding] : pipeline->bindings()) {
        before.insert(binding->tapID);
        if (binding->session) before.insert(binding->session->aggregateDeviceID());
    }
    // Two rows with a tap and an aggregate each. The size also proves that the four IDs are
    // distinct and that none of the sessions was missing.
    ASSERT_EQ(before.size(), 4u);
    const AudioObjectID oldAlpha = processObject("Alpha");

    audio.restartService();
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Bravo", 1.0}}))
        << "the old taps are gone: both play straight to the default output";
    // Played before deliver(), so the pipeline does not know of the restart yet. Clearing the
    // journal now leaves just the calls made by the recovery for the loop below.
    audio.clearJournal();
    deliver();

    // An old ID means nothing to the new service, so the recovery must not try to stop or destroy
    // the old objects. Calls that do no harm on a stale ID are let through.
    for (const AudioCall& call : audio.journal()) {
        EXPECT_FALSE(before.count(call.object) && !testsupport::isHarmlessOnAStaleObject(call))
            << toString(call.operation) << " on " << call.object << ", an object of the old service";
    }
    // Destroying an old tap would fail and could be queued for another attempt. An empty queue and
    // no scheduled retry show that the old taps were forgotten instead.
    EXPECT_TRUE(tapCleanup->pending().empty());
    EXPECT_FALSE(tapCleanup->isRetryScheduled());
    ASSERT_TRUE(row("Alpha") && row("Bravo"));
    EXPECT_NE(processObject("Alpha"), oldAlpha);
    // Process objects are renumbered as well. A row that kept its old ID would be tapping a
    // process the service no longer knows.
    EXPECT_EQ(row("Alpha")->id, processObject("Alpha"));
    EXPECT_EQ(row("Bravo")->id, processObject("Bravo"));
    EXPECT_EQ(row("Alpha")->activeOutputDeviceIDs(), (IDs{id("speakers")}));
    EXPECT_EQ(row("Bravo")->activeOutputDeviceIDs(), (IDs{id("headphones")})) << "its choice, on the new ID";
    for (const auto& [key, binding] : pipeline->bindings()) {
        EXPECT_FALSE(before.count(binding->tapID)) << key;
        ASSERT_TRUE(binding->session) << key;
        EXPECT_TRUE(binding->session->isRendering()) << key;
    }
    EXPECT_EQ(audio.liveCounts().taps, 2u);
    EXPECT_EQ(audio.liveCounts().aggregates, 2u);
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 0.25}}));
    EXPECT_EQ(heard("headphones"), (Heard{{"Bravo", 1.0}}));
}

// A missing permission is not reported by the taps, which simply deliver silence, so the pipeline
// has to find out by probing. The scene covers the time until the next probe, the teardown, the
// quiet wait and the return.
TEST_F(AudioSessionPipelineScenarioTest, ARevokedCapturePermissionTakesEverythingDownOnceAndAGrantBringsItBack) {
    addOutput("speakers", "Speakers");
    addPlayer("Alpha", 1001, "com.example.alpha");
    addPlayer("Bravo", 1002, "com.example.bravo");
    storeSettings("Alpha", PersistedAppState::of(0.5, false, {}, false));
    startMixer();
    advance(3.0);
    ASSERT_TRUE(pipeline->lastPermissionProbe().has_value()) << "the first refresh probes";
    const auto lastProbe = *pipeline->lastPermissionProbe();
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 0.25}, {"Bravo", 1.0}}));

    audio.setCapturePermission(false);
    deliver();
    // 9.9 s after the last probe the loss is still unnoticed, though refreshes have run. One more
    // refresh interval passes the 10 s mark and brings the probe that discovers it.
    advanceTo(lastProbe + std::chrono::milliseconds(9900));
    EXPECT_FALSE(pipeline->hasPermissionError()) << "not probed again before 10 s";
    EXPECT_EQ(pipeline->apps().size(), 2u);
    play();
    EXPECT_EQ(heard("speakers"), Heard{}) << "the taps hear nothing and still mute their processes";

    loop.advance(AudioSessionPipeline::refreshInterval);
    deliver();
    EXPECT_TRUE(pipeline->hasPermissionError());
    // The pipeline still counts as running after the teardown. The permission error is what keeps
    // its refreshes from building sessions again.
    EXPECT_TRUE(pipeline->isRunning());
    EXPECT_TRUE(pipeline->apps().empty());
    EXPECT_TRUE(pipeline->bindings().empty());
    EXPECT_EQ(permissionRequests, 1);
    EXPECT_EQ(logged("audio_capture_permission_missing"), 1u);
    EXPECT_EQ(audio.liveCounts().taps, 0u);
    EXPECT_EQ(audio.liveCounts().aggregates, 0u);
    play();
    // Destroying the taps also ends the muting, so the applications become audible again. Alpha
    // rises from 0.25 to 1.0 because its volume is applied by the session.
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Bravo", 1.0}}))
        << "without sessions both play straight to the device, Alpha at its own full level";

    // A probe creates a tap as well, so an unchanged count over 30 s rules out both new sessions
    // and further probes made by the refreshes.
    const auto tapsCreated = calls(AudioOperation::createTap);
    advance(30.0);
    EXPECT_EQ(permissionRequests, 1) << "told once";
    EXPECT_EQ(calls(AudioOperation::createTap), tapsCreated) << "refreshes do nothing meanwhile";
    EXPECT_EQ(pipeline->probePermission(), false);

    audio.setCapturePermission(true);
    deliver();
    EXPECT_EQ(pipeline->probePermission(), true);
    // The probe just reports the grant. This start(), called on a pipeline that is already
    // running, is what the scene relies on to clear the error and build the rows anew.
    pipeline->start();
    deliver();
    EXPECT_FALSE(pipeline->hasPermissionError());
    EXPECT_TRUE(pipeline->isRunning());
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha", "Bravo"}));
    EXPECT_EQ(audio.liveCounts().taps, 2u) << "the probes' own taps are gone";
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 0.25}, {"Bravo", 1.0}}));
    EXPECT_EQ(permissionRequests, 1);
}

// The system output taken over: the default output is the virtual device, whose sound nobody hears
// unless a tap takes it to the master outputs.
class ResidualSessionScenarioTest : public AudioSessionPipelineScenarioTest {
protected:
    // Runs after the base fixture is complete and before any scene calls startMixer(). Alpha,
    // Stray and Own play from the beginning; Bravo and Charlie are silent so that scenes can bring
    // them in as newcomers.
    ResidualSessionScenarioTest() {
        speakers = addOutput("speakers", "Speakers");
        addOutput("headphones", "Headphones");
        addVirtualDevice();
        addPlayer("Alpha", 1001, "com.example.alpha");
        addPlayer("Stray", 3001, "");  // no identifier, no responsible application: never a row
        // Uses this test's real process ID and the identifier that discovery reports for the
        // running application, so that the pipeline recognises the player as itself and gives it
        // no row.
        addPlayer("Own", std::int32_t(::getpid()), ProcessDiscovery::forThisApplication({}).ownBundleID);
        addPlayer("Bravo", 1002, "com.example.bravo", false);
        addPlayer("Charlie", 1003, "com.example.charlie", false);
    }

    AudioObjectID residualTap() const {
        return pipeline->residualBinding() ? pipeline->residualBinding()->tapID : platform::unknownObject;
    }

    // For an exclusive tap the listed processes are those left out, so everything else playing to
    // the given device is captured. The list is sorted because its order carries no meaning.
    IDs excludedBy(AudioObjectID tap) {
        const auto description = tapDescription(tap);
        EXPECT_TRUE(description.exclusive);
        EXPECT_EQ(description.deviceUID, virtualUID);
        return sorted(description.processes);
    }

    AudioObjectID speakers = platform::unknownObject;
};

// Walks the residual session through its whole life: created at the takeover, updated in place,
// replaced when an update is refused, moved to more outputs and removed when the output is given
// back.
TEST_F(ResidualSessionScenarioTest, UntappedSoundReachesTheMasterOutputsOnceAndTheApplicationsOwnNever) {
    startMixer();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha"}));
    EXPECT_EQ(pipeline->residualBinding(), nullptr) << "not taken over";
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Own", 1.0}, {"Stray", 1.0}}));

    takeOverSystemOutput({speakers});
    ASSERT_NE(pipeline->residualBinding(), nullptr);
    ASSERT_TRUE(pipeline->residualBinding()->session);
    EXPECT_TRUE(pipeline->residualBinding()->session->isRendering());
    // Alpha is excluded because its own tap already carries it, and it would be heard twice
    // otherwise. Own is excluded so that it is not sent on to the real devices. Stray has no row
    // and is not listed, so the residual session is what makes it audible.
    const IDs excluded = sorted({processObject("Alpha"), processObject("Own")});
    EXPECT_EQ(pipeline->residualBinding()->sourceProcessObjectIDs, excluded);
    EXPECT_EQ(excludedBy(residualTap()), excluded);
    EXPECT_EQ(logged("residual_tap_created"), 1u);
    // The virtual device runs on a clock of its own: only the residual tap is resampled.
    const auto residualAggregate =
        audio.aggregateDescription(pipeline->residualBinding()->session->aggregateDeviceID());
    ASSERT_TRUE(residualAggregate);
    EXPECT_EQ(residualAggregate->taps,
              (std::vector<platform::AggregateMember>{{pipeline->residualBinding()->tapUID, true}}));
    const auto alphaAggregate = audio.aggregateDescription(sessionOf("Alpha")->aggregateDeviceID());
    ASSERT_TRUE(alphaAggregate);
    EXPECT_EQ(alphaAggregate->taps,
              (std::vector<platform::AggregateMember>{{pipeline->bindings().at("com.example.alpha")->tapUID, false}}));
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Stray", 1.0}}));
    EXPECT_EQ(heard(virtualUID), (Heard{{"Own", 1.0}})) << "the application's own sound stays on the virtual device";
    EXPECT_EQ(heard("headphones"), Heard{});

    // A new application is heard through the residual session until its row takes it over; the
    // exclusion list then grows in place.
    const AudioObjectID tap = residualTap();
    const AudioObjectID aggregate = pipeline->residualBinding()->session->aggregateDeviceID();
    // Played before deliver(), so Bravo has no row yet and is outside the exclusions: the residual
    // session carries it. After deliver() its own session does, at the same gain and still once.
    setPlaying("Bravo", true);
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Bravo", 1.0}, {"Stray", 1.0}}));
    const auto tapsCreated = calls(AudioOperation::createTap);
    deliver();
    ASSERT_NE(row("Bravo"), nullptr);
    // Exactly one new tap means the residual tap was not recreated. The unchanged tap and
    // aggregate IDs below say the same, so Stray's sound is not interrupted when somebody else
    // starts playing.
    EXPECT_EQ(calls(AudioOperation::createTap), tapsCreated + 1) << "Bravo's own tap only";
    EXPECT_EQ(residualTap(), tap);
    EXPECT_EQ(pipeline->residualBinding()->session->aggregateDeviceID(), aggregate);
    EXPECT_EQ(excludedBy(tap), sorted({processObject("Alpha"), processObject("Bravo"), processObject("Own")}));
    EXPECT_EQ(logged("residual_exclusions_updated"), 1u);
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Bravo", 1.0}, {"Stray", 1.0}}));

    // An update the audio system refuses replaces the residual session at once: within the same
    // refresh, not at a later one.
    audio.injectFault(AudioFault{.operation = AudioOperation::setProperty,
                                 .object = tap,
                                 .selector = selector::tapDescription,
                                 .count = 1});
    setPlaying("Charlie", true);
    pipeline->refresh();
    ASSERT_NE(row("Charlie"), nullptr);
    ASSERT_NE(pipeline->residualBinding(), nullptr);
    EXPECT_NE(residualTap(), tap);
    EXPECT_EQ(excludedBy(residualTap()), sorted({processObject("Alpha"), processObject("Bravo"),
                                                 processObject("Charlie"), processObject("Own")}));
    EXPECT_EQ(logged("residual_tap_created"), 2u);
    // A refused update that was replaced successfully is not a failure: nothing is logged as one
    // and nothing is left for the user to see.
    EXPECT_EQ(logged("residual_tap_failed"), 0u);
    EXPECT_TRUE(pipeline->failures().empty());
    EXPECT_EQ(audio.liveCounts().taps, 4u) << "three rows and the new residual tap; the old one was destroyed";
    EXPECT_EQ(audio.liveCounts().aggregates, 4u);
    deliver();
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Bravo", 1.0}, {"Charlie", 1.0}, {"Stray", 1.0}}));

    // Another master output: the rows and the residual session play there too.
    const AudioObjectID headphones = id("headphones");
    deviceManager->masterOutputDeviceIDs = IDs{speakers, headphones};
    deviceManager->recomputeVisibleDevices();
    // The default output stays the virtual device, so the audio system has no change to report and
    // the callback is called directly.
    deviceManager->onDeviceTopologyChanged();
    ASSERT_NE(pipeline->residualBinding(), nullptr);
    EXPECT_EQ(pipeline->residualBinding()->session->currentOutputDeviceIDs(), (IDs{speakers, headphones}));
    play();
    for (const char* uid : {"speakers", "headphones"}) {
        EXPECT_EQ(heard(uid), (Heard{{"Alpha", 1.0}, {"Bravo", 1.0}, {"Charlie", 1.0}, {"Stray", 1.0}})) << uid;
    }

    // On a real default device untapped sound is audible without help, and a residual session
    // would double it. With the session gone, Own is heard on the speakers again too.
    giveSystemOutputBack("speakers");
    EXPECT_EQ(pipeline->residualBinding(), nullptr);
    EXPECT_EQ(audio.liveCounts().taps, 3u);
    play();
    EXPECT_EQ(heard("speakers"),
              (Heard{{"Alpha", 1.0}, {"Bravo", 1.0}, {"Charlie", 1.0}, {"Own", 1.0}, {"Stray", 1.0}}));
}

TEST_F(ResidualSessionScenarioTest, EachRefreshReadsTheProcessListOnce) {
    startMixer();
    takeOverSystemOutput({speakers});
    ASSERT_NE(pipeline->residualBinding(), nullptr);
    // Counts reads of one property on the system object. Each comparison adds 1 or 0, so other
    // property reads in the journal do not affect the result.
    const auto processListReads = [this] {
        std::size_t reads = 0;
        for (const AudioCall& call : audio.journal()) {
            reads += call.operation == AudioOperation::getProperty && call.object == platform::systemObject &&
                     call.selector == selector::processes;
        }
        return reads;
    };
    // The timer's refresh, which also finds a newcomer: its row, the activity listeners and the
    // residual tap's new exclusions share one read.
    setPlaying("Bravo", true);
    // There is no deliver() after Bravo starts, so the timer's refresh is what discovers it.
    // Clearing the journal here keeps the reads made by the start and the takeover out of the
    // count.
    audio.clearJournal();
    loop.advance(AudioSessionPipeline::refreshInterval);
    ASSERT_NE(row("Bravo"), nullptr);
    EXPECT_EQ(excludedBy(residualTap()),
              sorted({processObject("Alpha"), processObject("Bravo"), processObject("Own")}));
    EXPECT_EQ(processListReads(), 1u);
}

TEST_F(ResidualSessionScenarioTest, AFailedResidualSessionIsTriedAgainOnlyAfter30Seconds) {
    startMixer();
    // The fault names no object and strikes the next tap creation. Alpha's tap already exists by
    // then, so the residual tap is the one that fails.
    audio.injectFault(AudioFault{.operation = AudioOperation::createTap, .count = 1});
    takeOverSystemOutput({speakers});
    const auto failedAt = clock.now();
    EXPECT_EQ(pipeline->residualBinding(), nullptr);
    EXPECT_EQ(logged("residual_tap_failed"), 1u);
    const std::string message = "Couldn't route system audio. App audio is unaffected.";
    EXPECT_EQ(pipeline->failures(), (std::map<std::string, std::string>{{"system.residual", message}}));
    EXPECT_EQ(degradedMessages, (std::vector<std::string>{message}));
    // The retry time is counted from the failure, and equality holds because no simulated time
    // passes while the takeover is delivered.
    EXPECT_EQ(pipeline->residualRetryAfter(), failedAt + std::chrono::seconds(30));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha"})) << "the rows are unaffected";
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}}));
    // Stray plays to the virtual device and nothing takes it from there, so it is silent for the
    // user until the retry. Alpha has its own tap and is not affected.
    EXPECT_EQ(heard(virtualUID), (Heard{{"Own", 1.0}, {"Stray", 1.0}})) << "lost on the virtual device";

    const auto tapsCreated = calls(AudioOperation::createTap);
    // The refresh is called explicitly just before the limit, so an unchanged count shows that the
    // wait held it back and not a lack of refreshes.
    advanceTo(failedAt + std::chrono::milliseconds(29900));
    pipeline->refresh();
    EXPECT_EQ(calls(AudioOperation::createTap), tapsCreated) << "no attempt for 29.9 s, refreshes or not";
    EXPECT_EQ(pipeline->residualBinding(), nullptr);
    EXPECT_EQ(pipeline->statusMessage(), message);

    // At exactly 30 s the retry is allowed. A single further tap creation succeeds, and success
    // also clears the failure, the retry time and the message shown to the user.
    advanceTo(failedAt + std::chrono::seconds(30));
    pipeline->refresh();
    ASSERT_NE(pipeline->residualBinding(), nullptr);
    EXPECT_EQ(calls(AudioOperation::createTap), tapsCreated + 1);
    EXPECT_TRUE(pipeline->failures().empty());
    EXPECT_EQ(pipeline->residualRetryAfter(), std::nullopt);
    EXPECT_EQ(pipeline->statusMessage(), std::nullopt);
    EXPECT_EQ(excludedBy(residualTap()), sorted({processObject("Alpha"), processObject("Own")}))
        << "the application's own process is excluded with a single row as with many";
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Stray", 1.0}}));
    EXPECT_EQ(heard(virtualUID), (Heard{{"Own", 1.0}}));
}

}  // namespace
}  // namespace harlune
