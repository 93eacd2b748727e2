/*
 * Follows a property listener from registration to release, with Core Audio's calls and the main
 * queue each advanced by hand. A change is posted by the listener procedure and reaches the
 * handler only when the loop runs. Cancelling silences the handler at once and asks for removal;
 * if that is refused, a timer on the loop repeats it while the box holding the handler stays
 * alive. The tests watch this through the removal count, the console lines, the number of pending
 * loop tasks and a weak pointer into the handler.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/foundation/CapturingConsoleSink.h"
#include "audio/hal/JournalCounts.h"
#include "audio/hal/PropertyListener.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/dispatch/ManualLoop.h"

namespace harlune {
namespace {

using platform::AudioFault;
using platform::AudioOperation;
using platform::AudioPropertyAddress;
using platform::seconds;
namespace selector = platform::selector;
namespace status = platform::status;

const AudioPropertyAddress sampleRate = platform::globalAddress(selector::nominalSampleRate);
// The number is the decimal form of the status that refuseRemovals injects by default, so changing
// that default changes this text.
const std::string refusedRemoval =
    "Harlune: AudioObjectRemovePropertyListener failed (2003329396); retrying inactive listener";

// Listeners on the simulated audio system in manual mode; the main queue is virtual time.
class PropertyListenerTest : public ::testing::Test {
protected:
    PropertyListenerTest() { speakers = audio.addDevice({.uid = "speakers"}); }

    // Registers on the speakers' sample rate. The handler keeps `alive` while its box lives.
    PropertyListenerCancel listen(std::weak_ptr<int>* alive = nullptr) {
        // The handler holds the only lasting reference to this token, so the caller's weak pointer
        // expires exactly when the handler is destroyed.
        auto token = std::make_shared<int>(0);
        if (alive) *alive = token;
        return addPropertyListener(api, loop, speakers, sampleRate,
                                   [this, token](std::span<const AudioPropertyAddress> addresses) {
                                       delivered.insert(delivered.end(), addresses.begin(), addresses.end());
                                   });
    }

    // A change reported by Core Audio, its listener calls made, the main queue not yet run.
    void changeSampleRate(double rate) {
        audio.setDeviceSampleRate("speakers", rate);
        audio.deliverNotifications();
    }

    std::size_t removals() const { return testsupport::callCount(audio, AudioOperation::removeListener); }

    // A count refuses that many removals and then lets them through; nullopt refuses without end.
    void refuseRemovals(std::optional<int> count, platform::OSStatus refusal = status::unspecified) {
        audio.injectFault(AudioFault{.operation = AudioOperation::removeListener, .status = refusal, .count = count});
    }

    platform::CapturingConsoleSink console;
    platform::ManualLoop loop;
    platform::AudioSystem audio;
    AudioPropertyListenerAPI api = AudioPropertyListenerAPI::live(audio);
    platform::AudioObjectID speakers = 0;
    std::vector<AudioPropertyAddress> delivered;
};

TEST_F(PropertyListenerTest, ChangesArriveOnTheMainQueue) {
    // The returned function is the only handle on the registration, and calling it is what ends
    // the registration.
    auto cancel = listen();
    changeSampleRate(44100.0);
    EXPECT_TRUE(delivered.empty()) << "never on Core Audio's thread";
    loop.runUntilIdle();
    EXPECT_EQ(delivered, std::vector<AudioPropertyAddress>{sampleRate});
    cancel();
}

TEST_F(PropertyListenerTest, SeveralAddressesInOneCallArriveInOrder) {
    // Core Audio may report several addresses in one call; catch the procedure to make such a call.
    platform::AudioPropertyListenerProc proc = nullptr;
    void* clientData = nullptr;
    // A copy of the API whose add notes the procedure and its data, then forwards to the real one.
    // The registration is therefore genuine and cancel works as usual.
    AudioPropertyListenerAPI catching = api;
    catching.add = [&](platform::AudioObjectID object, const AudioPropertyAddress& address,
                       platform::AudioPropertyListenerProc p, void* data) {
        proc = p;
        clientData = data;
        return api.add(object, address, p, data);
    };
    auto cancel = addPropertyListener(catching, loop, speakers, sampleRate,
                                      [this](std::span<const AudioPropertyAddress> addresses) {
                                          delivered.assign(addresses.begin(), addresses.end());
                                      });
    const std::vector<AudioPropertyAddress> three{
        sampleRate, platform::globalAddress(selector::bufferFrameSize),
        {selector::streamLayout, platform::scope::output, platform::mainElement}};
    {
        // The array is gone before the loop runs, so the addresses arrive intact only if the
        // procedure copied them while it was being called.
        auto transient = three;  // the caller's array does not outlive the call
        ASSERT_EQ(proc(speakers, 3, transient.data(), clientData), 0);
    }
    loop.runUntilIdle();
    EXPECT_EQ(delivered, three);
    cancel();
}

TEST_F(PropertyListenerTest, NothingIsDeliveredAfterCancelEvenIfAlreadyReported) {
    auto cancel = listen();
    changeSampleRate(44100.0);  // posted to the main queue before the cancel
    audio.replayListenerAfterRemoval();
    // One delivery is already waiting in the loop and another call is still to come. The handler
    // must be silent for both, so removing the listener is not enough: queued work has to notice
    // the cancel as well.
    cancel();
    audio.deliverNotifications();  // a late call after the accepted removal
    loop.runUntilIdle();
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(audio.liveCounts().listeners, 0u);
}

TEST_F(PropertyListenerTest, CancellingTwiceRemovesOnce) {
    auto cancel = listen();
    // Copies share one state, so three calls through two handles lead to a single removal.
    auto copy = cancel;
    cancel();
    cancel();
    copy();
    EXPECT_EQ(removals(), 1u);
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(PropertyListenerTest, AFailedRegistrationGivesACancelThatDoesNothing) {
    audio.injectFault(AudioFault{.operation = AudioOperation::addListener, .status = status::badObject});
    auto cancel = listen();
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Harlune: AudioObjectAddPropertyListener failed (560947818)"});
    // Nothing was registered, so repeated cancels must neither ask for a removal nor schedule a
    // retry.
    for (int i = 0; i < 3; ++i) cancel();
    EXPECT_EQ(removals(), 0u);
    EXPECT_EQ(loop.pendingCount(), 0u);
    changeSampleRate(44100.0);
    loop.runUntilIdle();
    EXPECT_TRUE(delivered.empty());
}

TEST_F(PropertyListenerTest, ARefusedRemovalIsRetriedWhileTheListenerStaysAliveAndSilent) {
    std::weak_ptr<int> alive;
    auto cancel = listen(&alive);
    refuseRemovals(2);
    cancel();
    // From here the test holds no reference to the box. It must survive even so, because Core
    // Audio still has the listener registered and may call it.
    cancel = nullptr;  // the owner lets go; the pending removal keeps the box
    EXPECT_EQ(removals(), 1u);
    EXPECT_EQ(console.lines(), std::vector<std::string>{refusedRemoval});

    // Core Audio still calls the registered listener; nothing reaches the handler.
    changeSampleRate(44100.0);
    loop.runUntilIdle();
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(alive.expired());

    // Stops just short of the first retry, 0.24 of 0.25 s, to show that it is not early.
    loop.advance(seconds(0.24));
    EXPECT_EQ(removals(), 1u);
    loop.advance(seconds(0.01));  // +0.25 s: refused again
    EXPECT_EQ(removals(), 2u);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{refusedRemoval, refusedRemoval}));
    EXPECT_FALSE(alive.expired());

    loop.advance(seconds(0.99));
    EXPECT_EQ(removals(), 2u);
    loop.advance(seconds(0.01));  // +1 s more: accepted
    EXPECT_EQ(removals(), 3u);
    // Still two lines: only refusals are logged, and the third removal was accepted.
    EXPECT_EQ(console.lines().size(), 2u);
    EXPECT_TRUE(alive.expired()) << "the box is released once the removal is accepted";
    EXPECT_EQ(audio.liveCounts().listeners, 0u);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(PropertyListenerTest, ABoxReleasedAfterARetryMayOwnWhatRegistersAListenerAsItGoes) {
    // Whatever a handler owns may do anything when the box lets it go, for one register a listener.
    class RegistersOnRelease {
    public:
        explicit RegistersOnRelease(std::function<void()> onRelease) : onRelease_(std::move(onRelease)) {}
        ~RegistersOnRelease() { onRelease_(); }

    private:
        std::function<void()> onRelease_;
    };
    PropertyListenerCancel registeredOnRelease;
    // Runs inside the destructor of what the handler owns, while the box is being released, and so
    // enters the listener code again during the release.
    auto owned = std::make_shared<RegistersOnRelease>([&] {
        registeredOnRelease = addPropertyListener(api, loop, speakers, sampleRate, [](auto) {});
    });
    auto cancel = addPropertyListener(api, loop, speakers, sampleRate, [owned](auto) {});
    // Leaves the handler's captured copy as the last owner, so the destructor runs when the box
    // goes and not at the end of the test.
    owned.reset();
    refuseRemovals(1);
    cancel();
    cancel = nullptr;  // only the pending removal's registration holds the box now
    loop.advance(seconds(0.25));
    ASSERT_TRUE(registeredOnRelease) << "the box is gone and its handler's belongings with it";
    // The old listener is removed and the one registered during the release is live, which leaves
    // one.
    EXPECT_EQ(audio.liveCounts().listeners, 1u);
    registeredOnRelease();
}

TEST_F(PropertyListenerTest, RetriesBackOffToEveryThirtySeconds) {
    auto cancel = listen();
    refuseRemovals(std::nullopt);
    cancel();
    // Each gap counts from the previous attempt, so the retries fall at 0.25, 1.25, 6.25, 36.25
    // and 66.25 s after the cancel. The last two gaps are equal to show that the delay stops
    // growing.
    const double gaps[] = {0.25, 1, 5, 30, 30};
    std::size_t expected = 1;
    for (double gap : gaps) {
        // Stopping a millisecond early and then completing the gap pins each retry to its time: no
        // new removal before it, one more at it.
        loop.advance(seconds(gap) - seconds(0.001));
        EXPECT_EQ(removals(), expected) << gap;
        loop.advance(seconds(0.001));
        EXPECT_EQ(removals(), ++expected) << gap;
    }
}

TEST_F(PropertyListenerTest, RemovalAnsweredWithObjectGoneCountsAsDone) {
    // Either status means the object no longer exists, so there is no listener left to remove. The
    // box is released at once, with no log line and no retry.
    for (auto gone : {status::badObject, status::badDevice}) {
        std::weak_ptr<int> alive;
        auto cancel = listen(&alive);
        refuseRemovals(1, gone);
        cancel();
        cancel = nullptr;
        EXPECT_TRUE(console.lines().empty());
        EXPECT_EQ(loop.pendingCount(), 0u) << "no retry";
        EXPECT_TRUE(alive.expired());
    }
}

}  // namespace
}  // namespace harlune
