#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <QLayout>
#include <QProcess>

#include "app/support/ProgramEnvironment.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/TextButton.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/MixerView.h"
#include "ui/mixer/PinnedStateHolder.h"
#include "ui/mixer/StatusBanner.h"
#include "ui/panel/MixerPanel.h"
#include "ui/support/DesktopProbe.h"
#include "ui/support/FakeMixerRoutingModel.h"
#include "ui/support/GeometryPrinters.h"
#include "ui/support/OwnWindowClient.h"
#include "ui/support/VirtualDesktop.h"

using namespace harlune;
using namespace harlune::ui;
using namespace harlune::ui::testsupport;
using app::testsupport::ProgramEnvironment;

namespace {

using namespace std::chrono_literals;

// How long the program gets to act on a press before the test takes "nothing changed" for an answer.
constexpr auto settleTime = 400ms;

// Where the view puts its controls in a panel of `size`, from the panel's top-left corner: the
// same view, laid out here offscreen, as the program lays it out on the desktop.
struct PanelSpots {
    QPoint pin;
    QPoint footerMiddle;  // the footer's empty middle, between "Preferences" and "Quit": background
    QPoint installDriver;  // the driver banner's button (the built-in scene has no driver)
};

PanelSpots spotsIn(QSize size) {
    FakeMixerRoutingModel model;
    model.runtimeState.set(MixerRuntimeState::ready());
    model.driverStatus.set(AudioDriverStatus::notInstalled());
    PinnedStateHolder pinned;
    MixerView view(model, pinned, {}, HRAppearance::standard);
    view.resize(size);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();  // a hidden widget's layout places nothing
    view.layout()->activate();
    const auto centre = [&](const QWidget* widget) { return widget->mapTo(&view, widget->rect().center()); };
    const QPoint preferences = centre(view.preferencesButton());
    const QPoint quit = centre(view.quitButton());
    return {centre(view.pinButton()), (preferences + quit) / 2, centre(view.mainContent()->banner()->button())};
}

// A spot on the desktop beside the panel, on its wider side, below the other program's window.
QPoint besidePanel(const QRect& panel) {
    const int right = VirtualXServer::screenWidth - 1 - panel.right();
    return {panel.left() > right ? panel.left() / 2 : panel.right() + right / 2, 600};
}

// Another program with a window of its own, which takes the focus when it maps it.
class OtherProgram {
public:
    ~OtherProgram() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
    }

    bool start(const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ownWindowClientArgument)});
        return process_.waitForReadyRead(10000);
    }

    static constexpr QRect window{40, 40, 320, 200};  // OwnWindowClient's

private:
    QProcess process_;
};

// The real program on a desktop with a window manager and a tray, driven from outside with the
// pointer, its windows read from the X server.
class PanelOnDesktopTest : public ::testing::Test {
protected:
    ~PanelOnDesktopTest() override {
        other.reset();
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(10000)) program.kill();
        }
    }

    // Starts the desktop; false, with `skipped` saying why, when its programs are missing.
    bool startDesktop(TrayKind tray) {
        if (!desktop.start(tray)) {
            skipped = desktop.missing();
            return false;
        }
        probe = std::make_unique<DesktopProbe>(desktop.displayName());
        if (!probe->xdotool({"version"})) {
            skipped = "xdotool is not installed";
            return false;
        }
        return true;
    }

    // Starts the program on the desktop, on the built-in scene or `scene`; a first run, so the panel
    // opens at launch.
    bool startProgram(const QString& scene = {}) {
        QProcessEnvironment environment = desktop.clientEnvironment(world.environment);
        environment.remove("QT_SCALE_FACTOR");
        if (!scene.isEmpty()) environment.insert("HARLUNE_SCENE", scene);
        program.setProgram(HARLUNE_PROGRAM);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start();
        return program.waitForStarted(5000);
    }

    // The program's managed window of the panel's size (its alerts carry the same title).
    std::optional<DesktopProbe::Window> panel() const {
        for (const DesktopProbe::Window& window : probe->managedWindows(program.processId())) {
            if (window.frame.width() >= MixerPanel::minimumPanelSize.width() &&
                window.frame.height() >= MixerPanel::minimumPanelSize.height()) {
                return window;
            }
        }
        return std::nullopt;
    }

    // Waits until the panel is shown, or hidden.
    bool panelBecomes(bool shown) {
        return runEventsUntil([&] { return panel().has_value() == shown; }, 10s);
    }

    // The panel's frame once the window manager is done with it.
    QRect settledFrame() {
        QRect frame = panel() ? panel()->frame : QRect();
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(40ms);
            const QRect now = panel() ? panel()->frame : QRect();
            if (now == frame) return now;
            frame = now;
        }
        return frame;
    }

    std::optional<QRect> trayIcon() const {
        const auto icon = probe->embeddedIcon(program.processId());
        if (!icon) return std::nullopt;
        return icon->frame;
    }

    bool startOtherProgram() {
        other = std::make_unique<OtherProgram>();
        return other->start(desktop.clientEnvironment(QProcessEnvironment::systemEnvironment()));
    }

    VirtualDesktop desktop;
    ProgramEnvironment world;
    std::unique_ptr<DesktopProbe> probe;
    QProcess program;
    std::unique_ptr<OtherProgram> other;
    QString skipped;
};

// What a case does with the pointer, and where.
enum class Action {
    dragTo,  // from the target, until the panel's top-left corner is at the case's point
    dragBy,  // from the target, by the case's point
    click,
    turnWheel,  // one notch down, which X reports as a press of button 5
    mapOtherWindow,
};
enum class Target { none, footerMiddle, rightEdge, desktop, otherWindow, trayIcon };

TEST_F(PanelOnDesktopTest, PressesOnThePanelKeepItAndPressesElsewhereHideIt) {
    if (!startDesktop(TrayKind::trayerTopRight)) GTEST_SKIP() << skipped.toStdString();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(panelBecomes(true)) << "the first run opens the panel";
    ASSERT_TRUE(runEventsUntil([&] { return trayIcon().has_value(); }, 10s)) << "the tray shows the icon";

    struct Case {
        const char* what;
        bool shownBefore;
        bool pinned;
        Action action;
        Target target;
        QPoint point;  // a drag's end or way
        bool shownAfter;
    };
    // In order: the other program's window, mapped in one case, is clicked in the next. The panel,
    // once dragged to (400, 60), leaves the desktop's spot and the other program's window free.
    const Case cases[] = {
        {"dragging the background moves the panel", true, false, Action::dragTo, Target::footerMiddle, {400, 60}, true},
        {"dragging the right edge resizes it", true, false, Action::dragBy, Target::rightEdge, {60, 0}, true},
        {"a click on an empty spot of the panel keeps it", true, false, Action::click, Target::footerMiddle, {}, true},
        {"another program mapping a window, without a click, keeps it", true, false, Action::mapOtherWindow,
         Target::none, {}, true},
        {"a click on another program's window hides it", true, false, Action::click, Target::otherWindow, {}, false},
        {"turning the mouse wheel over the desktop keeps it", true, false, Action::turnWheel, Target::desktop, {}, true},
        {"a click on the desktop hides it", true, false, Action::click, Target::desktop, {}, false},
        {"pinned, a click on the desktop keeps it", true, true, Action::click, Target::desktop, {}, true},
        {"a click on the tray icon hides the shown panel", true, false, Action::click, Target::trayIcon, {}, false},
        {"a click on the tray icon shows the hidden panel", false, false, Action::click, Target::trayIcon, {}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Bring the panel to the case's starting state through the tray icon.
        if (panel().has_value() != test.shownBefore) {
            const auto icon = trayIcon();
            ASSERT_TRUE(icon);
            ASSERT_TRUE(probe->click(icon->center()));
            ASSERT_TRUE(panelBecomes(test.shownBefore));
        }
        const QRect before = test.shownBefore ? settledFrame() : QRect();
        const PanelSpots spots = spotsIn(before.size());
        if (test.pinned) {
            ASSERT_TRUE(probe->click(before.topLeft() + spots.pin));
            std::this_thread::sleep_for(settleTime);
            ASSERT_TRUE(panel()) << "pressing the pin button keeps the panel";
        }

        QPoint at;
        switch (test.target) {
            case Target::none: break;
            case Target::footerMiddle: at = before.topLeft() + spots.footerMiddle; break;
            case Target::rightEdge: at = {before.right() - 12, before.center().y()}; break;  // on the card's border
            case Target::desktop: at = besidePanel(before.isValid() ? before : settledFrame()); break;
            case Target::otherWindow: at = OtherProgram::window.center(); break;
            case Target::trayIcon: at = trayIcon().value_or(QRect()).center(); break;
        }
        QRect expected = before;
        switch (test.action) {
            case Action::dragTo:
                ASSERT_TRUE(probe->drag(at, test.point - before.topLeft()));
                expected.moveTopLeft(test.point);
                break;
            case Action::dragBy:
                ASSERT_TRUE(probe->drag(at, test.point));
                expected.setBottomRight(expected.bottomRight() + test.point);
                break;
            case Action::click: ASSERT_TRUE(probe->click(at)); break;
            case Action::turnWheel: ASSERT_TRUE(probe->click(at, 5)); break;
            case Action::mapOtherWindow: ASSERT_TRUE(startOtherProgram()); break;
        }

        if (test.shownAfter) {
            std::this_thread::sleep_for(settleTime);
            ASSERT_TRUE(panel()) << "the panel stays";
            if (test.shownBefore) {
                EXPECT_EQ(settledFrame(), expected);
            }
        } else {
            EXPECT_TRUE(panelBecomes(false)) << "the panel hides";
        }

        if (test.pinned) {
            const QRect frame = settledFrame();
            ASSERT_TRUE(probe->click(frame.topLeft() + spotsIn(frame.size()).pin));  // unpinned again
            std::this_thread::sleep_for(settleTime);
        }
    }
}

TEST_F(PanelOnDesktopTest, TheShownPanelStaysOutOfTheTaskbarAndThePager) {
    if (!startDesktop(TrayKind::tint2Bottom)) GTEST_SKIP() << skipped.toStdString();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(panelBecomes(true));
    for (int show = 0; show < 2; ++show) {
        SCOPED_TRACE(show == 0 ? "the first show" : "a later show");
        const QStringList states = probe->windowStates(panel()->id);
        EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_TASKBAR")) << states.join(' ').toStdString();
        EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_PAGER")) << states.join(' ').toStdString();
        EXPECT_TRUE(states.contains("_NET_WM_STATE_ABOVE")) << states.join(' ').toStdString();
        // Hidden with a click on the desktop, shown again from the tray icon.
        ASSERT_TRUE(probe->click(besidePanel(panel()->frame)));
        ASSERT_TRUE(panelBecomes(false));
        const auto icon = probe->embeddedIcon(program.processId());
        ASSERT_TRUE(icon);
        ASSERT_TRUE(probe->click(icon->frame.center()));
        ASSERT_TRUE(panelBecomes(true));
    }
}

// An alert holds the panel open (suppressAutoHide); once it has closed while another program had
// the focus, the next click outside hides the panel again.
TEST_F(PanelOnDesktopTest, AClickHidesThePanelAfterAnAlertClosedWhileAnotherProgramHadTheFocus) {
    if (!startDesktop(TrayKind::trayerTopRight)) GTEST_SKIP() << skipped.toStdString();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(panelBecomes(true));
    ASSERT_TRUE(runEventsUntil([&] { return trayIcon().has_value(); }, 10s));

    const DesktopProbe::Window shown = *panel();
    const QPoint outside = besidePanel(shown.frame);

    // The driver banner's button asks in an alert whether to install the driver.
    ASSERT_TRUE(probe->click(shown.frame.topLeft() + spotsIn(shown.frame.size()).installDriver));
    std::optional<DesktopProbe::Window> alert;
    ASSERT_TRUE(runEventsUntil(
        [&] {
            for (const auto& window : probe->managedWindows(program.processId())) {
                if (window.id != shown.id) alert = window;
            }
            return alert.has_value();
        },
        10s))
        << "an alert opens";

    ASSERT_TRUE(probe->click(outside));
    std::this_thread::sleep_for(settleTime);
    EXPECT_TRUE(panel()) << "a click outside while the alert is up keeps the panel";

    ASSERT_TRUE(startOtherProgram());
    probe->closeWindow(alert->id);
    ASSERT_TRUE(runEventsUntil([&] { return probe->managedWindows(program.processId()).size() == 1; }, 10s))
        << "the alert closes";
    ASSERT_TRUE(panel());

    ASSERT_TRUE(probe->click(outside));
    EXPECT_TRUE(panelBecomes(false)) << "the next click outside hides the panel";
}

TEST_F(PanelOnDesktopTest, WaitingForTheCapturePermissionAClickOutsideKeepsThePanel) {
    if (!startDesktop(TrayKind::trayerTopRight)) GTEST_SKIP() << skipped.toStdString();
    ASSERT_TRUE(startProgram(HARLUNE_TEST_FIXTURES "/scenes/no-capture-permission.json"));
    ASSERT_TRUE(panelBecomes(true));
    ASSERT_TRUE(probe->click(besidePanel(settledFrame())));
    std::this_thread::sleep_for(settleTime);
    EXPECT_TRUE(panel());
}

}  // namespace
