#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <QCursor>

#include "app/support/ShellWorld.h"
#include "ui/panel/MixerPanel.h"
#include "ui/support/GeometryPrinters.h"

using namespace harlune;
using namespace harlune::app;
using namespace harlune::app::testsupport;

namespace {

using TerminateReply = AppDelegate::TerminateReply;

class AppDelegateTest : public ::testing::Test, public ShellWorld {};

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

// A later launch opens the panel only where no tray comes to show the status item. At login the
// desktop's tray often starts after the program: it gets a few seconds before the panel opens for
// want of it, so that the panel is not left open at every login.
TEST_F(AppDelegateTest, LaterLaunchesLeaveThePanelClosedUnlessNoTrayComesWithinTheGrace) {
    using std::chrono::milliseconds;
    const int graceMs = static_cast<int>(std::chrono::duration_cast<milliseconds>(AppDelegate::lateTrayGrace).count());
    struct Case {
        const char* what;
        bool firstRun;
        bool trayAtLaunch;
        std::optional<int> trayAtMs;
        std::optional<int> anotherCopyAtMs;
        std::optional<int> shownAtMs;
    };
    const Case cases[] = {
        {"a tray at launch", false, true, std::nullopt, std::nullopt, std::nullopt},
        {"a tray 2 s after launch", false, false, 2000, std::nullopt, std::nullopt},
        {"a tray just before the grace ends", false, false, graceMs - 10, std::nullopt, std::nullopt},
        {"no tray", false, false, std::nullopt, std::nullopt, graceMs},
        {"a tray only after the grace", false, false, graceMs + 10, std::nullopt, graceMs},
        {"no tray, another copy started at 1 s", false, false, std::nullopt, 1000, 1000},
        {"no tray at the first run", true, false, std::nullopt, std::nullopt, 0},
    };
    for (const Case& test : cases) {
        ShellWorld world;
        if (!test.firstRun) world.completeFirstRun();
        world.hasTray = test.trayAtLaunch;
        world.launch();
        std::optional<int> shownAtMs;
        for (int ms = 0; ms <= graceMs + 2000; ms += 10) {
            if (test.trayAtMs == ms) world.statusItem->inTray = true;
            if (test.anotherCopyAtMs == ms) world.activate();
            if (world.panelVisible() && !shownAtMs) {
                shownAtMs = ms;
                world.panel().panel()->move(100, 100);  // as the user may drag it
            }
            world.loop.advance(milliseconds(10));
        }
        EXPECT_EQ(shownAtMs, test.shownAtMs) << test.what;
        if (shownAtMs) {
            EXPECT_EQ(world.panel().panel()->pos(), QPoint(100, 100)) << test.what << ": shown once";
        }
    }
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

// A tray embeds its icon a moment after the program starts; until then the icon has no place, and
// a panel shown at once would open at the no-anchor place, far from the icon. The shows of launch
// wait for the place, up to a second; the mixer starts without waiting.
TEST_F(AppDelegateTest, LaunchTimeShowsWaitUpToASecondForTheTrayToPlaceTheIcon) {
    const QRect icon(2000, 4, 24, 24);            // at the top of screen 2, 800..2720 wide
    const QPoint underIcon(2012 - 240, 12);       // the panel centred under it
    const QPoint noAnchor(2720 - 480 - 12, 12);  // at the right edge
    struct Case {
        const char* what;
        bool firstRun;
        std::optional<int> placedAtMs;  // none: the tray never tells; 0: placed before launch
        std::optional<MixerRuntimeState> state;
        int stateAtMs;
        std::optional<int> shownAtMs;
        QPoint origin;
    };
    const MixerRuntimeState needsPermission = MixerRuntimeState::needsPermission();
    const MixerRuntimeState bypassed = MixerRuntimeState::bypassed();
    const Case cases[] = {
        {"first run, the icon placed before launch", true, 0, std::nullopt, 0, 0, underIcon},
        {"first run, the icon placed at 0.32 s", true, 320, std::nullopt, 0, 350, underIcon},
        {"first run, the tray never tells", true, std::nullopt, std::nullopt, 0, 1000, noAnchor},
        {"needsPermission at 0.2 s, the icon placed at 0.48 s", false, 480, needsPermission, 200, 500, underIcon},
        {"bypassed at 0.2 s, the tray never tells", false, std::nullopt, bypassed, 200, 1000, noAnchor},
        {"bypassed after the wait: at once", false, std::nullopt, bypassed, 1500, 1500, noAnchor},
        {"a later run, nothing needs the user", false, 300, std::nullopt, 0, std::nullopt, {}},
    };
    for (const Case& test : cases) {
        ShellWorld world;
        if (!test.firstRun) world.completeFirstRun();
        world.trayGeometry = test.placedAtMs == 0 ? std::optional<QRect>(icon) : std::nullopt;
        QCursor::setPos(1500, 500);  // on screen 2
        world.launch();
        EXPECT_EQ(world.journal, Journal{"start"}) << test.what;

        std::optional<int> shownAtMs;
        QPoint origin;
        for (int ms = 0; ms <= 2000; ms += 10) {
            if (test.placedAtMs && ms == *test.placedAtMs) world.statusItem->geometry = icon;
            if (test.state && ms == test.stateAtMs) world.mixer->panelModel.runtimeState.set(*test.state);
            if (!shownAtMs && world.panelVisible()) {
                shownAtMs = ms;
                origin = world.panel().panel()->pos();
            }
            world.loop.advance(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(shownAtMs, test.shownAtMs) << test.what;
        EXPECT_EQ(origin, test.origin) << test.what;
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

// At login the tray often starts after the program. The status item made without a tray is the one
// the later tray shows: its clicks reach the panel, and from then on another copy's start leaves
// the panel alone.
TEST_F(AppDelegateTest, ATrayThatStartsAfterTheProgramShowsTheStatusItemMadeWithoutIt) {
    completeFirstRun();
    hasTray = false;
    launch();
    loop.advance(AppDelegate::lateTrayGrace);
    EXPECT_TRUE(panelVisible()) << "no tray came";
    ASSERT_NE(statusItem, nullptr);
    ASSERT_TRUE(statusItem->onClick);

    statusItem->inTray = true;
    statusItem->geometry = QRect(300, 0, 22, 22);
    statusItem->onClick(StatusItem::Click::left, *statusItem->geometry, 5.0);
    EXPECT_FALSE(panelVisible());
    activate();
    EXPECT_FALSE(panelVisible()) << "the tray reaches the panel now";
    statusItem->onClick(StatusItem::Click::left, *statusItem->geometry, 6.0);
    EXPECT_TRUE(panelVisible());
}

}  // namespace
