#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mixer/AudioDriverInstallError.h"
#include "mixer/AudioMixerCoordinator.h"
#include "mixer/SystemTakeoverController.h"
#include "mixer/support/CoordinatorWorld.h"
#include "services/AppSettingsStore.h"

namespace harlune {
namespace {

using testsupport::CoordinatorWorld;
using testsupport::Heard;
using State = MixerRuntimeState;
namespace selector = platform::selector;

// What the mixer looked like while a driver operation ran.
struct SeenDuringOperation {
    State state;
    TakeoverState takeover;
    std::optional<std::string> defaultOutput;
    std::optional<std::string> alertOutput;
    bool pipelineRunning = true;
};

// A mixer to be taken over on the simulated driver, with Alpha playing through it.
class DriverWorld : public CoordinatorWorld {
public:
    // The driver is present before any test starts the mixer, so the start can take the output
    // over. The tests count on the speakers being the output that is replaced and later given
    // back.
    DriverWorld() {
        addOutput("speakers", "Speakers");
        addOutput("headphones", "Headphones");
        addPlayer("Alpha", 1001, "com.example.alpha");
        installDriver();
    }

    // Runs the install or removal with `operation` as what the privileged script does; true when
    // the installer's error came back.
    bool run(bool removing, std::function<void()> operation) {
        // The operation is captured by value because the hook stays installed after run() has
        // returned. The snapshot is taken before the operation is called, since that may throw or
        // restart the audio service and so change what is being recorded.
        driverOperation = [this, operation](bool) {
            seen = SeenDuringOperation{coordinator->runtimeState(), coordinator->takeoverState(),
                                       audio.defaultOutputUID(), audio.defaultSystemOutputUID(),
                                       coordinator->pipeline()->isRunning()};
            operation();
        };
        try {
            // The hook above runs inside this call. Only the installer's own error type is caught;
            // anything else goes on to the test and fails it.
            removing ? coordinator->uninstallAudioDriver() : coordinator->installAudioDriver();
        } catch (const AudioDriverInstallError&) {
            return true;
        }
        return false;
    }

    // Empty until an operation has run, so a test can tell that the installer was reached at all.
    // It is not cleared between runs.
    std::optional<SeenDuringOperation> seen;
};

class AudioMixerCoordinatorDriverTest : public ::testing::Test, public DriverWorld {};

// A plain test rather than a fixture test, because each row builds a DriverWorld of its own and no
// row then inherits the takeover or driver state of another.
TEST(AudioMixerCoordinatorDriver, WhileTakenOverAnOperationRunsBypassedAndTheTakeoverComesBackUnlessRemoved) {
    struct Case {
        const char* what;
        bool removing;
        std::function<void(CoordinatorWorld&)> operation;
        bool throws;
        TakeoverState takeover;
        State state;
        bool suppressed;
    };
    const auto fail = [](CoordinatorWorld&) { throw AudioDriverInstallError::scriptFailed("The script failed."); };
    const auto cancel = [](CoordinatorWorld&) { throw AudioDriverInstallError::cancelled(); };
    // A real install replaces the driver and restarts the audio service.
    const auto update = [](CoordinatorWorld& world) {
        world.driverStatus = AudioDriverStatus::installed("2");
        world.audio.restartService();
    };
    // A removal takes the bundle away; the device goes with the restart.
    const auto remove = [](CoordinatorWorld& world) {
        world.driverStatus = AudioDriverStatus::notInstalled();
        world.removeDriver();
    };
    // Only the removal that succeeds ends bypassed, with automatic takeover suppressed. A removal
    // that fails or is cancelled leaves the driver in place and ends like an install: the takeover
    // comes back.
    const Case cases[] = {
        {"install", false, update, false, TakeoverState::active(), State::ready(), false},
        {"install failed", false, fail, true, TakeoverState::active(), State::ready(), false},
        {"install cancelled", false, cancel, true, TakeoverState::active(), State::ready(), false},
        {"removal failed", true, fail, true, TakeoverState::active(), State::ready(), false},
        {"removal cancelled", true, cancel, true, TakeoverState::active(), State::ready(), false},
        {"removal", true, remove, false, TakeoverState::bypassed("Speakers"), State::bypassed(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverWorld world;
        auto& mixer = world.start();
        world.advance(1.0);
        ASSERT_EQ(mixer.takeoverState(), TakeoverState::active());

        EXPECT_EQ(world.run(c.removing, [&] { c.operation(world); }), c.throws);
        ASSERT_TRUE(world.seen);
        // The same snapshot is expected of every row, since the outcome is not known yet: both the
        // default and the alert output are back on the speakers and the pipeline has stopped
        // before the script does anything to the driver.
        EXPECT_EQ(world.seen->state, State::bypassed());
        EXPECT_EQ(world.seen->takeover, TakeoverState::bypassed("Speakers"));
        EXPECT_EQ(world.seen->defaultOutput, "speakers");
        EXPECT_EQ(world.seen->alertOutput, "speakers");
        EXPECT_FALSE(world.seen->pipelineRunning);

        world.advance(1.0);
        // In the rows that throw, the world's status was never changed, so this asks for the old
        // value; after the install it is version 2 and after the removal not installed.
        EXPECT_EQ(mixer.driverStatus(), world.driverStatus) << "read again";
        EXPECT_EQ(mixer.takeoverState(), c.takeover);
        EXPECT_EQ(mixer.runtimeState(), c.state);
        EXPECT_EQ(mixer.autoTakeoverSuppressed(), c.suppressed);
        EXPECT_FALSE(mixer.pendingDriverRecoveryUID());
        if (c.takeover == TakeoverState::active()) {
            EXPECT_EQ(world.audio.defaultOutputUID(), CoordinatorWorld::virtualUID);
            EXPECT_EQ(world.playedOn("speakers"), (Heard{{"Alpha", 1.0}}));
        }
    }
}

TEST_F(AudioMixerCoordinatorDriverTest, AfterARemovalTheTakeoverStaysSuppressedUntilTheDeviceIsGone) {
    auto& mixer = start();
    advance(1.0);
    // Only the driver's bundle goes here; its device stays until the audio service restarts. The
    // ten seconds that follow give the mixer time in which it must not take that doomed device
    // again.
    ASSERT_FALSE(run(true, [this] { removeDriver(); }));
    advance(10.0);
    EXPECT_EQ(mixer.runtimeState(), State::bypassed());
    EXPECT_TRUE(mixer.autoTakeoverSuppressed());
    EXPECT_EQ(audio.defaultOutputUID(), "speakers");
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Alpha", 1.0}})) << "straight from the application";

    // The restart makes the device disappear. That lifts the suppression, and the mixer goes back
    // to ready with its pipeline running on the speakers, now without a takeover.
    audio.restartService();
    deliver();
    EXPECT_EQ(mixer.takeoverState(), TakeoverState::unavailable());
    EXPECT_FALSE(mixer.autoTakeoverSuppressed());
    EXPECT_EQ(mixer.runtimeState(), State::ready());
    EXPECT_TRUE(mixer.pipeline()->isRunning());
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Alpha", 1.0}}));
}

TEST_F(AudioMixerCoordinatorDriverTest, AnInstallWhileTheUserPicksAnotherOutputLeavesThatOutputAlone) {
    auto& mixer = start();
    advance(1.0);
    // The output given back before the operation was the speakers. Finding the headphones as the
    // default afterwards means that the user chose them meanwhile, so the takeover is not resumed
    // and counts as suppressed.
    ASSERT_FALSE(run(false, [this] { audio.setDefaultOutput("headphones"); }));
    advance(5.0);
    EXPECT_EQ(audio.defaultOutputUID(), "headphones");
    EXPECT_EQ(mixer.takeoverState(), TakeoverState::bypassed("Headphones"));
    EXPECT_EQ(mixer.runtimeState(), State::bypassed());
    EXPECT_TRUE(mixer.autoTakeoverSuppressed());
    EXPECT_FALSE(mixer.pendingDriverRecoveryUID());
}

TEST_F(AudioMixerCoordinatorDriverTest, AnInstallFromAnotherStateTakesNothingBackButReadsTheDriverAgain) {
    auto& mixer = start();
    advance(1.0);
    // The choice is made before the install this time, so the mixer is already bypassed when the
    // operation starts and there is no takeover for it to remember.
    audio.setDefaultOutput("headphones");
    deliver();
    ASSERT_EQ(mixer.runtimeState(), State::bypassed());

    driverStatus = AudioDriverStatus::installed("2");
    // The operation does nothing, so the new version expected below can only come from the mixer
    // reading the driver's status again after the install.
    ASSERT_FALSE(run(false, [] {}));
    advance(5.0);
    EXPECT_EQ(seen->state, State::bypassed());
    EXPECT_EQ(mixer.driverStatus(), AudioDriverStatus::installed("2"));
    EXPECT_EQ(mixer.runtimeState(), State::bypassed());
    EXPECT_EQ(audio.defaultOutputUID(), "headphones");
    EXPECT_FALSE(mixer.pendingDriverRecoveryUID());
}

// The takeover after an install came back through the restart's start, not through the recovery's
// own attempt: the remembered output must not outlive it and later veto a takeover.
TEST_F(AudioMixerCoordinatorDriverTest, ATakeoverRegainedByTheRestartEndsTheDriverRecovery) {
    auto& mixer = start();
    advance(1.0);
    ASSERT_FALSE(run(false, [this] {
        // The single refusal is used up by the recovery, so the takeover tried at the restart's
        // start is let through. The recovery is then still waiting with "speakers" remembered when
        // the takeover is regained.
        refuseDefault(selector::defaultOutput, 1);  // the recovery's first attempt
        audio.restartService();
    }));
    EXPECT_EQ(mixer.pendingDriverRecoveryUID(), "speakers") << "its retry waits";
    deliver();
    ASSERT_EQ(mixer.takeoverState(), TakeoverState::active()) << "taken by the restart's start";
    EXPECT_FALSE(mixer.pendingDriverRecoveryUID());
    advance(5.0);

    // The driver goes away and comes back while the user listens on the headphones: as after any
    // appearance of the device, the mixer takes the output over.
    mixer.hardware().publishVirtualDevice(false);
    deliver();
    ASSERT_EQ(mixer.takeoverState(), TakeoverState::unavailable());
    // The headphones differ from the speakers remembered during the install. Had that memory
    // survived, the mismatch would look like a user's choice and keep the mixer from taking over
    // when the device returns.
    audio.setDefaultOutput("headphones");
    deliver();
    mixer.hardware().publishVirtualDevice(true);
    deliver();
    EXPECT_EQ(mixer.takeoverState(), TakeoverState::active());
    EXPECT_FALSE(mixer.autoTakeoverSuppressed());
    EXPECT_EQ(mixer.masterOutputDeviceIDs(), (std::vector<std::uint32_t>{id("headphones")}));
    EXPECT_EQ(playedOn("headphones"), (Heard{{"Alpha", 1.0}}));
}

}  // namespace
}  // namespace harlune
