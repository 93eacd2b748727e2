#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QProcess>

#include <nlohmann/json.hpp>

#include "app/support/ProgramEnvironment.h"
#include "mixer/AudioDriverInstaller.h"
#include "platform/defaults/FileUserDefaults.h"
#include "platform/foundation/FileContents.h"
#include "preferences/MixerPreferencesDecoder.h"
#include "preferences/MixerPreferencesStore.h"
#include "services/AppSettingsStore.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/HRAccentSwitch.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/HRSegment.h"
#include "ui/controls/HRSegmentButton.h"
#include "ui/controls/HRSlider.h"
#include "ui/controls/LabelRowButton.h"
#include "ui/controls/PromptButton.h"
#include "ui/controls/TextButton.h"
#include "ui/mixer/AppChannelView.h"
#include "ui/mixer/AppListView.h"
#include "ui/mixer/MasterVolumeCard.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/MixerView.h"
#include "ui/mixer/OutputDeviceRow.h"
#include "ui/mixer/OutputDevicesView.h"
#include "ui/mixer/PinnedStateHolder.h"
#include "ui/mixer/StatusBanner.h"
#include "ui/panel/MixerPanel.h"
#include "ui/routing/AppOutputRouteControl.h"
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
    QPoint headerEmpty;  // the header's empty stretch between the title and the pin button
    QPoint footerMiddle;  // the footer's empty middle, between "Preferences" and "Quit": background
    QPoint installDriver;  // the driver banner's button (the built-in scene has no driver)
};

// Lays the view out offscreen in a panel of `size`, on a model as `prepare` leaves it, and asks
// `measure` where things are.
template <typename Measure>
auto laidOut(QSize size, const std::function<void(FakeMixerRoutingModel&)>& prepare, Measure measure) {
    FakeMixerRoutingModel model;
    model.runtimeState.set(MixerRuntimeState::ready());
    prepare(model);
    PinnedStateHolder pinned;
    MixerView view(model, pinned, {}, HRAppearance::standard);
    view.setMinimumSize(view.minimumSize().boundedTo(size));  // as the panel lowers it on a small screen
    view.resize(size);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();  // a hidden widget's layout places nothing
    view.layout()->activate();
    return measure(view);
}

QPoint centreIn(const QWidget& view, const QWidget* widget) { return widget->mapTo(&view, widget->rect().center()); }

PanelSpots spotsIn(QSize size) {
    return laidOut(
        size, [](auto& model) { model.driverStatus.set(AudioDriverStatus::notInstalled()); },
        [](const MixerView& view) {
            const QPoint preferences = centreIn(view, view.preferencesButton());
            const QPoint quit = centreIn(view, view.quitButton());
            const QPoint pin = centreIn(view, view.pinButton());
            return PanelSpots{pin, pin - QPoint(120, 0), (preferences + quit) / 2,
                              centreIn(view, view.mainContent()->banner()->button())};
        });
}

// The master card's slider once the driver is installed and the system output taken over.
QRect masterSliderIn(QSize size) {
    return laidOut(
        size,
        [](auto& model) {
            model.driverStatus.set(AudioDriverStatus::installed("1"));
            model.takeoverState.set(TakeoverState::active());
        },
        [](const MixerView& view) {
            const QWidget* slider = view.mainContent()->masterCard()->slider();
            return QRect(slider->mapTo(&view, QPoint(0, 0)), slider->size());
        });
}

// A spot on the desktop beside the panel, on its wider side, below the other program's window.
QPoint besidePanel(const QRect& panel) {
    const int right = VirtualXServer::screenWidth - 1 - panel.right();
    return {panel.left() > right ? panel.left() / 2 : panel.right() + right / 2, 600};
}

// Whether the diagnostics log holds the event.
bool logged(const std::filesystem::path& log, const std::string& event) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("event", "") == event) return true;
    }
    return false;
}

// The samples of a WAV file of 32-bit floats that the simulated audio system writes as it plays.
std::vector<float> wavSamples(const std::filesystem::path& file) {
    const std::string bytes = harlune::testsupport::readFile(file);
    const auto data = bytes.find("data");
    if (data == std::string::npos || data + 8 > bytes.size()) return {};
    std::vector<float> samples((bytes.size() - data - 8) / sizeof(float));
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * sizeof(float));
    return samples;
}

// The loudest of the samples the device plays from `after` seconds on, over the next quarter
// second (at 48 kHz, in stereo).
float peakPlayed(const std::filesystem::path& wav, std::chrono::milliseconds after) {
    const std::size_t from = wavSamples(wav).size() + std::size_t(after.count()) * 96;
    const std::size_t span = 250 * 96;
    std::vector<float> samples;
    runEventsUntil([&] { return (samples = wavSamples(wav)).size() >= from + span; }, 10s);
    if (samples.size() < from + span) return -1;
    float peak = 0;
    for (std::size_t i = from; i < from + span; ++i) peak = std::max(peak, std::abs(samples[i]));
    return peak;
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

    // Stored settings that say the first run is done: later launches leave the panel closed.
    void completeFirstRun() {
        AppSettingsStore store(std::make_shared<platform::FileUserDefaults>(
            "org.fenwold.harlune", world.folder.path() / "config" / "harlune"));
        store.setHasCompletedFirstRun(true);
        store.persist(true);
    }

    // Starts the program on the desktop, on the built-in scene or `scene`; a first run unless
    // completeFirstRun() said otherwise, so the panel opens at launch.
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

    // The program's window other than the panel `shown` once one opens: an alert.
    std::optional<DesktopProbe::Window> alertBeside(const DesktopProbe::Window& shown) {
        std::optional<DesktopProbe::Window> alert;
        runEventsUntil(
            [&] {
                for (const auto& window : probe->managedWindows(program.processId())) {
                    if (window.id != shown.id) alert = window;
                }
                return alert.has_value();
            },
            10s);
        return alert;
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

    // The program started on a desktop with a tray, at its first run: the panel opens and the
    // tray shows the icon.
    bool startWithPanelAndIcon(const QString& scene = {}) {
        return startProgram(scene) && panelBecomes(true) &&
               runEventsUntil([&] { return trayIcon().has_value(); }, 10s);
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
    clickThenMove,  // a click, then the pointer moves by the case's point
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
        // Press and release come together, as from a touchpad's tap; a move begun at the press would
        // carry the panel along with the pointer afterwards.
        {"a click on an empty spot of the panel keeps it where it is", true, false, Action::clickThenMove,
         Target::footerMiddle, {-300, 0}, true},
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
                expected.moveTopLeft(test.point);
                ASSERT_TRUE(probe->drag(at, test.point - before.topLeft(), [&] { return panel().value_or(DesktopProbe::Window{}).frame == expected; }));
                break;
            case Action::dragBy:
                expected.setBottomRight(expected.bottomRight() + test.point);
                ASSERT_TRUE(probe->drag(at, test.point, [&] { return panel().value_or(DesktopProbe::Window{}).frame == expected; }));
                break;
            case Action::click: ASSERT_TRUE(probe->click(at)); break;
            case Action::clickThenMove:
                ASSERT_TRUE(probe->click(at));
                ASSERT_TRUE(probe->xdotool({"mousemove", QString::number(at.x() + test.point.x()),
                                            QString::number(at.y() + test.point.y())}));
                break;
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

// At login the desktop's panel, and its tray, often start after the program. At the first run the
// panel opens at launch all the same; then the tray embeds the icon, and the icon shows and hides
// the panel.
TEST_F(PanelOnDesktopTest, ATrayStartedAfterTheProgramEmbedsTheIconThatShowsAndHidesThePanel) {
    for (const TrayKind tray : {TrayKind::trayerTopRight, TrayKind::tint2Bottom}) {
        SCOPED_TRACE(tray == TrayKind::trayerTopRight ? "trayer" : "tint2");
        if (!startDesktop(TrayKind::none)) GTEST_SKIP() << skipped.toStdString();
        QElapsedTimer sinceStart;
        sinceStart.start();
        ASSERT_TRUE(startProgram());
        ASSERT_TRUE(panelBecomes(true)) << "without a tray the panel opens at launch";
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(0, 2000 - sinceStart.elapsed())));
        EXPECT_FALSE(trayIcon());

        if (!desktop.startTray(tray)) GTEST_SKIP() << desktop.missing().toStdString();
        ASSERT_TRUE(runEventsUntil([&] { return trayIcon().has_value(); }, 2s)) << "the tray embeds the icon";
        ASSERT_TRUE(panel()) << "and leaves the panel as it was";
        for (const bool shown : {false, true}) {
            ASSERT_TRUE(probe->click(trayIcon().value_or(QRect()).center()));
            EXPECT_TRUE(panelBecomes(shown)) << (shown ? "a click shows the panel" : "a click hides the panel");
        }

        program.terminate();
        ASSERT_TRUE(program.waitForFinished(10000));
    }
}

// At a later login the autostart entry often runs before the desktop's panel: the tray that comes
// 2 s after the program gets the icon, and the panel stays closed, as at any later launch. With no
// tray at all nothing else reaches the panel: it opens within a few seconds, and starting the
// program again brings it back.
TEST_F(PanelOnDesktopTest, AtALaterLoginALateTrayKeepsThePanelClosedAndNoTrayOpensIt) {
    completeFirstRun();
    {
        SCOPED_TRACE("trayer 2 s after the program");
        if (!startDesktop(TrayKind::none)) GTEST_SKIP() << skipped.toStdString();
        QElapsedTimer sinceStart;
        sinceStart.start();
        ASSERT_TRUE(startProgram());
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(0, 2000 - sinceStart.elapsed())));
        if (!desktop.startTray(TrayKind::trayerTopRight)) GTEST_SKIP() << desktop.missing().toStdString();
        EXPECT_FALSE(runEventsUntil([&] { return panel().has_value(); }, 6s)) << "no panel in the 6 s after";
        EXPECT_TRUE(trayIcon()) << "the tray shows the icon";
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(10000));
    }
    {
        SCOPED_TRACE("no tray");
        if (!startDesktop(TrayKind::none)) GTEST_SKIP() << skipped.toStdString();
        ASSERT_TRUE(startProgram());
        ASSERT_TRUE(panelBecomes(true)) << "the panel opens within 10 s";
        ASSERT_TRUE(probe->click(besidePanel(settledFrame())));
        ASSERT_TRUE(panelBecomes(false));
        QProcess second;
        second.setProcessEnvironment(program.processEnvironment());
        second.start(HARLUNE_PROGRAM, QStringList());
        ASSERT_TRUE(second.waitForFinished(10000));
        EXPECT_TRUE(panelBecomes(true)) << "a second start brings the panel back";
    }
}

// A tap whose press, release and next move come in one go (a touchpad's tap, then the hand moving
// on) is a click on an empty spot: the panel neither follows the pointer afterwards nor hides. Qt
// reports such a tap as a move with the button still held before the release.
TEST_F(PanelOnDesktopTest, QuickTapsLeaveThePanelWhereItIsAndADragStillMovesIt) {
    if (!startDesktop(TrayKind::trayerTopRight)) GTEST_SKIP() << skipped.toStdString();
    ASSERT_TRUE(startWithPanelAndIcon());
    const QRect before = settledFrame();
    const PanelSpots spots = spotsIn(before.size());
    struct Spot {
        const char* what;
        QPoint at;
    };
    for (const Spot& spot : {Spot{"the header", spots.headerEmpty}, Spot{"the footer", spots.footerMiddle}}) {
        for (int tap = 1; tap <= 8; ++tap) {
            SCOPED_TRACE(testing::Message() << "tap " << tap << " on " << spot.what);
            const QPoint at = before.topLeft() + spot.at;
            ASSERT_TRUE(probe->xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
            ASSERT_TRUE(probe->xdotool({"mousedown", "1", "mouseup", "1", "mousemove_relative", "--", "-300", "0"}));
            std::this_thread::sleep_for(settleTime);
            ASSERT_TRUE(panel()) << "the panel stays";
            // A panel carried along by the pointer shows it at the next move.
            ASSERT_TRUE(probe->xdotool({"mousemove_relative", "--", "0", "40"}));
            ASSERT_EQ(settledFrame(), before);
        }
    }
    const QRect dragged = before.translated(-200, 20);
    ASSERT_TRUE(probe->drag(before.topLeft() + spots.headerEmpty, {-200, 20}, [&] { return panel().value_or(DesktopProbe::Window{}).frame == dragged; }));
    EXPECT_EQ(settledFrame(), dragged);
}

// The user replaces the tray while the panel is open: trayer at the top right goes, tint2 at the
// bottom comes and embeds the icon. A right click on the icon in its new place is the icon's, not
// a click outside: the panel stays, and the menu's first item, "Hide Harlune", hides it.
TEST_F(PanelOnDesktopTest, ARightClickOnTheIconInTheNewTrayKeepsThePanelAndOffersToHideIt) {
    if (!startDesktop(TrayKind::trayerTopRight)) GTEST_SKIP() << skipped.toStdString();
    ASSERT_TRUE(startWithPanelAndIcon());
    for (const bool shown : {false, true}) {  // opened from trayer's icon
        ASSERT_TRUE(probe->click(trayIcon().value_or(QRect()).center()));
        ASSERT_TRUE(panelBecomes(shown));
    }

    ASSERT_TRUE(desktop.stopTray());
    if (!desktop.startTray(TrayKind::tint2Bottom)) GTEST_SKIP() << desktop.missing().toStdString();
    const auto atTheBottom = [&] { return trayIcon() && trayIcon()->top() > VirtualXServer::screenHeight / 2; };
    ASSERT_TRUE(runEventsUntil(atTheBottom, 10s)) << "tint2 embeds the icon";
    ASSERT_TRUE(panel());

    const QRect icon = *trayIcon();
    ASSERT_TRUE(probe->click(icon.center(), 3));
    const auto menuOpen = [&] {
        for (const DesktopProbe::Window& window : probe->unmanagedWindows(program.processId())) {
            if (window.frame.height() > 2 * icon.height()) return true;
        }
        return false;
    };
    ASSERT_TRUE(runEventsUntil(menuOpen, 10s)) << "the menu opens";
    std::this_thread::sleep_for(settleTime);
    EXPECT_TRUE(panel()) << "the panel stays";
    ASSERT_TRUE(probe->xdotool({"key", "Down", "Return"}));
    EXPECT_TRUE(panelBecomes(false)) << "the first item hides the panel";
}

// An alert holds the panel open (suppressAutoHide); once it has closed while another program had
// the focus, the next click outside hides the panel again.
TEST_F(PanelOnDesktopTest, AClickHidesThePanelAfterAnAlertClosedWhileAnotherProgramHadTheFocus) {
    if (!startDesktop(TrayKind::trayerTopRight)) GTEST_SKIP() << skipped.toStdString();
    ASSERT_TRUE(startWithPanelAndIcon());

    const DesktopProbe::Window shown{panel()->id, settledFrame(), {}};
    const QPoint outside = besidePanel(shown.frame);

    // The driver banner's button asks in an alert whether to install the driver.
    ASSERT_TRUE(probe->click(shown.frame.topLeft() + spotsIn(shown.frame.size()).installDriver));
    const std::optional<DesktopProbe::Window> alert = alertBeside(shown);
    ASSERT_TRUE(alert) << "an alert opens";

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

// The README's build installs the driver from the panel's banner, with the runner that needs no
// administrator (the user's own plug-in folder, named by the scene): the banner goes, the audio
// system loads the driver, the system output is taken over, and the master card's slider, now the
// master volume, silences and restores what the speakers play.
TEST_F(PanelOnDesktopTest, TheBannerInstallsTheDriverAndTheMasterVolumeTakesOverTheSystemOutput) {
    if (!AudioDriverInstaller::currentTeamIdentifier()) GTEST_SKIP() << "an unsigned build does not install the driver";
    if (!startDesktop(TrayKind::trayerTopRight)) GTEST_SKIP() << skipped.toStdString();
    const auto scene = world.folder.path() / "scene.json";
    const auto wav = world.folder.path() / "speakers.wav";
    const auto plugIns = world.folder.path() / "plug-ins";
    harlune::testsupport::writeFile(
        scene, R"({"devices": [{"uid": "speakers", "name": "Speakers", "wav": "speakers.wav"}],
                   "processes": [{"pid": 501, "bundleID": "org.example.player", "playing": true,
                                  "signal": {"type": "sine", "left": 440, "right": 440, "amplitude": 0.25}}],
                   "runningApplications": [{"pid": 501, "bundleID": "org.example.player", "name": "Player"}],
                   "plugInFolder": "plug-ins"})");
    std::filesystem::create_directories(world.folder.path() / "config" / "harlune");
    harlune::testsupport::writeFile(
        world.folder.path() / "config" / "harlune" / "org.fenwold.harlune.plist",
        R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>harlune.privilegedRunner</key><string>direct</string></dict></plist>
)");
    ASSERT_TRUE(startWithPanelAndIcon(QString::fromStdString(scene.string()))) << "the panel is placed under the icon";
    const DesktopProbe::Window shown{panel()->id, settledFrame(), {}};
    EXPECT_NEAR(peakPlayed(wav, 0ms), 0.25, 0.01) << "the player is heard on the speakers";

    // Pictures of the panel, kept among the build's artefacts.
    const auto picture = [&](const QString& name) {
        std::filesystem::create_directories(HARLUNE_ARTEFACTS_DIR);
        const QString path = QString(HARLUNE_ARTEFACTS_DIR) + "/" + name;
        QFile::remove(path);
        QProcess screenshot;
        screenshot.setProcessEnvironment(desktop.clientEnvironment(world.environment));
        screenshot.start(HARLUNE_SCREENSHOT_TOOL, {"Harlune", path, "10"});
        screenshot.waitForFinished(20000);
        return QImage(path);
    };
    const QRect banner = laidOut(
        shown.frame.size(), [](auto& model) { model.driverStatus.set(AudioDriverStatus::notInstalled()); },
        [](const MixerView& view) {
            const QWidget* widget = view.mainContent()->banner();
            return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size());
        });
    const QImage before = picture("driver-banner.png");
    ASSERT_FALSE(before.isNull());

    ASSERT_TRUE(probe->click(shown.frame.topLeft() + spotsIn(shown.frame.size()).installDriver));
    const std::optional<DesktopProbe::Window> alert = alertBeside(shown);
    ASSERT_TRUE(alert) << "the banner's button asks first";
    ASSERT_TRUE(probe->xdotool({"windowactivate", "--sync", QString::number(alert->id), "key", "Return"}));
    ASSERT_TRUE(runEventsUntil([&] { return logged(world.diagnosticsLog(), "takeover_started"); }, 60s))
        << "the audio system restarted with the driver, and the mixer took over the system output";
    EXPECT_TRUE(logged(world.diagnosticsLog(), "driver_install_succeeded"));
    EXPECT_TRUE(std::filesystem::is_regular_file(plugIns / "Harlune.driver" / "Contents" / "CodeManifest"));

    ASSERT_TRUE(runEventsUntil([&] { return probe->managedWindows(program.processId()).size() == 1; }, 5s));
    ASSERT_EQ(settledFrame(), shown.frame);
    const QImage after = picture("driver-installed.png");
    EXPECT_NE(after.copy(banner), before.copy(banner)) << "the banner is gone";

    const QRect slider = masterSliderIn(shown.frame.size()).translated(shown.frame.topLeft());
    ASSERT_TRUE(probe->click({slider.left() + 4, slider.center().y()}));
    EXPECT_LT(peakPlayed(wav, 300ms), 0.001) << "the master volume at its lowest silences the speakers";
    ASSERT_TRUE(probe->click({slider.right() - 4, slider.center().y()}));
    EXPECT_NEAR(peakPlayed(wav, 300ms), 0.25, 0.01) << "and at its highest plays the player as before";
}

// The panel's settings button, in a panel of `size`, from its top-left corner.
QPoint settingsButtonIn(QSize size) {
    return laidOut(size, [](auto&) {}, [](const MixerView& view) { return centreIn(view, view.settingsButton()); });
}

// The footer's "Preferences", which opens the same menu, in a panel of `size`.
QPoint preferencesButtonIn(QSize size) {
    return laidOut(size, [](auto&) {}, [](const MixerView& view) { return centreIn(view, view.preferencesButton()); });
}

// The program's popup windows larger than the tray icon: its menus, the route popover.
std::vector<DesktopProbe::Window> popups(const DesktopProbe& probe, qint64 pid) {
    std::vector<DesktopProbe::Window> found;
    for (const DesktopProbe::Window& window : probe.unmanagedWindows(pid)) {
        if (window.frame.width() > 64 && window.frame.height() > 64) found.push_back(window);
    }
    return found;
}

// The key that both menus show beside "Quit Harlune" ends the program wherever they show it: in the
// panel, the application's own window, while it has the focus, and in the status menu and the
// panel's settings menu while either is open. The program then ends as at any quit, with status 0.
TEST_F(PanelOnDesktopTest, TheQuitKeyEndsTheProgramFromThePanelAndFromEitherMenu) {
    enum class Where { panel, statusMenu, settingsMenu };
    struct Case {
        const char* what;
        Where where;
    };
    const Case cases[] = {
        {"the panel focused", Where::panel},
        {"the status menu open", Where::statusMenu},
        {"the panel's settings menu open", Where::settingsMenu},
    };
    completeFirstRun();  // each start alike: the panel opens from the icon
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        if (!startDesktop(TrayKind::trayerTopRight)) GTEST_SKIP() << skipped.toStdString();
        ASSERT_TRUE(startProgram());
        ASSERT_TRUE(runEventsUntil([&] { return trayIcon().has_value(); }, 10s));
        ASSERT_TRUE(probe->click(trayIcon()->center()));
        ASSERT_TRUE(panelBecomes(true));
        const QRect frame = settledFrame();
        switch (test.where) {
            case Where::panel:
                ASSERT_TRUE(probe->click(frame.topLeft() + spotsIn(frame.size()).footerMiddle));
                ASSERT_TRUE(runEventsUntil([&] { return panel() && probe->activeWindow() == panel()->id; }, 10s));
                break;
            case Where::statusMenu: ASSERT_TRUE(probe->click(trayIcon()->center(), 3)); break;
            case Where::settingsMenu: ASSERT_TRUE(probe->click(frame.topLeft() + settingsButtonIn(frame.size()))); break;
        }
        if (test.where != Where::panel) {
            ASSERT_TRUE(runEventsUntil([&] { return !popups(*probe, program.processId()).empty(); }, 10s))
                << "the menu opens";
        }

        QElapsedTimer sinceKey;
        sinceKey.start();
        ASSERT_TRUE(probe->xdotool({"key", "ctrl+q"}));
        if (!program.waitForFinished(10000)) {
            ADD_FAILURE() << "the key ends nothing";
            program.terminate();
            ASSERT_TRUE(program.waitForFinished(10000));
            continue;
        }
        RecordProperty(test.what, std::to_string(sinceKey.elapsed()) + " ms");
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }
}

// A scene of one application, Chat, whose card is the first and only one in the list.
constexpr const char* chatScene = R"({
  "devices": [{"uid": "speakers", "name": "Speakers", "transport": "usb", "outputStreams": [2]}],
  "defaultOutput": "speakers",
  "processes": [{"pid": 1300, "bundleID": "org.example.chat", "playing": true,
                 "signal": {"type": "sine", "left": 523.25, "right": 659.25, "amplitude": 0.1}}],
  "runningApplications": [{"pid": 1300, "bundleID": "org.example.chat", "name": "Chat"}],
  "capturePermission": true
})";

// That scene as the model shows it: Chat alone on the one device, the driver not installed.
void showChatScene(FakeMixerRoutingModel& model, FakeRows& rows) {
    model.driverStatus.set(AudioDriverStatus::notInstalled());
    model.setDevices({outputDevice(1, "Speakers", "speakers")});
    model.apps.set({rows.make("Chat")});
}

// Chat's controls in a panel of `size` on that scene, from the panel's top-left corner.
struct ChatControls {
    QRect slider;
    QPoint mute;
    QPoint route;
};

ChatControls chatControlsIn(QSize size) {
    FakeRows rows;
    return laidOut(
        size,
        [&](FakeMixerRoutingModel& model) { showChatScene(model, rows); },
        [](const MixerView& view) {
            const auto* card = static_cast<const AppChannelView*>(view.mainContent()->appList()->cards().at(0));
            const HRSlider* slider = card->slider();
            return ChatControls{QRect(slider->mapTo(&view, QPoint(0, 0)), slider->size()),
                                centreIn(view, card->muteButton()), centreIn(view, card->routeControl()->routeButton())};
        });
}

// Chat's settings as the program stored them; none before it stored any.
std::optional<PersistedAppState> storedChat(const ProgramEnvironment& world) {
    const platform::FileUserDefaults defaults("org.fenwold.harlune", world.folder.path() / "config" / "harlune");
    const auto bytes = defaults.data(MixerPreferencesStore::defaultsKey);
    if (!bytes) return std::nullopt;
    const auto states = MixerPreferencesDecoder::decode(*bytes).first.states;
    if (states.size() != 1) return std::nullopt;
    return states.begin()->second;
}

// A tap whose press, release and next move reach the program together (one xdotool command, as a
// remote-desktop client delivers them) is a click on each of the panel's controls, as the same tap
// at a user's pace is: the slider takes the value of the press's point and keeps it, the mute
// button toggles, the route button opens its popover, and the settings button and the footer's
// "Preferences" open the menu where a click opens it. The move after the release moves nothing.
TEST_F(PanelOnDesktopTest, ATapWhoseReleaseAndNextMoveComeTogetherIsAClickOnEachControl) {
    if (!startDesktop(TrayKind::trayerTopRight)) GTEST_SKIP() << skipped.toStdString();
    const auto scene = world.folder.path() / "chat.json";
    harlune::testsupport::writeFile(scene, chatScene);
    ASSERT_TRUE(startWithPanelAndIcon(QString::fromStdString(scene.string())));
    const QRect frame = settledFrame();
    const ChatControls chat = chatControlsIn(frame.size());
    const QRect slider = chat.slider.translated(frame.topLeft());
    const auto onSlider = [&](double fraction) {
        return QPoint(slider.left() + qRound(fraction * slider.width()), slider.center().y());
    };
    const QPoint mute = frame.topLeft() + chat.mute;
    const QPoint route = frame.topLeft() + chat.route;
    const QPoint settings = frame.topLeft() + settingsButtonIn(frame.size());
    const QPoint preferences = frame.topLeft() + preferencesButtonIn(frame.size());

    const auto storedVolume = [&]() -> std::optional<double> {
        const auto stored = storedChat(world);
        if (!stored) return std::nullopt;
        return stored->sliderValue;
    };
    // Chat's stored volume once it differs from what it was before `press`.
    const auto volumeChangedBy = [&](const std::function<void()>& press) {
        const std::optional<double> before = storedVolume();
        press();
        std::optional<double> volume;
        runEventsUntil([&] { return (volume = storedVolume()) != before; }, 10s);
        return volume;
    };
    const auto slowClick = [&](QPoint at) { return volumeChangedBy([&] { EXPECT_TRUE(probe->click(at)); }); };
    const std::optional<double> elsewhere = slowClick(onSlider(0.8));
    ASSERT_TRUE(elsewhere) << "a click on Chat's slider stores its volume";
    const std::optional<double> atTheTap = slowClick(onSlider(0.49));
    ASSERT_NE(atTheTap, elsewhere);

    // The frame of the popup that `act` opens, once it is closed again.
    const auto openedBy = [&](const std::function<void()>& act) -> std::optional<QRect> {
        act();
        if (!runEventsUntil([&] { return !popups(*probe, program.processId()).empty(); }, 10s)) return std::nullopt;
        const QRect frame = popups(*probe, program.processId()).front().frame;
        EXPECT_TRUE(probe->xdotool({"key", "Escape"}));
        EXPECT_TRUE(runEventsUntil([&] { return popups(*probe, program.processId()).empty(); }, 10s));
        return frame;
    };
    const std::pair<const char*, QPoint> opening[] = {
        {"the route popover", route}, {"the settings menu", settings}, {"the footer's settings menu", preferences}};
    std::map<std::string, std::optional<QRect>> slowlyOpened;
    for (const auto& [what, at] : opening) {
        const QPoint control = at;  // clang 14 lets no lambda capture a structured binding
        slowlyOpened[what] = openedBy([&] { EXPECT_TRUE(probe->click(control)); });
        ASSERT_TRUE(slowlyOpened[what]) << what << " opens at a click";
    }

    struct Form {
        const char* what;
        QStringList gap;  // between the press, the release and the move
    };
    for (const Form& form : {Form{"in one burst", {}}, Form{"with 1 ms gaps", {"sleep", "0.001"}}}) {
        SCOPED_TRACE(form.what);
        const auto tap = [&](QPoint at) {
            ASSERT_TRUE(probe->xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
            ASSERT_TRUE(probe->xdotool(QStringList{"mousedown", "1"} + form.gap + QStringList{"mouseup", "1"} +
                                       form.gap + QStringList{"mousemove_relative", "--", "-300", "0"}));
        };

        ASSERT_EQ(slowClick(onSlider(0.8)), elsewhere);
        ASSERT_NE(volumeChangedBy([&] { tap(onSlider(0.49)); }), elsewhere) << "the tap moves the slider";
        std::this_thread::sleep_for(settleTime);  // past the store's delay, for a later value
        EXPECT_EQ(storedVolume(), atTheTap) << "to the slow click's value at the same point";

        const bool muted = storedChat(world).value_or(PersistedAppState{}).isMuted;
        tap(mute);
        EXPECT_TRUE(runEventsUntil([&] { return storedChat(world).value_or(PersistedAppState{}).isMuted != muted; }, 10s))
            << "the mute button toggles";

        for (const auto& [what, at] : opening) {
            const QPoint control = at;
            EXPECT_EQ(openedBy([&] { tap(control); }), slowlyOpened[what]) << what << " opens where a click opens it";
        }
    }
}

// Chat's slider and mute button, the Devices section's button, and the Enabled switch of the
// scene's one device in that section (its capsule, beside its label), in a panel of `size` on the
// chat scene.
struct DoubleTapTargets {
    QRect slider;
    QPoint mute;
    QPoint devicesSection;
    QPoint enabledSwitch;
};

DoubleTapTargets doubleTapTargetsIn(QSize size) {
    FakeRows rows;
    return laidOut(
        size,
        [&](FakeMixerRoutingModel& model) { showChatScene(model, rows); },
        [](MixerView& view) {
            MixerMainContent& content = *view.mainContent();
            const auto* card = static_cast<const AppChannelView*>(content.appList()->cards().at(0));
            const HRSlider* slider = card->slider();
            DoubleTapTargets targets{QRect(slider->mapTo(&view, QPoint(0, 0)), slider->size()),
                                     centreIn(view, card->muteButton()), centreIn(view, content.sections()->segment(1)),
                                     {}};
            content.showDevices();
            view.layout()->activate();
            const HRAccentSwitch* enabled = content.devicesView()->rows().at(0)->enabledSwitch();
            targets.enabledSwitch = enabled->mapTo(&view, enabled->capsuleRect().center().toPoint());
            return targets;
        });
}

// A double tap sent in one burst, both presses and releases and then a move away (as a
// remote-desktop client delivers a double click), under a window manager that takes each click
// through a grab before the panel has it, is the double click it is at a user's pace: Chat's slider
// stores the value a slow double click stores there, and the mute button and a device's Enabled
// switch toggle twice, each toggle stored. The move after it moves nothing.
TEST_F(PanelOnDesktopTest, ADoubleTapInOneBurstIsTwoClicksWhereItWasMade) {
    if (!startDesktop(TrayKind::tint2Bottom)) GTEST_SKIP() << skipped.toStdString();
    const auto scene = world.folder.path() / "chat.json";
    harlune::testsupport::writeFile(scene, chatScene);
    ASSERT_TRUE(startWithPanelAndIcon(QString::fromStdString(scene.string())));
    const QRect frame = settledFrame();
    const DoubleTapTargets targets = doubleTapTargetsIn(frame.size());
    const QRect slider = targets.slider.translated(frame.topLeft());
    const auto onSlider = [&](double fraction) {
        return QPoint(slider.left() + qRound(fraction * slider.width()), slider.center().y());
    };

    const auto moveTo = [&](QPoint at) {
        return probe->xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
    };
    const auto slowDoubleClick = [&](QPoint at) {
        EXPECT_TRUE(moveTo(at));
        EXPECT_TRUE(probe->xdotool({"click", "--repeat", "2", "--delay", "120", "1"}));
    };
    const auto doubleTap = [&](QPoint at, int moveBy) {
        EXPECT_TRUE(moveTo(at));
        EXPECT_TRUE(probe->xdotool({"mousedown", "1", "mouseup", "1", "mousedown", "1", "mouseup", "1",
                                    "mousemove_relative", "--", QString::number(-moveBy), "0"}));
    };
    const int moves[] = {100, 300};

    const auto stored = [&] {
        const platform::FileUserDefaults defaults("org.fenwold.harlune", world.folder.path() / "config" / "harlune");
        const auto bytes = defaults.data(MixerPreferencesStore::defaultsKey);
        return bytes ? MixerPreferencesDecoder::decode(*bytes).first : MixerPreferencesEnvelope{};
    };
    const auto chatVolume = [&]() -> std::optional<double> {
        const auto states = stored().states;
        if (states.size() != 1) return std::nullopt;
        return states.begin()->second.sliderValue;
    };
    // Chat's stored volume once it differs from what it was before `act`.
    const auto volumeAfter = [&](const std::function<void()>& act) {
        const std::optional<double> before = chatVolume();
        act();
        std::optional<double> volume;
        runEventsUntil([&] { return (volume = chatVolume()) != before; }, 10s);
        std::this_thread::sleep_for(settleTime);  // past the store's delay, for a later value
        return chatVolume();
    };
    const auto clickOnSlider = [&](double fraction) { EXPECT_TRUE(probe->click(onSlider(fraction))); };

    const std::optional<double> away = volumeAfter([&] { clickOnSlider(0.8); });
    ASSERT_TRUE(away) << "a click on Chat's slider stores its volume";
    const std::optional<double> slowly = volumeAfter([&] { slowDoubleClick(onSlider(0.49)); });
    ASSERT_NE(slowly, away);
    for (const int moveBy : moves) {
        SCOPED_TRACE(moveBy);
        ASSERT_EQ(volumeAfter([&] { clickOnSlider(0.8); }), away);
        EXPECT_EQ(volumeAfter([&] { doubleTap(onSlider(0.49), moveBy); }), slowly)
            << "the slider takes the slow double click's value";
    }

    // Each write of the settings replaces the file: a later one says that something was stored.
    const auto settingsFile = world.folder.path() / "config" / "harlune" / "org.fenwold.harlune.plist";
    const auto fileWritten = [&] {
        struct stat status {};
        if (::stat(settingsFile.c_str(), &status) != 0) return std::chrono::nanoseconds{0};
        return std::chrono::seconds{status.st_mtim.tv_sec} + std::chrono::nanoseconds{status.st_mtim.tv_nsec};
    };
    // Whether `act` toggled the state that `state` reads an even number of times, at least twice:
    // something was stored, and the state is as it was.
    const auto toggledTwice = [&](const std::function<bool()>& state,
                                  const std::function<void()>& act) -> ::testing::AssertionResult {
        const bool before = state();
        const auto written = fileWritten();
        act();
        if (!runEventsUntil([&] { return fileWritten() != written; }, 10s)) {
            return ::testing::AssertionFailure() << "no toggle";
        }
        std::this_thread::sleep_for(settleTime);
        if (state() != before) return ::testing::AssertionFailure() << "one toggle";
        return ::testing::AssertionSuccess();
    };
    const auto muted = [&] {
        const auto states = stored().states;
        return !states.empty() && states.begin()->second.isMuted;
    };
    const auto disabled = [&] { return !stored().disabledOutputDeviceUIDs.empty(); };

    struct Toggle {
        const char* what;
        std::optional<QPoint> section;  // clicked first
        QPoint at;
        std::function<bool()> state;
    };
    const Toggle toggles[] = {
        {"Chat's mute button", {}, frame.topLeft() + targets.mute, muted},
        {"the device's Enabled switch", frame.topLeft() + targets.devicesSection, frame.topLeft() + targets.enabledSwitch,
         disabled}};
    for (const Toggle& toggle : toggles) {
        SCOPED_TRACE(toggle.what);
        if (toggle.section) {
            ASSERT_TRUE(probe->click(*toggle.section));
            std::this_thread::sleep_for(settleTime);
        }
        ASSERT_TRUE(toggledTwice(toggle.state, [&] { slowDoubleClick(toggle.at); })) << "at a user's pace";
        for (const int moveBy : moves) {
            SCOPED_TRACE(moveBy);
            EXPECT_TRUE(toggledTwice(toggle.state, [&] { doubleTap(toggle.at, moveBy); }));
        }
    }
}

}  // namespace

// At a scale of 2 the 1280x800 screen is 400 high, less than the panel's least size: the panel
// opens within the screen all the same, and "Quit" in its footer is where the view puts it in a
// panel of that size, and ends the program.
TEST_F(PanelOnDesktopTest, AtAScaleOfTwoThePanelFitsTheScreenWithItsFooter) {
    if (!startDesktop(TrayKind::tint2Bottom)) GTEST_SKIP() << skipped.toStdString();
    // Started here rather than by startProgram(), which takes the scale away.
    QProcessEnvironment environment = desktop.clientEnvironment(world.environment);
    environment.insert("QT_SCALE_FACTOR", "2");
    program.setProgram(HARLUNE_PROGRAM);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start();
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(panelBecomes(true)) << "the first run opens the panel";

    const QRect frame = settledFrame();  // in the screen's pixels, twice the panel's own
    EXPECT_TRUE(QRect(0, 0, VirtualXServer::screenWidth, VirtualXServer::screenHeight).contains(frame)) << ::testing::PrintToString(frame);
    const QPoint quit =
        frame.topLeft() + 2 * laidOut(frame.size() / 2, [](auto&) {}, [](const MixerView& view) {
            return centreIn(view, view.quitButton());
        });
    ASSERT_TRUE(frame.contains(quit)) << ::testing::PrintToString(quit);
    ASSERT_TRUE(probe->click(quit));
    ASSERT_TRUE(runEventsUntil([&] { return program.state() == QProcess::NotRunning; }, 10s)) << "Quit ends it";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// The permission prompt's way, followed as it says while the program runs: "capturePermission"
// set to true in the scene file, then Retry; the mixer starts on the scene's player. A scene left
// unreadable on the way is said in the log.
TEST_F(PanelOnDesktopTest, ThePermissionSetInTheSceneFileCountsOnRetry) {
    if (!startDesktop(TrayKind::trayerTopRight)) GTEST_SKIP() << skipped.toStdString();
    const auto scene = world.folder.path() / "scene.json";
    const std::string refused = harlune::testsupport::readFile(HARLUNE_TEST_FIXTURES "/scenes/no-capture-permission.json");
    harlune::testsupport::writeFile(scene, refused);
    ASSERT_TRUE(startProgram(QString::fromStdString(scene.string())));
    ASSERT_TRUE(panelBecomes(true));
    ASSERT_TRUE(runEventsUntil([&] { return logged(world.diagnosticsLog(), "pipeline_permission_blocked"); }, 10s))
        << "the mixer waits for the permission";
    const QRect frame = settledFrame();
    const QPoint retry =
        frame.topLeft() +
        laidOut(
            frame.size(), [](auto& model) { model.runtimeState.set(MixerRuntimeState::needsPermission()); },
            [](const MixerView& view) { return centreIn(view, view.permissionRetryButton()); });

    std::string granted = refused;
    const std::string flag = "\"capturePermission\": false";
    ASSERT_NE(granted.find(flag), std::string::npos);
    granted.replace(granted.find(flag), flag.size(), "\"capturePermission\": true");
    // First with a stray comma, which is said rather than passed over.
    harlune::testsupport::writeFile(scene, granted.substr(0, granted.rfind('}')) + ",}");
    ASSERT_TRUE(probe->click(retry));
    EXPECT_TRUE(runEventsUntil([&] { return logged(world.diagnosticsLog(), "scene_unreadable"); }, 10s))
        << "the scene that cannot be read";
    EXPECT_FALSE(logged(world.diagnosticsLog(), "session_started"));
    harlune::testsupport::writeFile(scene, granted);
    ASSERT_TRUE(probe->click(retry));
    EXPECT_TRUE(runEventsUntil([&] { return logged(world.diagnosticsLog(), "session_started"); }, 10s))
        << "the player's card";
    EXPECT_TRUE(panel()) << "the panel stays";
}
