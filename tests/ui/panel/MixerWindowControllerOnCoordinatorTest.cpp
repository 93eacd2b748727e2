/*
 * Joins the panel controller to the real mixer coordinator instead of a fake model, with simulated
 * audio and simulated time. Each test starts the coordinator, builds the controller on it and
 * shows the panel, then reports outside clicks through a fake monitor. What is checked is the
 * joint effect: the coordinator's state picks the page and decides whether a click hides the
 * panel, and the panel's visibility runs the meter clock.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QMenu>

#include "mixer/AudioMixerCoordinator.h"
#include "mixer/support/CoordinatorWorld.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "ui/mixer/AppListView.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/MixerView.h"
#include "ui/mixer/VUMeterTick.h"
#include "ui/panel/MixerWindowController.h"
#include "ui/support/FakeOutsideClickMonitor.h"

using namespace harlune;
using namespace harlune::ui;

namespace {

// The panel controller on the real coordinator over the simulated audio system, with two
// applications playing to the speakers.
class MixerWindowControllerOnCoordinatorTest : public ::testing::Test, public harlune::testsupport::CoordinatorWorld {
protected:
    MixerWindowControllerOnCoordinatorTest() {
        addOutput("speakers", "Speakers");
        addPlayer("Alpha", 1001, "com.example.alpha");
        addPlayer("Beta", 1002, "com.example.beta");
        // The panel is shown without an anchor, so the pointer's screen decides its place. The
        // clicks at (1200, 500) fall outside it.
        QCursor::setPos(400, 300);
    }

    MixerWindowController& makeController() {
        auto owned = std::make_unique<ui::testsupport::FakeOutsideClickMonitor>();
        // The record is shared with the monitor, so the test can still send clicks after the
        // monitor itself has moved into the controller.
        monitor = owned->record;
        controller = std::make_unique<MixerWindowController>(
            *coordinator, [] { return std::make_unique<QMenu>(); }, MixerWindowController::ShellRequests{[] {}, [] {}},
            MixerWindowController::Services{panelDefaults, &meterClock, std::move(owned)});
        return *controller;
    }

    platform::InMemoryUserDefaults panelDefaults;
    VUMeterTick meterClock{loop};
    std::shared_ptr<ui::testsupport::FakeOutsideClickMonitor::Record> monitor;
    // Declared last and so destroyed first, while the defaults and the clock it was given still
    // exist.
    std::unique_ptr<MixerWindowController> controller;
};

TEST_F(MixerWindowControllerOnCoordinatorTest, ThePanelShowsTheMixerAndTheMeterClockRunsOnlyWhileItIsShown) {
    start();
    makeController().show();
    EXPECT_EQ(controller->view()->page(), MixerView::Page::main);
    EXPECT_EQ(controller->view()->mainContent()->appList()->cardCount(), 2u);

    const auto ticks = meterClock.tickCount();
    // 0.33 s holds ten intervals of 33 ms. Comparing with the count taken before keeps earlier
    // ticks out of the result.
    advance(0.33);
    EXPECT_EQ(meterClock.tickCount() - ticks, 10u);

    monitor->click({1200, 500}, 10.0);
    EXPECT_FALSE(controller->isPanelVisible());
    const auto hiddenAt = meterClock.tickCount();
    advance(1.0);
    EXPECT_EQ(meterClock.tickCount(), hiddenAt) << "no tick while the panel is hidden";
}

TEST_F(MixerWindowControllerOnCoordinatorTest, WithoutTheCapturePermissionAnOutsideClickLeavesThePromptUp) {
    audio.setCapturePermission(false);
    start();
    ASSERT_EQ(coordinator->runtimeState(), MixerRuntimeState::needsPermission());
    makeController().show();
    EXPECT_EQ(controller->view()->page(), MixerView::Page::permissionPrompt);
    monitor->click({1200, 500}, 10.0);
    EXPECT_TRUE(controller->isPanelVisible());

    // The same click at the same place now hides the panel, so it was the missing permission that
    // kept it up before.
    audio.setCapturePermission(true);
    coordinator->retryAfterPermission();
    advance(2.0);
    ASSERT_EQ(coordinator->runtimeState(), MixerRuntimeState::ready());
    monitor->click({1200, 500}, 13.0);
    EXPECT_FALSE(controller->isPanelVisible());
}

}  // namespace
