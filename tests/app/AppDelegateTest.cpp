#include <gtest/gtest.h>

#include <thread>

#include "app/support/ShellWorld.h"

using namespace harlune;
using namespace harlune::app;
using namespace harlune::app::testsupport;

namespace {

using TerminateReply = AppDelegate::TerminateReply;

class AppDelegateTest : public ::testing::Test, public ShellWorld {
protected:
    // A stored settings document that says the mixer was ready once before.
    void completeFirstRun() {
        AppSettingsStore store(defaults);
        store.setHasCompletedFirstRun(true);
        store.persist(true);
    }
};

TEST_F(AppDelegateTest, FirstLaunchBuildsTheShellOpensThePanelAndStartsTheMixerLast) {
    bool panelVisibleAtStart = false;
    onMixerStart = [&] { panelVisibleAtStart = panelVisible(); };
    make();
    EXPECT_EQ(mixersMade, 0) << "the mixer is made at launch, not with the delegate";
    delegate->applicationWillFinishLaunching();
    EXPECT_EQ(mixersMade, 0);
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(mixersMade, 1);
    EXPECT_EQ(journal, Journal{"start"});
    EXPECT_EQ(settingsFolderChecks, 1);
    EXPECT_TRUE(delegate->mixerStarted());
    EXPECT_TRUE(panelVisibleAtStart) << "the first run opens the panel before the mixer starts";
    EXPECT_NE(statusItem, nullptr);
    EXPECT_FALSE(defaults->string("org.fenwold.harlune.bridgeAccessToken")) << "the legacy clean-up ran";
}

TEST_F(AppDelegateTest, LaterLaunchesLeaveThePanelClosedUnlessTheDesktopHasNoTray) {
    completeFirstRun();
    launch();
    EXPECT_FALSE(panelVisible());

    ShellWorld withoutTray;
    {
        AppSettingsStore store(withoutTray.defaults);
        store.setHasCompletedFirstRun(true);
        store.persist(true);
    }
    withoutTray.hasTray = false;
    withoutTray.launch();
    EXPECT_TRUE(withoutTray.panelVisible()) << "nothing else would reach the panel";
}

TEST_F(AppDelegateTest, WithoutAnEndpointTheStoredConsentIsSwitchedOffAndTheLoggerToldOnTheMainQueue) {
    {
        AppSettingsStore store(defaults);
        store.setRemoteLoggingEnabled(true);
        store.persist(true);
    }
    launch();
    EXPECT_FALSE(delegate->settingsStore()->remoteLoggingEnabled());
    EXPECT_FALSE(stored().remoteLoggingEnabled());
    EXPECT_TRUE(consents.empty()) << "the launch does not wait for the logger";
    loop.runUntilIdle();
    EXPECT_EQ(consents, std::vector<bool>{false});

    ShellWorld configured;
    configured.endpoint = "https://diagnostics.example/upload";
    {
        AppSettingsStore store(configured.defaults);
        store.setRemoteLoggingEnabled(true);
        store.persist(true);
    }
    configured.launch();
    configured.loop.runUntilIdle();
    EXPECT_TRUE(configured.stored().remoteLoggingEnabled());
    EXPECT_EQ(configured.consents, std::vector<bool>{true});
}

// Each row publishes one runtime state after launch; the panel opens once per entry into a state
// that needs the user. The first pair (starting, ready) and start()'s (ready, starting) did nothing.
TEST_F(AppDelegateTest, ThePanelOpensOncePerEntryIntoNeedsPermissionOrBypassed) {
    completeFirstRun();
    launch();
    ASSERT_FALSE(panelVisible());
    struct Row {
        MixerRuntimeState state;
        bool opens;
    };
    const std::vector<Row> rows{
        {MixerRuntimeState::ready(), false},
        {MixerRuntimeState::needsPermission(), true},
        {MixerRuntimeState::needsPermission(), false},  // a repeat is no entry
        {MixerRuntimeState::retryingPermission(), false},
        {MixerRuntimeState::starting(), false},
        {MixerRuntimeState::ready(), false},
        {MixerRuntimeState::bypassed(), true},
        {MixerRuntimeState::degraded("Couldn't take over the system output."), false},
        {MixerRuntimeState::bypassed(), true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        mixer->panelModel.runtimeState.set(rows[i].state);
        EXPECT_EQ(panelVisible(), rows[i].opens) << "row " << i;
        panel().hidePanel();
    }
}

TEST_F(AppDelegateTest, QuitBeforeLaunchAnswersNowAndNeverTouchesTheMixer) {
    make();
    EXPECT_EQ(delegate->applicationShouldTerminate(), TerminateReply::now);
    delegate->applicationWillTerminate();
    EXPECT_EQ(mixersMade, 0);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(replies, 0);
}

TEST_F(AppDelegateTest, QuitGivesTheDefaultsBackStopsThenWithdrawsTheDriverAndRepliesOnceWhenTheLoggerIsDone) {
    launch();
    journal.clear();
    EXPECT_EQ(delegate->applicationShouldTerminate(), TerminateReply::later);
    EXPECT_EQ(journal, (Journal{"setAutoTakeoverSuppressed(true)", "clearPendingDriverRecovery", "setShuttingDown(true)",
                                "restoreSystemDefaults", "setShuttingDown(false)", "stop", "post deactivate",
                                "logger.shutdown"}));
    EXPECT_FALSE(delegate->mixerStarted());
    EXPECT_EQ(replies, 0);

    EXPECT_EQ(delegate->applicationShouldTerminate(), TerminateReply::later) << "a second request while waiting";
    EXPECT_EQ(journal.size(), 8u);

    // The logger finishes on its own thread; the reply comes on the main queue.
    std::thread([done = loggerDone] { done(); }).join();
    EXPECT_EQ(replies, 0);
    loop.runUntilIdle();
    EXPECT_EQ(replies, 1);
    loop.advance(platform::seconds(2));
    EXPECT_EQ(replies, 1) << "the timer that lost the race sends nothing";
    EXPECT_TRUE(delegate->terminationReplied());

    delegate->applicationWillTerminate();
    EXPECT_EQ(delegate->applicationShouldTerminate(), TerminateReply::later);
    EXPECT_EQ(journal.size(), 8u) << "stopMixer runs once";
    EXPECT_EQ(replies, 1);
}

TEST_F(AppDelegateTest, ALoggerThatDoesNotFinishIsCutShortAfterOneSecond) {
    launch();
    ASSERT_EQ(delegate->applicationShouldTerminate(), TerminateReply::later);
    loop.advance(platform::seconds(0.999));
    EXPECT_EQ(replies, 0);
    loop.advance(platform::seconds(0.001));
    EXPECT_EQ(replies, 1);
    loggerDone();
    loop.runUntilIdle();
    EXPECT_EQ(replies, 1);
}

// Whether the first copy answered or not, the second starts nothing (not even the settings check,
// which the first copy already made).
TEST_F(AppDelegateTest, ASecondCopyAsksTheFirstToComeForwardAndTerminatesWithoutMakingAnything) {
    for (const auto outcome : {SingleInstance::Claim::forwarded, SingleInstance::Claim::unanswered}) {
        ShellWorld second;
        second.claim = outcome;
        second.make();
        second.delegate->applicationWillFinishLaunching();
        EXPECT_EQ(second.terminateRequests, 1);
        EXPECT_EQ(second.delegate->applicationShouldTerminate(), TerminateReply::now);
        EXPECT_EQ(second.mixersMade, 0);
        EXPECT_EQ(second.settingsFolderChecks, 0);
        EXPECT_EQ(second.delegate->windowController(), nullptr);
    }
}

TEST_F(AppDelegateTest, ComingForwardShowsThePanelOnlyWhereNoTrayReachesIt) {
    completeFirstRun();
    launch();
    activate();
    EXPECT_FALSE(panelVisible()) << "the status item reaches the panel";

    ShellWorld withoutTray;
    withoutTray.hasTray = false;
    withoutTray.launch();
    withoutTray.panel().hidePanel();
    withoutTray.activate();
    EXPECT_TRUE(withoutTray.panelVisible());
}

}  // namespace
