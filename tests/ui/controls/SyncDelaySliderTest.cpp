/*
 * Drives a delay slider from both sides: setMilliseconds plays the model, while made-up presses,
 * drags, keys, wheel turns and accessibility steps play the user. The fixture collects what
 * millisecondsChanged reports in sent, which separates a value that is merely shown from one
 * written back. Model values are normalised and shown silently, user actions are sent, and a drag
 * holds model values off until it ends. The last test paints the cell straight into an image and
 * measures its opacities.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFocusEvent>
#include <QImage>
#include <QPainter>

#include "ui/UiTestSupport.h"
#include "ui/controls/DelaySliderCell.h"
#include "ui/controls/DelaySliderContainer.h"
#include "ui/controls/MillisecondDelaySlider.h"
#include "ui/controls/SyncDelaySlider.h"

using namespace harlune::ui;
namespace t = harlune::ui::testsupport;

namespace {

// A device row's slider: 352 points wide, so the slider is 316 wide and its bar runs from x 8 to
// x 308; a value v puts the knob's centre at 8 + 300 × v ÷ 500.
class SyncDelaySliderTest : public ::testing::Test {
protected:
    // Each test starts from 200 ms, with the knob's centre at x 128.
    SyncDelaySliderTest() : view(200, "Speakers sync delay") {
        view.resize(352, 40);
        view.show();  // lays the container out
        QObject::connect(&view, &SyncDelaySlider::millisecondsChanged, [this](double ms) { sent.push_back(ms); });
    }

    MillisecondDelaySlider* slider() { return view.slider(); }
    static double knobCentre(double ms) { return 8 + 300 * ms / 500; }
    // Height 12 is the middle of the 24-point slider, and so of its bar and knob.
    static QPointF at(double x) { return {x, 12}; }

    SyncDelaySlider view;
    std::vector<double> sent;  // every value written back to the model
};

}  // namespace

TEST_F(SyncDelaySliderTest, ShowsModelValuesNormalisedToWholeMilliseconds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Halves round up, 2.5 to 3 as well as 120.5 to 121, so this isn't rounding to even. Finite
    // values are clamped to 0 to 500, but a value that isn't finite becomes 0, even positive
    // infinity, which a plain clamp would turn into 500.
    const std::vector<std::pair<double, double>> cases{
        {120.5, 121}, {-3, 0}, {800, 500}, {nan, 0}, {inf, 0}, {-inf, 0}, {2.5, 3}, {-0.5, 0}, {499.4, 499},
    };
    for (const auto& [model, shown] : cases) {
        view.setMilliseconds(model);
        EXPECT_EQ(view.milliseconds(), shown) << model;
    }
    EXPECT_TRUE(sent.empty()) << "model updates are not written back";

    view.setMilliseconds(37);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(slider());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Value), "37 milliseconds");
    EXPECT_EQ(accessible->text(QAccessible::Name), "Speakers sync delay");
}

TEST_F(SyncDelaySliderTest, LaysOutTheSliderAndCentresCaptionsUnderTheirTicks) {
    EXPECT_EQ(slider()->geometry(), QRect(18, 0, 316, 24));
    EXPECT_EQ(DelaySliderCell::barRect(slider()->rect()), QRectF(8, 10, 300, 4));
    // Ticks count from 0, so number 5 of 11 is the middle one: 8 + 300 × 5 ÷ 10 = 158.
    EXPECT_EQ(DelaySliderCell::tickMarkRect(slider()->rect(), 5, 11).center().x(), 158);
    const QRectF caption = view.container()->captionRect(1);
    EXPECT_EQ(view.container()->captions()[1], "250");
    // Captions are placed in the container's coordinates, so the slider's left edge is added to
    // the tick's place: 18 + 158 = 176.
    EXPECT_DOUBLE_EQ(caption.center().x(), 176);
    EXPECT_DOUBLE_EQ(caption.top(), 26);
    EXPECT_DOUBLE_EQ(view.container()->captionRect(0).center().x(), 18 + 8);
    EXPECT_DOUBLE_EQ(view.container()->captionRect(2).center().x(), 18 + 308);
}

TEST_F(SyncDelaySliderTest, PressingTheKnobKeepsTheValueAndStillSendsTheAction) {
    const QPointF edge = at(knobCentre(200) + 5);  // inside the 16-point knob, off its centre
    t::press(slider(), edge);
    // The knob's centre is at 128 and the press at 133. Keeping the 5 points between them is what
    // stops the knob from jumping under the pointer.
    EXPECT_DOUBLE_EQ(slider()->grabOffset(), 5);
    t::release(slider(), edge);
    // The value never changed, yet it's sent each time: writes aren't filtered by comparing them
    // with the last value.
    EXPECT_EQ(sent, (std::vector<double>{200, 200, 200})) << "at the press, for the release, at the end";
}

TEST_F(SyncDelaySliderTest, PressingBesideTheKnobJumpsToTheEndsAndDragsStopThere) {
    // The knob covers x 120 to 136 here, so this press misses it and moves it to the pointer.
    t::press(slider(), at(0));
    EXPECT_EQ(view.milliseconds(), 0) << "far left";
    t::drag(slider(), at(-200));
    EXPECT_EQ(view.milliseconds(), 0);
    t::drag(slider(), at(1000));
    EXPECT_EQ(view.milliseconds(), 500);
    t::release(slider(), at(1000));
    EXPECT_EQ(sent.back(), 500);

    view.setMilliseconds(200);
    t::press(slider(), at(316));
    EXPECT_EQ(view.milliseconds(), 500) << "far right";
    // After a jump there is no grab offset, although the press at 316 was beyond the knob's last
    // centre, 308. The pointer at 278 therefore puts the centre at 278, and (278 − 8) × 500 ÷ 300
    // = 450. An offset of 8 would have given about 437.
    t::drag(slider(), at(knobCentre(500) - 30));
    EXPECT_EQ(view.milliseconds(), 450) << "a drag moves the knob by the pointer's movement";
    t::release(slider(), at(knobCentre(500) - 30));
}

TEST_F(SyncDelaySliderTest, ArrowKeysAndAccessibilityStepByOneWithinTheRange) {
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(slider())->actionInterface();
    ASSERT_TRUE(actions);
    struct Case {
        double start;
        std::function<void()> act;
        double expected;
    };
    // A step at an end of the range still sends one value, the unchanged end, so 500 with the
    // right arrow key expects 500 and not an empty list.
    const std::vector<Case> cases{
        {500, [&] { t::key(slider(), Qt::Key_Right); }, 500},
        {500, [&] { t::key(slider(), Qt::Key_Up); }, 500},
        {500, [&] { t::key(slider(), Qt::Key_Left); }, 499},
        {500, [&] { actions->doAction(QAccessibleActionInterface::increaseAction()); }, 500},
        {0, [&] { t::key(slider(), Qt::Key_Left); }, 0},
        {0, [&] { t::key(slider(), Qt::Key_Down); }, 0},
        {0, [&] { t::key(slider(), Qt::Key_Right); }, 1},
        {0, [&] { actions->doAction(QAccessibleActionInterface::decreaseAction()); }, 0},
        {0, [&] { actions->doAction(QAccessibleActionInterface::increaseAction()); }, 1},
    };
    for (const Case& c : cases) {
        view.setMilliseconds(c.start);
        // Drops what the case before it sent.
        sent.clear();
        c.act();
        EXPECT_EQ(sent, std::vector<double>{c.expected}) << "from " << c.start;
        EXPECT_EQ(slider()->accessibilityValueDescription(),
                  QString::number(c.expected) + " milliseconds");
    }
    EXPECT_TRUE(slider()->accessibilityIncrement());
}

// Scrolling the devices list must not change a delay on its way: the wheel reaches only a slider
// the user gave the focus, and then one notch is 1 ms.
TEST_F(SyncDelaySliderTest, TheWheelMovesOnlyAFocusedSliderByOneMillisecondANotch) {
    ASSERT_TRUE(t::showActive(view));
    // Having the focus isn't enough, the reason counts too: in the second pass the slider gets it
    // as if its window had just become active, which isn't a choice by the user.
    for (Qt::FocusReason reason : {Qt::NoFocusReason, Qt::ActiveWindowFocusReason}) {
        if (reason == Qt::NoFocusReason) view.setFocus();
        else slider()->setFocus(reason);
        EXPECT_FALSE(t::wheel(slider(), 120)) << "focus reason " << reason;
    }
    EXPECT_EQ(view.milliseconds(), 200);
    EXPECT_TRUE(sent.empty());

    // The focus has to leave the slider first. Qt ignores setFocus on the widget that already has
    // it, so the new reason would never reach the slider.
    view.setFocus();
    slider()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(t::wheel(slider(), 120));
    EXPECT_TRUE(t::wheel(slider(), 120));
    EXPECT_TRUE(t::wheel(slider(), -120));
    // A notch is 120 units, so these two halves add up to one step down and send 200 once.
    // Touchpads and fine wheels send such parts.
    t::wheel(slider(), -60);
    t::wheel(slider(), -60);
    EXPECT_EQ(sent, (std::vector<double>{201, 202, 201, 200}));
}

TEST_F(SyncDelaySliderTest, ADisabledSliderIgnoresPressesKeysAndAccessibilitySteps) {
    view.setEnabled(false);  // the row disables the enclosing view
    // Qt passes the disabled state from the view down to its children. The rest of the test needs
    // that, as the slider is never disabled itself.
    ASSERT_FALSE(slider()->isEnabled());
    t::press(slider(), at(0));
    t::release(slider(), at(0));
    t::key(slider(), Qt::Key_Left);
    EXPECT_FALSE(slider()->accessibilityIncrement());
    EXPECT_FALSE(slider()->accessibilityDecrement());
    QAccessible::queryAccessibleInterface(slider())->actionInterface()->doAction(
        QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(view.milliseconds(), 200);
    EXPECT_TRUE(sent.empty());
}

TEST_F(SyncDelaySliderTest, ModelUpdatesWaitUntilTheDragEnds) {
    t::press(slider(), at(knobCentre(200)));
    t::drag(slider(), at(knobCentre(300)));
    // The pointer is still down, so this value must neither move the knob nor replace the 300 sent
    // at the release.
    view.setMilliseconds(50);
    EXPECT_EQ(view.milliseconds(), 300) << "the knob follows the pointer, not the model";
    t::release(slider(), at(knobCentre(300)));
    EXPECT_EQ(sent.back(), 300);
    view.setMilliseconds(50);
    EXPECT_EQ(view.milliseconds(), 50);
}

// Without a release the drag would never end and the knob would ignore the model for good.
TEST_F(SyncDelaySliderTest, ADragAlsoEndsWhenItsReleaseCanNoLongerArrive) {
    const std::vector<std::pair<const char*, std::function<void()>>> interruptions{
        {"hidden", [&] { slider()->hide(); }},
        {"disabled", [&] { view.setEnabled(false); }},
        {"focus lost",
         [&] {
             // The event is sent by hand, so the case doesn't depend on which window the desktop
             // has made active.
             QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(slider(), &out);
         }},
        {"grab lost", [&] { t::sendMouse(slider(), QEvent::MouseMove, at(knobCentre(260)), false); }},
    };
    for (const auto& [name, interrupt] : interruptions) {
        // Undoes the hiding or disabling of the case before, without which the next press would
        // not start a drag.
        view.setEnabled(true);
        slider()->show();
        view.setMilliseconds(200);
        t::press(slider(), at(knobCentre(200)));
        t::drag(slider(), at(knobCentre(240)));
        // Drops the values sent by the press and the drag, leaving just the one that the
        // interruption sends.
        sent.clear();

        interrupt();
        EXPECT_FALSE(slider()->isTrackingPointer()) << name;
        EXPECT_EQ(sent, std::vector<double>{240}) << name << ": the action is sent once, as at the end";
        view.setMilliseconds(75);
        EXPECT_EQ(view.milliseconds(), 75) << name;
    }
}

TEST(DelaySliderCell, ADisabledSliderDimsItsBarFillAndKnob) {
    struct Case {
        bool enabled;
        double bar, fill, knob;  // opacities
    };
    const QRectF bounds(0, 0, 316, 24);  // value 250 puts the knob's centre at x 158
    // The three samples avoid one another's shapes: x 250 is bar to the right of the knob, x 50 is
    // filled bar to its left, and y 6 is inside the knob, which spans y 4 to 20, but above the
    // bar, which starts at y 10.
    for (const Case& c : {Case{true, 0.35, 1.0, 1.0}, Case{false, 0.18, 0.3, 0.5}}) {
        QImage image(bounds.size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        DelaySliderCell::draw(painter, bounds, 250, 0, 500, MillisecondDelaySlider::tickMarks, c.enabled);
        painter.end();
        EXPECT_NEAR(image.pixelColor(250, 12).alphaF(), c.bar, 0.01) << "bar, enabled " << c.enabled;
        // The fill lies over the bar; above the bar the knob lies over nothing.
        EXPECT_NEAR(image.pixelColor(50, 12).alphaF(), c.fill + c.bar * (1 - c.fill), 0.01)
            << "fill, enabled " << c.enabled;
        EXPECT_NEAR(image.pixelColor(158, 6).alphaF(), c.knob, 0.01) << "knob, enabled " << c.enabled;
        EXPECT_EQ(image.pixelColor(158, 6).red(), 255) << "the knob is white";
    }
}
