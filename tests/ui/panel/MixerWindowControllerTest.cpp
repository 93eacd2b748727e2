/*
 * Checks the panel's controller on a fake routing model, a fake outside-click monitor and a loop
 * moved by hand. Showing the panel places and fits it on a screen, installs the monitor and
 * subscribes to the meter clock; every way of hiding it undoes the last two. A press reported by
 * the monitor goes through one rule that keeps or hides the panel, and is recorded for the status
 * item's click that may follow. The remaining tests cover the menu, the look, the driver banner
 * and the stored theme, through the controls of the built view.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/TextButton.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/TextStyle.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/MixerView.h"
#include "ui/mixer/StatusBanner.h"
#include "ui/mixer/VUMeterTick.h"
#include "ui/panel/MixerPanel.h"
#include "ui/panel/MixerWindowController.h"
#include "ui/panel/PanelPlacement.h"
#include "ui/support/FakeMixerRoutingModel.h"
#include "ui/support/FakeOutsideClickMonitor.h"
#include "ui/support/GeometryPrinters.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;
using testsupport::FakeOutsideClickMonitor;

namespace {

// The offscreen screens this binary runs on (tests/fixtures/ui/screens.json): 1 at the origin,
// 800x600; 2 to its right, 1920x1080; 3 up and to the left, 1280x1024 from (-1280, -200); 4 right
// of 2, 640x400, lower than the panel's least size. They have no desktop panels, so their visible
// areas are their frames.
const PanelPlacement::Screen screen2{{800, 0, 1920, 1080}, {800, 0, 1920, 1080}};

const QRect statusItem(2400, 0, 24, 24);  // on screen 2
const QPoint onStatusItem(2410, 10);

// Builds a controller that is ready but not yet shown, with its collaborators kept reachable: the
// model to set states, the monitor's record to send presses, the clock to count subscribers.
class MixerWindowControllerTest : public ::testing::Test {
protected:
    MixerWindowControllerTest() {
        auto monitorOwned = std::make_unique<FakeOutsideClickMonitor>();
        // Taken before the monitor moves into the controller; the shared record stays usable from
        // the tests, even after the controller is gone.
        monitor = monitorOwned->record;
        model.runtimeState.set(MixerRuntimeState::ready());
        controller = std::make_unique<MixerWindowController>(
            model,
            [this] {
                auto built = std::make_unique<QMenu>();
                built->addAction("Launch at Login");
                built->addMenu("Theme")->addAction("Midnight");
                // Held as a QPointer, which turns null when the controller deletes the menu.
                menu = built.get();
                // The zero timer fires from the event loop once the menu is up, and not at all if
                // the menu is gone by then, since the menu is its context object. The callbacks in
                // this file end by closing the menu, so the click that opened it can return.
                if (whileMenuIsOpen) QTimer::singleShot(0, menu, whileMenuIsOpen);
                return built;
            },
            MixerWindowController::ShellRequests{[this] { ++driverInstalls; }, [] {}},
            MixerWindowController::Services{defaults, &meterClock, std::move(monitorOwned)});
        QCursor::setPos(1500, 500);  // on screen 2
    }

    // Valid only after the first show: until then the controller has no panel and its pointer is
    // null.
    MixerPanel& panel() { return *controller->panel(); }

    // A mouse-down on another client, reported by the monitor at `at`.
    bool clickOutside(QPoint at, double timestamp = 50.0) { return monitor->click(at, timestamp); }

    FakeMixerRoutingModel model;
    platform::InMemoryUserDefaults defaults;
    platform::ManualLoop loop;
    VUMeterTick meterClock{loop};
    std::shared_ptr<FakeOutsideClickMonitor::Record> monitor;
    QPointer<QMenu> menu;
    std::function<void()> whileMenuIsOpen;
    int driverInstalls = 0;
    // Declared last so that it is destroyed first: it refers to the model, the defaults and the
    // clock above, and gives up its clock subscription when it goes.
    std::unique_ptr<MixerWindowController> controller;
};

TEST_F(MixerWindowControllerTest, ShowPutsThePanelWhereThePlacementSays) {
    // The panel opens only on screens 2 and 3 here, which have room for the full height. A show on
    // the 600-pixel screen would shrink it, and the smaller size would carry over into later
    // cases.
    const QSize size(480, 720);
    struct Case {
        const char* what;
        QPoint pointer;
        std::optional<QRect> anchor;
        std::optional<QRect> provided;  // the status item frame provider's answer
        QPoint expected;
    };
    // The panel keeps 12 pixels from the visible area's edges. Centred under the status item: 2400
    // + 12 - 240 = 2172. At the right edge of screen 2: 2720 - 12 - 480 = 2228; of screen 3: 0 -
    // 12 - 480 = -492, with its top at -200 + 12 = -188. An anchor counts only on the screen that
    // was chosen, and the pointer chooses before the anchor does.
    const Case cases[] = {
        {"centred under the anchor", {1500, 500}, statusItem, std::nullopt, {2172, 12}},
        {"anchor on another screen than the pointer: that screen's right edge", {1500, 500}, QRect(300, 0, 24, 24),
         std::nullopt, {2228, 12}},
        {"no anchor: the provider's frame", {1500, 500}, std::nullopt, statusItem, {2172, 12}},
        {"no anchor from either: the pointer screen's right edge", {-600, 300}, std::nullopt, std::nullopt, {-492, -188}},
        {"pointer on no screen: the anchor's screen", {5000, 5000}, QRect(-700, -200, 24, 24), std::nullopt,
         {-928, -188}},
    };
    for (const Case& test : cases) {
        QCursor::setPos(test.pointer);
        // The provider is asked only for want of an anchor. It is set anew for each case, so no
        // case sees the previous answer.
        controller->setStatusItemFrameProvider([provided = test.provided] { return provided; });
        controller->show(test.anchor);
        EXPECT_EQ(panel().geometry(), QRect(test.expected, size)) << test.what;
        controller->hidePanel();
    }
    // And the function itself agrees for the first case.
    EXPECT_EQ(PanelPlacement::origin(size, statusItem, screen2), QPoint(2172, 12));
}

TEST_F(MixerWindowControllerTest, FittingShrinksOnASmallScreenAndDoesNotGrowBackOnALargeOne) {
    QCursor::setPos(400, 300);  // screen 1, 800x600
    controller->show();
    // The height is the screen's 600 less 12 above and below, 576; the left edge is 800 - 12 - 480
    // = 308.
    EXPECT_EQ(panel().geometry(), QRect(308, 12, 480, 576));
    controller->hidePanel();

    QCursor::setPos(1500, 500);  // screen 2, 1920x1080
    controller->show(statusItem);
    // Screen 2 has room for 720, yet the height stays at 576: fitting only ever takes away. Just
    // the user's own resize, further down, makes the panel larger.
    EXPECT_EQ(panel().size(), QSize(480, 576));
    EXPECT_EQ(panel().pos(), PanelPlacement::origin({480, 576}, statusItem, screen2));

    controller->show(statusItem);  // shown again while shown: the same place
    EXPECT_EQ(panel().size(), QSize(480, 576));

    panel().resize(520, 900);  // the user makes it larger on the large screen
    controller->show(statusItem);
    EXPECT_EQ(panel().size(), QSize(520, 900));
}

// A screen lower than the panel's least size: the panel shrinks to its room all the same, with the
// footer inside it and the screen; and it keeps that size on a larger screen.
TEST_F(MixerWindowControllerTest, OnAScreenLowerThanItsLeastSizeThePanelFitsWithItsFooter) {
    QCursor::setPos(3000, 200);  // screen 4, 640x400
    controller->show();
    const QRect screen4(2720, 0, 640, 400);
    // 400 - 2 * 12 leaves a height of 376, below the 480 at which dragging an edge stops.
    EXPECT_EQ(panel().geometry(), QRect(3360 - 12 - 480, 12, 480, 376));
    TextButton* quit = nullptr;
    for (auto* button : panel().findChildren<TextButton*>()) {
        if (button->text() == "Quit") quit = button;
    }
    ASSERT_NE(quit, nullptr);
    QCoreApplication::processEvents();  // the view laid out at the panel's size
    // In global coordinates, to be comparable with both the panel's geometry and the screen's.
    const QRect quitFrame(quit->mapToGlobal(QPoint(0, 0)), quit->size());
    EXPECT_TRUE(quit->isVisible());
    EXPECT_TRUE(panel().geometry().contains(quitFrame)) << ::testing::PrintToString(quitFrame);
    EXPECT_TRUE(screen4.contains(quitFrame)) << ::testing::PrintToString(quitFrame);
    controller->hidePanel();

    QCursor::setPos(1500, 500);  // screen 2, 1920x1080
    controller->show(statusItem);
    EXPECT_EQ(panel().size(), QSize(480, 376));
}

TEST_F(MixerWindowControllerTest, TheMonitorAndTheMeterClockAreHeldExactlyWhileShown) {
    meterClock.subscribe();  // another subscriber, so that a second release would show
    EXPECT_EQ(controller->panel(), nullptr) << "no panel before the first show";
    struct Step {
        const char* what;
        std::function<void()> action;
        int monitors;
        int meterSubscribers;
    };
    // The expected subscribers are always one more than the monitors, because of the test's own
    // subscription. Repeated shows and hides are in the list to prove that they neither add a
    // second hold nor release one twice. The last step leaves the panel up for the check after the
    // loop.
    const Step steps[] = {
        {"show", [&] { controller->show(statusItem); }, 1, 2},
        {"show", [&] { controller->show(statusItem); }, 1, 2},
        {"hide", [&] { controller->hidePanel(); }, 0, 1},
        {"hide", [&] { controller->hidePanel(); }, 0, 1},
        {"toggle", [&] { controller->toggle(statusItem); }, 1, 2},
        {"Escape", [&] { testsupport::key(&panel(), Qt::Key_Escape); }, 0, 1},
        {"show", [&] { controller->show(); }, 1, 2},
        {"closed by the window system", [&] { panel().close(); }, 0, 1},
        {"show", [&] { controller->show(); }, 1, 2},
    };
    for (const Step& step : steps) {
        step.action();
        EXPECT_EQ(monitor->live, step.monitors) << step.what;
        EXPECT_EQ(meterClock.subscribers(), step.meterSubscribers) << step.what;
        EXPECT_EQ(controller->isPanelVisible(), step.monitors == 1) << step.what;
    }
    // Four steps open a hidden panel: the first show, the toggle and the two later shows. The show
    // on a visible panel installs nothing.
    EXPECT_EQ(monitor->installs, 4);

    // The panel is still shown here, so the destructor itself has to remove the monitor and the
    // subscription.
    controller.reset();
    EXPECT_EQ(monitor->live, 0);
    EXPECT_EQ(meterClock.subscribers(), 1) << "the controller's subscription ends with it";
}

// A press the instant the panel is seen must reach a monitor that already watches.
TEST_F(MixerWindowControllerTest, TheMonitorWatchesBeforeThePanelIsMapped) {
    std::vector<bool> mappedAtInstall;
    // Called during the install. On the first show there may be no panel yet, which counts as not
    // mapped.
    monitor->onInstall = [&] {
        mappedAtInstall.push_back(controller->panel() && controller->panel()->isVisible());
    };
    controller->show(statusItem);  // the first show, which makes the panel
    controller->hidePanel();
    controller->toggle(statusItem);
    // One entry for each opening, by show and by toggle: the order holds for a new panel and for
    // one that already exists.
    EXPECT_EQ(mappedAtInstall, (std::vector<bool>{false, false}));
    EXPECT_TRUE(controller->isPanelVisible());
}

TEST_F(MixerWindowControllerTest, AMonitorThatCannotWatchIsTriedAgainAtTheNextShow) {
    monitor->refuse = true;
    controller->show(statusItem);
    EXPECT_TRUE(controller->isPanelVisible()) << "the panel opens without outside-click hiding";
    EXPECT_EQ(meterClock.subscribers(), 1);
    monitor->refuse = false;
    // The panel is still up from the refused attempt, so a show must try the monitor again even
    // when there is nothing left to open.
    controller->show(statusItem);
    EXPECT_EQ(monitor->live, 1);
}

TEST_F(MixerWindowControllerTest, ShowActivatesThePanelWithNoControlFocused) {
    controller->show(statusItem);
    // The focus widget belongs to the active window, so the activation has to arrive before it is
    // asked for.
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return panel().isActiveWindow(); }));
    // The panel itself holds the focus, so a key such as Space does not press one of its buttons.
    EXPECT_EQ(QApplication::focusWidget(), &panel());
}

TEST_F(MixerWindowControllerTest, OutsideClickRule) {
    using State = MixerRuntimeState;
    struct Case {
        const char* what;
        bool pinned;
        bool suppressed;
        State state;
        std::optional<QRect> statusFrame;
        QPoint pointer;
        bool keeps;
    };
    const QPoint elsewhere(1200, 700);
    // Each row that keeps the panel has exactly one reason to: the pin, the suppression, the
    // missing permission or the press on the status item. The last row repeats that press without
    // a known frame, and then the place can no longer save the panel.
    const Case cases[] = {
        {"ready", false, false, State::ready(), statusItem, elsewhere, false},
        {"pinned", true, false, State::ready(), statusItem, elsewhere, true},
        {"an alert or the panel's menu is up", false, true, State::ready(), statusItem, elsewhere, true},
        {"waiting for the capture permission", false, false, State::needsPermission(), statusItem, elsewhere, true},
        {"degraded", false, false, State::degraded("Something failed."), statusItem, elsewhere, false},
        {"bypassed", false, false, State::bypassed(), statusItem, elsewhere, false},
        {"starting", false, false, State::starting(), statusItem, elsewhere, false},
        {"on the status item", false, false, State::ready(), statusItem, onStatusItem, true},
        {"no status item frame", false, false, State::ready(), std::nullopt, onStatusItem, false},
    };
    // The rule is a static function of its arguments, so the table needs no panel and no click.
    for (const Case& test : cases) {
        EXPECT_EQ(MixerWindowController::outsideClickKeepsPanel(test.pinned, test.suppressed, test.state,
                                                                test.statusFrame, test.pointer),
                  test.keeps)
            << test.what;
    }
}

TEST_F(MixerWindowControllerTest, AnOutsideClickHidesTheUnpinnedPanelAndIsRecorded) {
    // Gives the controller the frame against which it compares the place of a press.
    controller->setStatusItemFrameProvider([] { return std::optional<QRect>(statusItem); });
    controller->show(statusItem);
    ASSERT_TRUE(clickOutside({1200, 700}, 41.5));
    EXPECT_FALSE(controller->isPanelVisible());
    EXPECT_EQ(meterClock.subscribers(), 0);
    // The record holds the place, the time and whether the panel was visible at the press. The
    // last is true here although the click has just hidden the panel.
    EXPECT_EQ(controller->outsideMouseDown(), (StatusItemPlacement::MouseDown{{1200, 700}, 41.5, true}));

    model.runtimeState.set(MixerRuntimeState::needsPermission());
    controller->show(statusItem);
    clickOutside({1200, 700});
    EXPECT_TRUE(controller->isPanelVisible()) << "the permission prompt stays up";
}

TEST_F(MixerWindowControllerTest, ClickingTheStatusItemOfAnOpenPanelHidesIt) {
    controller->setStatusItemFrameProvider([] { return std::optional<QRect>(statusItem); });
    controller->show(statusItem);

    // The mouse-down on the status item leaves the application first: the monitor sees it, and the
    // panel stays for the status item's own click.
    clickOutside(onStatusItem, 60.0);
    EXPECT_TRUE(controller->isPanelVisible());
    controller->handleStatusItemClick(statusItem, 60.05);
    EXPECT_FALSE(controller->isPanelVisible());
    EXPECT_EQ(controller->outsideMouseDown(), std::nullopt) << "every status-item click consumes the record";

    // The record was used up by the click before, so this one simply toggles: hidden becomes
    // shown, and the next click, which has no time at all, hides it.
    controller->handleStatusItemClick(statusItem, 70.0);
    EXPECT_TRUE(controller->isPanelVisible()) << "without a record the present visibility decides";
    controller->handleStatusItemClick(statusItem, std::nullopt);
    EXPECT_FALSE(controller->isPanelVisible());
}

TEST_F(MixerWindowControllerTest, PinningKeepsThePanelOpenAndShowsOrHidesNothing) {
    controller->show(statusItem);
    MixerView& view = *controller->view();
    view.pinButton()->click();
    EXPECT_TRUE(controller->pinned());
    // The controller and the holder it exposes must agree after a change made through the view's
    // button.
    EXPECT_TRUE(controller->pinnedHolder().pinned());
    EXPECT_TRUE(controller->isPanelVisible());
    clickOutside({1200, 700});
    EXPECT_TRUE(controller->isPanelVisible());

    view.pinButton()->click();
    EXPECT_FALSE(controller->pinned());
    EXPECT_TRUE(controller->isPanelVisible()) << "unpinning does not hide";
    clickOutside({1200, 700});
    EXPECT_FALSE(controller->isPanelVisible());

    // The panel is hidden and unpinned at this point, so the toggle pins it.
    controller->togglePinned();
    EXPECT_FALSE(controller->isPanelVisible()) << "pinning does not show";
}

TEST_F(MixerWindowControllerTest, ThePanelsMenuHoldsThePanelOpenWhileItIsUp) {
    controller->show(statusItem);
    bool suppressedMeanwhile = false;
    bool visibleAfterOutsideClick = false;
    // Runs while the menu is up, in the middle of the click() below. The results go into locals
    // and are checked after the menu has closed.
    whileMenuIsOpen = [&] {
        suppressedMeanwhile = controller->suppressAutoHide();
        clickOutside({1200, 700});
        visibleAfterOutsideClick = controller->isPanelVisible();
        menu->close();
    };
    controller->view()->settingsButton()->click();
    EXPECT_TRUE(suppressedMeanwhile);
    EXPECT_TRUE(visibleAfterOutsideClick);
    EXPECT_FALSE(controller->suppressAutoHide());
    EXPECT_TRUE(menu.isNull()) << "the controller deletes the menu once it has closed";

    // The callback is still set, so it runs again and closes this second menu, a new one from the
    // factory.
    controller->view()->preferencesButton()->click();
    EXPECT_TRUE(menu.isNull()) << "\"Preferences\" opens the same menu";
    EXPECT_FALSE(controller->suppressAutoHide());
}

// What the panel opens is drawn dark like the panel, on a desktop whose own palette is light: the
// settings button's menu with its submenu, and a tooltip of the panel's buttons.
TEST_F(MixerWindowControllerTest, ThePanelsMenuAndTooltipsAreDrawnInThePanelsDarkLook) {
    // Lightness runs from 0 to 255, so dark here means the lowest third or so.
    const auto isDark = [](const QColor& colour) { return colour.lightness() < 80; };
    // Without a light desktop palette the dark colours below would prove nothing, so the test
    // stops here if that does not hold.
    ASSERT_FALSE(isDark(QApplication::palette().color(QPalette::Window))) << "the desktop's palette is light";
    ASSERT_FALSE(isDark(QToolTip::palette().color(QPalette::ToolTipBase)));
    const QColor dark = PlatformColors::darkPalette().color(QPalette::Window);
    controller->show(statusItem);

    QColor menuShown, menuWindow, submenuWindow;
    QFont menuFont;
    whileMenuIsOpen = [&] {
        // Renders the menu itself, so a pixel shows what is really painted and not only what the
        // palette says.
        const QImage shot = menu->grab().toImage();
        menuShown = shot.pixelColor(shot.width() / 2, shot.height() - 3);  // below the last item
        menuWindow = menu->palette().color(QPalette::Window);
        // The action at index 1 is "Theme", the entry the fixture adds second, with the submenu.
        submenuWindow = menu->actions().at(1)->menu()->palette().color(QPalette::Window);
        menuFont = menu->font();
        menu->close();
    };
    controller->view()->settingsButton()->click();
    EXPECT_TRUE(isDark(menuShown)) << menuShown.name().toStdString();
    EXPECT_EQ(menuWindow, dark);
    EXPECT_EQ(submenuWindow, dark);
    EXPECT_EQ(menuFont, TextStyle::body());

    QWidget* button = controller->view()->settingsButton();
    QToolTip::showText(button->mapToGlobal(QPoint(4, 4)), button->toolTip(), button);
    // Qt names its tooltip label "qtooltip_label". It is found under the button because the button
    // was passed to showText as the tooltip's widget.
    const auto tips = button->findChildren<QLabel*>("qtooltip_label");
    ASSERT_EQ(tips.size(), 1);
    QLabel* tip = tips.front();
    const QImage shot = tip->grab().toImage();
    EXPECT_TRUE(isDark(shot.pixelColor(shot.width() / 2, shot.height() - 2))) << "the tooltip's background";
    EXPECT_EQ(tip->palette().color(QPalette::ToolTipBase), PlatformColors::darkPalette().color(QPalette::ToolTipBase));
    EXPECT_EQ(tip->font(), TextStyle::callout());
    // The tooltip is shared by the whole application, so it is dismissed rather than left to the
    // next test.
    QToolTip::hideText();
}

TEST_F(MixerWindowControllerTest, TheDriverBannerCallsTheInstallAction) {
    model.driverStatus.set(AudioDriverStatus::notInstalled());
    controller->show(statusItem);
    // The click reaches the first of the two shell requests given to the controller, which does
    // nothing here but count.
    controller->view()->mainContent()->banner()->button()->click();
    EXPECT_EQ(driverInstalls, 1);
}

TEST_F(MixerWindowControllerTest, ThePanelTakesTheStoredThemeAndFollowsANewOne) {
    // Stored before the first show, so the view must come up with the theme without being told.
    defaults.set(std::string(appearanceDefaultsKey), std::string("classic"));
    controller->show(statusItem);
    EXPECT_EQ(HRAppearanceKey::of(controller->view()), HRAppearance::classic);

    // A stored name that matches no theme falls back to the standard one; it does not leave the
    // classic theme in place.
    defaults.set(std::string(appearanceDefaultsKey), std::string("no such theme"));
    controller->applyStoredAppearance();
    EXPECT_EQ(HRAppearanceKey::of(controller->view()), HRAppearance::standard);
}

}  // namespace
