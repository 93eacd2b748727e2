#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QLineEdit>
#include <QMenu>

#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/TextButton.h"
#include "ui/mixer/AppListView.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/MixerView.h"
#include "ui/mixer/VUMeterTick.h"
#include "ui/panel/MixerPanel.h"
#include "ui/panel/MixerWindowController.h"
#include "ui/support/FakeMixerRoutingModel.h"
#include "ui/support/FakeOutsideClickMonitor.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;
using testsupport::FakeOutsideClickMonitor;
using testsupport::FakeRows;

namespace {

using Names = std::vector<std::string>;

// The panel as the application shows it, driven from the keyboard: Tab, Shift+Tab and Escape go
// to the focused control, or to the panel itself while no control has the focus (as on opening).
class PanelKeyboardTest : public ::testing::Test {
protected:
    PanelKeyboardTest() {
        model.runtimeState.set(MixerRuntimeState::ready());
        model.setDevices({testsupport::outputDevice(11, "MacBook Pro Speakers", "builtin", platform::fourCC("bltn")),
                          testsupport::outputDevice(13, "USB Audio DAC", "usb")});
        model.sharedOutputDevices.set({model.outputDeviceList()[0]});
        model.systemVolumeAvailable.set(true);
        // The driver banner, custom apps and the undo row: every kind of stop above the list.
        model.driverStatus.set(AudioDriverStatus::notInstalled());
        model.customOutputOverrides.set({{"org.example.radio", "Radio", {"usb"}, true}});
        model.canUndoOutputRouting.set(true);
        music = rows.make("Music");
        radio = rows.make("Radio", {"usb"});
        model.apps.set({music, radio});
        controller = std::make_unique<MixerWindowController>(
            model, [] { return std::make_unique<QMenu>(); }, MixerWindowController::ShellRequests{[] {}, [] {}},
            MixerWindowController::Services{defaults, &meterClock, std::make_unique<FakeOutsideClickMonitor>()});
        QCursor::setPos(400, 300);
    }

    MixerPanel& panel() { return *controller->panel(); }
    MixerView& view() { return *panel().findChild<MixerView*>(); }
    MixerMainContent& content() { return *view().mainContent(); }

    // Shows the panel, which takes the keyboard where the platform lets it (the offscreen one
    // activates a window only at its first show).
    void open() {
        controller->show();
        testsupport::runEventsUntil([&] { return panel().isActiveWindow(); }, std::chrono::milliseconds(500));
    }

    static QWidget* focused() { return QApplication::focusWidget(); }

    // A key pressed on `target`: by default the focused control, else the panel.
    void press(int key, QWidget* target = nullptr, const QString& text = {}) {
        if (!target) target = focused() ? focused() : &panel();
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &event);
    }

    void type(QWidget* target, const QString& text) {
        for (const QChar c : text) press(Qt::Key_unknown, target, c);
    }

    // What assistive technology calls the focused control.
    static std::string focusedName() {
        QWidget* widget = focused();
        if (!widget) return "(nothing)";
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
        return name.isEmpty() ? std::string("(unnamed ") + widget->metaObject()->className() + ")" : name.toStdString();
    }

    Names walk(int key, std::size_t presses) {
        Names names;
        for (std::size_t i = 0; i < presses; ++i) {
            press(key);
            names.push_back(focusedName());
        }
        return names;
    }

    FakeMixerRoutingModel model;
    FakeRows rows;
    std::shared_ptr<AppAudioState> music;
    std::shared_ptr<AppAudioState> radio;
    platform::InMemoryUserDefaults defaults;
    platform::ManualLoop loop;
    VUMeterTick meterClock{loop};
    std::unique_ptr<MixerWindowController> controller;
};

Names reversed(Names names) {
    std::reverse(names.begin(), names.end());
    return names;
}

// Bright pixels around `widget` in a picture of the panel: a focus ring adds a line of them.
int brightPixelsAround(MixerPanel& panel, const QWidget* widget) {
    const QRect around = QRect(widget->mapTo(&panel, QPoint(0, 0)), widget->size()).adjusted(-6, -6, 6, 6);
    const QImage picture = panel.grab(around).toImage();
    int bright = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qGray(picture.pixel(x, y)) >= 150) ++bright;
        }
    }
    return bright;
}

// `control` alone, as it paints itself, on a transparent picture at `ratio`.
QImage paintedAlone(QWidget* control, int ratio) {
    QImage picture(control->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    control->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

// The fewest clear pixels between a pixel the ring adds to `plain` in `ringed` and a pixel of
// `plain`'s own (its letters); the picture's width when the ring adds nothing.
int clearPixelsBetweenRingAndText(const QImage& ringed, const QImage& plain) {
    constexpr int seen = 32;  // an alpha this strong is seen; fainter edges of smoothing are not
    std::vector<QPoint> ring;
    std::vector<QPoint> text;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb before = plain.pixel(x, y);
            const QRgb after = ringed.pixel(x, y);
            if (qAlpha(before) >= seen) text.push_back({x, y});
            if (std::abs(qAlpha(after) - qAlpha(before)) >= seen || std::abs(qGray(after) - qGray(before)) >= seen) {
                ring.push_back({x, y});
            }
        }
    }
    if (ring.empty()) return plain.width();
    int fewest = plain.width();
    for (const QPoint r : ring) {
        for (const QPoint t : text) fewest = std::min(fewest, std::max(std::abs(r.x() - t.x()), std::abs(r.y() - t.y())) - 1);
    }
    return fewest;
}

}  // namespace

// From the opening, where no control has the focus, Tab goes through the panel as it reads and
// round again; Shift+Tab goes the same way back. Each stop rings when it has the focus and not
// after.
TEST_F(PanelKeyboardTest, TabGoesThroughThePanelInReadingOrderAndBack) {
    open();
    ASSERT_EQ(focused(), &panel()) << "no control has the focus on opening";
    const Names cycle{
        "Keep the panel open", "Settings", "Install…",                        // header, driver banner
        "System output volume",                                                // master card
        "Choose shared outputs", "1 custom app", "Use shared for all", "Undo",  // shared outputs card
        "Apps", "Devices", "Search apps",                                      // section bar
        "Keep Music listed while silent", "Mute Music", "Music volume", "Outputs for Music",
        "Keep Radio listed while silent", "Mute Radio", "Radio volume", "Outputs for Radio", "Use shared",
        "Preferences", "Quit",  // footer
    };
    std::vector<QWidget*> stops;
    Names forward;
    for (std::size_t i = 0; i < cycle.size(); ++i) {
        press(Qt::Key_Tab);
        forward.push_back(focusedName());
        stops.push_back(focused());
        const int ringed = brightPixelsAround(panel(), focused());
        press(Qt::Key_Backtab);
        const int plain = brightPixelsAround(panel(), stops.back());
        press(Qt::Key_Tab);
        EXPECT_GE(ringed - plain, 30) << forward.back() << " shows no ring";
    }
    EXPECT_EQ(forward, cycle);
    EXPECT_EQ(walk(Qt::Key_Tab, 1), Names{cycle.front()}) << "round again";

    EXPECT_EQ(walk(Qt::Key_Backtab, cycle.size()), reversed(cycle)) << "from the first stop back round to it";
}

// A row that comes, and rows that change places, take their places in the order at once.
TEST_F(PanelKeyboardTest, TheOrderFollowsTheList) {
    open();
    const auto video = rows.make("Video");
    model.apps.set({music, video, radio});
    walk(Qt::Key_Tab, 11);  // up to the search field
    ASSERT_EQ(focusedName(), "Search apps");
    EXPECT_EQ(walk(Qt::Key_Tab, 14), (Names{"Keep Music listed while silent", "Mute Music", "Music volume",
                                            "Outputs for Music", "Keep Video listed while silent", "Mute Video",
                                            "Video volume", "Outputs for Video", "Keep Radio listed while silent",
                                            "Mute Radio", "Radio volume", "Outputs for Radio", "Use shared",
                                            "Preferences"}));

    model.apps.set({radio, music, video});
    EXPECT_EQ(walk(Qt::Key_Backtab, 14), (Names{"Outputs for Video", "Video volume", "Mute Video",
                                                "Keep Video listed while silent", "Outputs for Music", "Music volume",
                                                "Mute Music", "Keep Music listed while silent", "Use shared",
                                                "Outputs for Radio", "Radio volume", "Mute Radio",
                                                "Keep Radio listed while silent", "Search apps"}));
}

// Escape in the search field clears its text first and keeps the panel; in an empty field, or on
// any other control, it hides the panel. A query the user did not clear is still there when the
// panel opens again, in the field and in the list.
TEST_F(PanelKeyboardTest, EscapeClearsTheSearchBeforeItHidesThePanel) {
    open();
    ASSERT_TRUE(panel().isActiveWindow());
    QLineEdit* field = content().searchField()->field();
    field->setFocus(Qt::TabFocusReason);
    type(field, "rad");
    ASSERT_EQ(content().searchText(), "rad");
    ASSERT_EQ(content().appList()->cards().size(), 1u);

    press(Qt::Key_Escape, field);
    EXPECT_EQ(content().searchText(), "");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(content().appList()->cards().size(), 2u);
    EXPECT_TRUE(controller->isPanelVisible());
    EXPECT_EQ(focused(), field);

    press(Qt::Key_Escape, field);
    EXPECT_FALSE(controller->isPanelVisible()) << "an empty field lets Escape hide the panel";

    open();
    EXPECT_EQ(content().searchText(), "");
    type(field, "mus");
    controller->hidePanel();  // as a click elsewhere does
    open();
    EXPECT_EQ(content().searchText(), "mus");
    EXPECT_EQ(field->text(), "mus");
    EXPECT_TRUE(content().searchField()->clearButton()->isVisibleTo(&panel()));
    EXPECT_EQ(content().appList()->cards().size(), 1u);

    press(Qt::Key_Escape, view().settingsButton());
    EXPECT_FALSE(controller->isPanelVisible()) << "Escape elsewhere hides the panel, the query or not";
    EXPECT_EQ(content().searchText(), "mus");
}

// The clear button, a stop while there is text, rings too.
TEST_F(PanelKeyboardTest, TheClearButtonIsAStopWithARing) {
    open();
    QLineEdit* field = content().searchField()->field();
    field->setFocus(Qt::TabFocusReason);
    type(field, "r");
    QWidget* clear = content().searchField()->clearButton();
    const int plain = brightPixelsAround(panel(), clear);
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), clear);
    EXPECT_EQ(focusedName(), "Clear search");
    EXPECT_GT(brightPixelsAround(panel(), clear), plain + clear->width());
}

// A route popover opened from the keyboard and left with Escape gives the focus back to its button
// as the keyboard gave it: the button rings again, and Tab goes on from it.
TEST_F(PanelKeyboardTest, EscapeOutOfARoutePopoverLeavesTheRingOnItsButton) {
    open();
    while (focusedName() != "Outputs for Music") press(Qt::Key_Tab);
    QWidget* button = focused();
    const int ringed = brightPixelsAround(panel(), button);
    press(Qt::Key_Space, button, " ");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(button, &release);  // a button clicks when the key comes up
    QWidget* popover = QApplication::activePopupWidget();
    ASSERT_NE(popover, nullptr) << "Space opens the popover";
    press(Qt::Key_Escape, popover->focusWidget() ? popover->focusWidget() : popover);
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return !QApplication::activePopupWidget(); }));

    EXPECT_EQ(focused(), button);
    EXPECT_EQ(brightPixelsAround(panel(), button), ringed) << "the ring is drawn as before the popover";
    EXPECT_EQ(walk(Qt::Key_Tab, 1), Names{"Keep Radio listed while silent"});
}

// The ring of a text button goes round its title with room to spare: at least 2 points clear of
// the letters, at either pixel ratio.
TEST_F(PanelKeyboardTest, TheRingOfATextButtonClearsItsTitle) {
    open();
    Names checked;
    for (int stop = 0; stop < 22; ++stop) {  // once round the panel
        press(Qt::Key_Tab);
        auto* button = dynamic_cast<TextButton*>(focused());
        if (!button) continue;
        checked.push_back(focusedName());
        for (const int ratio : {1, 2}) {
            SCOPED_TRACE(checked.back() + " at ratio " + std::to_string(ratio));
            const QImage ringed = paintedAlone(button, ratio);
            press(Qt::Key_Backtab);
            const QImage plain = paintedAlone(button, ratio);
            press(Qt::Key_Tab);
            ASSERT_EQ(focused(), button);
            const int clear = clearPixelsBetweenRingAndText(ringed, plain);
            EXPECT_LT(clear, ringed.width()) << "a ring is drawn";
            EXPECT_GE(clear, 2 * ratio);
        }
    }
    for (const std::string name : {"Install…", "Use shared", "Undo", "Preferences", "Quit"}) {
        EXPECT_TRUE(std::find(checked.begin(), checked.end(), name) != checked.end()) << name << " was not reached";
    }
}
