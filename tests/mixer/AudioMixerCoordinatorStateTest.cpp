/*
 * Applies one action at a time to a mixer in a known state and checks where its runtime state ends
 * up and, where a row asks for it, which states it passes through. StateWorld sets up a simulated
 * audio system and brings a coordinator to the wanted starting state inside its constructor. The
 * test then subscribes to the runtime state, runs the row's action on that world and compares the
 * result with the table. Each row builds its own world, so no fault, permission or recorded state
 * carries over to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mixer/AudioMixerCoordinator.h"
#include "mixer/SystemTakeoverController.h"
#include "mixer/support/CoordinatorWorld.h"

namespace harlune {
namespace {

using platform::AudioOperation;
using State = MixerRuntimeState;
namespace selector = platform::selector;

const std::string alertRefused = SystemTakeoverController::activationFailureMessage;
const std::string bravoFailed = "Couldn't control audio for Bravo. Other apps are unaffected.";

// The states the table starts from, each reached the way a user gets there.
enum class From { starting, ready, degraded, needsPermission, bypassed };

class StateWorld : public testsupport::CoordinatorWorld {
public:
    // The order matters: the refusal and the missing permission are in place before start()
    // because the starting mixer has to meet them, while stopping and leaving need a mixer that is
    // already up. Bravo is added silent, so that rowFails can later be the first to set it
    // playing.
    explicit StateWorld(From from) {
        addOutput("speakers", "Speakers");
        addOutput("headphones", "Headphones");
        addPlayer("Alpha", 1001, "com.example.alpha");
        addPlayer("Bravo", 1002, "com.example.bravo", false);
        installDriver();
        // Refuses just the alert output. The default output is still taken over, which is why the
        // mixer ends degraded and not bypassed.
        if (from == From::degraded) refuseDefault(selector::defaultSystemOutput);
        if (from == From::needsPermission) audio.setCapturePermission(false);
        start();
        // Gets past the check for a late driver device, so that it doesn't fall into the action
        // being tested.
        advance(1.0);
        if (from == From::starting) coordinator->stop();
        if (from == From::bypassed) leaveTheVirtualDevice();
    }

    void leaveTheVirtualDevice() {
        audio.setDefaultOutput("headphones");
        deliver();
    }
};

// Whether `run` appears in `seen` as consecutive assignments.
bool containsRun(const std::vector<State>& seen, const std::vector<State>& run) {
    // {retrying, starting} is found in {retrying, starting, ready} but not in {retrying, degraded,
    // starting}. An empty run would be found in any non-empty list yet not in an empty one, where
    // begin and end are equal, so the caller skips empty runs.
    return std::search(seen.begin(), seen.end(), run.begin(), run.end()) != seen.end();
}

// Every move of the runtime state: from each state a user can be in, through each operation or
// event that assigns it, to the state it ends in, and the assignments it makes on the way.
TEST(AudioMixerCoordinatorState, EveryAssignmentMovesTheStateAsTabled) {
    using Action = std::function<void(StateWorld&)>;
    const Action stop = [](StateWorld& w) { w.coordinator->stop(); };
    // This has to restart the coordinator the world already holds, because the test took its
    // reference and subscription before the action.
    const Action start = [](StateWorld& w) { w.start(); };
    const Action restart = [](StateWorld& w) {
        w.coordinator->retryAfterPermission();
        w.deliver();
    };
    const Action deviceAppears = [](StateWorld& w) {
        w.addOutput("display", "Display");
        w.deliver();
    };
    // The fault is armed before Bravo plays and is spent on a single tap, so it hits Bravo's new
    // row and the message names Bravo.
    const Action rowFails = [](StateWorld& w) {
        w.audio.injectFault(platform::AudioFault{.operation = AudioOperation::createTap, .count = 1});
        w.setPlaying("Bravo", true);
        w.deliver();
    };
    const Action alertComesBack = [](StateWorld& w) {
        w.audio.clearFaults();
        w.audio.setDefaultSystemOutput(testsupport::CoordinatorWorld::virtualUID);
        w.deliver();
    };
    const Action permissionLost = [](StateWorld& w) {
        w.audio.setCapturePermission(false);
        w.advance(12.0);
    };
    const Action userLeaves = [](StateWorld& w) { w.leaveTheVirtualDevice(); };
    // Giving the defaults back moves the output off the virtual device, just as a leaving user
    // would. The flag is up during that change and down again before deliver(), and the state
    // still has to stay ready.
    const Action shellQuits = [](StateWorld& w) {
        w.coordinator->setShuttingDown(true);
        w.coordinator->takeoverController()->restoreSystemDefaults();
        w.coordinator->setShuttingDown(false);
        w.deliver();
    };
    // A refresh reporting while the restart is under way: a report without a message leaves it
    // alone, one with a message shows it.
    const Action reportDuringRestart = [](StateWorld& w) {
        // Calls refresh() from inside the observer, while retryingPermission is the current state
        // and the restart hasn't yet gone on to starting. The subscription is a local, so it lasts
        // until deliver() has returned.
        auto subscription = w.coordinator->runtimeState.subscribe([&w](const State& state) {
            if (state.kind == State::Kind::retryingPermission) w.coordinator->pipeline()->refresh();
        });
        w.coordinator->retryAfterPermission();
        w.deliver();
    };

    // An empty onTheWay means that the assignments on the way aren't checked for that row.
    struct Case {
        const char* what;
        From from;
        Action action;
        State end;
        std::vector<State> onTheWay = {};
    };
    const State degraded = State::degraded(alertRefused);
    const State retrying = State::retryingPermission();
    // A restart removes no cause: the refusal, the missing permission and the user's choice all
    // outlast it, so each restart row ends in the state it began in.
    const Case cases[] = {
        {"stop", From::ready, stop, State::starting()},
        {"stop", From::degraded, stop, State::starting()},
        {"stop", From::needsPermission, stop, State::starting()},
        {"stop", From::bypassed, stop, State::starting()},
        {"start", From::starting, start, State::ready(), {State::starting()}},
        {"restart", From::ready, restart, State::ready(), {retrying, State::starting()}},
        {"restart", From::degraded, restart, degraded, {retrying, State::starting()}},
        {"restart without the permission", From::needsPermission, restart, State::needsPermission(),
         {retrying, State::starting()}},
        {"restart while the user keeps another output", From::bypassed, restart, State::bypassed(),
         {retrying, State::starting()}},
        {"a report without a message", From::ready, deviceAppears, State::ready()},
        {"a report without a message", From::needsPermission, deviceAppears, State::needsPermission()},
        {"a report without a message", From::bypassed, deviceAppears, State::bypassed()},
        {"a report without a message", From::degraded, alertComesBack, State::ready()},
        {"a report with a message", From::ready, rowFails, State::degraded(bravoFailed)},
        {"a report with a message", From::degraded, rowFails, State::degraded(bravoFailed)},
        {"the permission found missing", From::ready, permissionLost, State::needsPermission()},
        {"the permission found missing", From::degraded, permissionLost, State::needsPermission()},
        {"the user leaves the virtual device", From::ready, userLeaves, State::bypassed()},
        {"the user leaves the virtual device", From::degraded, userLeaves, State::bypassed()},
        {"the shell gives the output back when quitting", From::ready, shellQuits, State::ready()},
        {"a report during a restart", From::ready, reportDuringRestart, State::ready(), {retrying, State::starting()}},
        {"a report with a message during a restart", From::degraded, reportDuringRestart, degraded,
         {retrying, degraded, State::starting()}},
    };
    // Indexed by the numeric value of From, so the names must keep the enum's order; bypassed, for
    // example, is 4.
    const char* const fromNames[] = {"starting", "ready", "degraded", "needsPermission", "bypassed"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " from " + fromNames[int(c.from)]);
        StateWorld world(c.from);
        auto& mixer = *world.coordinator;
        std::vector<State> seen;
        auto subscription = mixer.runtimeState.subscribe([&](const State& state) { seen.push_back(state); });
        // Drops whatever subscribing itself reported, leaving only the assignments the action
        // makes.
        seen.clear();
        c.action(world);
        EXPECT_EQ(mixer.runtimeState(), c.end);
        if (!c.onTheWay.empty()) {
            EXPECT_TRUE(containsRun(seen, c.onTheWay))
                << ::testing::PrintToString(seen) << " lacks " << ::testing::PrintToString(c.onTheWay);
        }
        EXPECT_EQ(mixer.isPollingPermission(), c.end == State::needsPermission()) << "the poll runs exactly then";
    }
}

}  // namespace
}  // namespace harlune
