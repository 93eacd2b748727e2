/*
 * Checks the panel's small controls: percent label, pill, icon button, segment and slider. Colour
 * and text rules are compared with tables or fixed values, while interaction is driven by sent
 * events, clicks and accessibility actions and then read back from signals and state. Where a
 * theme matters to a widget, it is set on a root widget through HRAppearanceKey and reaches the
 * control as a child of that root. Signal handlers are connected after the initial selection or
 * inside each theme's turn, so that the recorded lists and counts hold only what the test itself
 * provokes.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QPalette>
#include <QSlider>

#include "UiTestSupport.h"
#include "ui/HRAppearanceKey.h"
#include "ui/HRIconButton.h"
#include "ui/HROriginalSlider.h"
#include "ui/HRPercentLabel.h"
#include "ui/HRPill.h"
#include "ui/HRSegment.h"
#include "ui/HRSegmentButton.h"
#include "ui/HRSlider.h"
#include "ui/PlatformColors.h"

using namespace harlune::ui;
namespace t = harlune::ui::testsupport;

TEST(HRPercentLabel, RoundsHalfAwayFromZeroAndShowsADashWithoutALevel) {
    // 0.005 is half a percent and goes up to 1%, and 0.125 is 12.5 percent and goes to 13%, where
    // rounding halves to even would give 0% and 12%. The 0.7 of the last case must not show,
    // because no level is available.
    const std::vector<std::tuple<double, bool, QString>> cases{
        {0.004, true, "0%"}, {0.005, true, "1%"}, {0.125, true, "13%"}, {0.5, true, "50%"},
        {1.0, true, "100%"}, {0.7, false, "\u2014"},
    };
    // One label serves every case in turn, so the last one also shows that an earlier percentage
    // gives way to the dash.
    HRPercentLabel label;
    for (const auto& [value, available, shown] : cases) {
        label.setLevel(value, available);
        EXPECT_EQ(label.text(), shown) << value;
        EXPECT_EQ(label.toolTip(), available ? QString() : QString("Volume control unavailable")) << value;
    }
}

TEST(HRPill, OnlyInfoFollowsTheThemeAndLiveIsOneGreenEverywhere) {
    const QColor green = QColor::fromRgbF(0.30f, 0.86f, 0.45f);
    for (HRAppearance theme : allAppearances) {
        EXPECT_EQ(HRPill::color(HRPill::Style::live, theme), green);
        EXPECT_EQ(HRPill::color(HRPill::Style::info, theme), tint(theme));
        for (auto style : {HRPill::Style::recent, HRPill::Style::idle, HRPill::Style::neutral, HRPill::Style::muted}) {
            EXPECT_EQ(HRPill::color(style, theme), PlatformColors::secondaryLabel());
        }
    }
    // The loop compares color() with tint(), which would still agree if both changed together;
    // these numbers pin the midnight colour itself.
    EXPECT_EQ(HRPill::color(HRPill::Style::info, HRAppearance::midnight), QColor::fromRgbF(0.60f, 0.66f, 0.95f));

    // info in standard is the desktop's accent of the moment.
    const QPalette saved = QGuiApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Highlight, QColor(230, 90, 10));
    QGuiApplication::setPalette(palette);
    EXPECT_EQ(HRPill::color(HRPill::Style::info, HRAppearance::standard), QColor(230, 90, 10));
    // The palette belongs to the whole process, so later tests would otherwise see the changed
    // highlight. The check above is an EXPECT, which lets a failing run reach this line too.
    QGuiApplication::setPalette(saved);
}

TEST(HRPill, PaintsItsColourIntoTheCapsule) {
    QWidget root;
    HRAppearanceKey::set(&root, HRAppearance::classic);
    HRPill pill("Shared", HRPill::Style::info, QString("link"), &root);
    pill.resize(pill.sizeHint());
    QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
    // The pill is translucent, so it needs a known backdrop: over black, the colour read back
    // comes from the pill alone.
    image.fill(Qt::black);
    pill.render(&image);
    // The fill is teal at 0.16 over black: green and blue well above red.
    const QColor inside = image.pixelColor(pill.width() - 3, pill.height() / 2);
    // At an opacity of 0.16 a full channel reaches only about 41 of 255 over black, which is why
    // the margin is as small as 10.
    EXPECT_GT(inside.green(), inside.red() + 10);
    EXPECT_GT(inside.blue(), inside.red() + 10);
}

TEST(HRIconButton, AccentWinsOverSelectedWhichWinsOverHovered) {
    using Fill = HRIconButton::Look::Fill;
    const QColor white = Qt::white;
    const QColor primary = PlatformColors::primaryLabel();
    const QColor secondary = PlatformColors::secondaryLabel();
    const std::vector<std::tuple<bool, bool, bool, Fill, QColor>> cases{
        // accent, selected, hovered
        {true, true, true, Fill::accentGradient, white},    {true, false, false, Fill::accentGradient, white},
        {true, true, false, Fill::accentGradient, white},   {false, true, true, Fill::selectedFill, primary},
        {false, true, false, Fill::selectedFill, primary},  {false, false, true, Fill::hoverFill, primary},
        {false, false, false, Fill::controlFill, secondary},
    };
    for (const auto& [accent, selected, hovered, fill, symbol] : cases) {
        const auto look = HRIconButton::look(accent, selected, hovered);
        EXPECT_EQ(look.fill, fill) << accent << selected << hovered;
        EXPECT_EQ(look.symbol, symbol) << accent << selected << hovered;
        // The border depends on accent alone, not on selected or hovered. The tolerance absorbs
        // the rounding of QColor, which keeps its channels as integers.
        EXPECT_NEAR(look.border.alphaF(), accent ? 0.18 : 0.06, 1e-3);
    }
}

TEST(HRIconButton, PointerEnteringAndLeavingSetsHovered) {
    HRIconButton button("gearshape", "Settings");
    EXPECT_EQ(button.size(), QSize(28, 28));
    EXPECT_EQ(button.toolTip(), "Settings");
    EXPECT_EQ(button.accessibleName(), "Settings");
    // The three points are the local, window and global positions. sendEvent() delivers at once,
    // so the hover state can be read without running the event loop.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovered());
}

TEST(HRSegment, ASelectionMatchingNoItemShowsNoHighlightAndOnlySecondaryTitles) {
    HRSegment segment({{0, "Apps", "rectangle.stack.fill"}, {1, "Devices", "hifispeaker.2.fill"}});
    segment.resize(segment.sizeHint());
    // setSelection() takes an item's value, whereas segment() takes a position; 7 is neither of
    // the two values, 0 and 1.
    segment.setSelection(7);
    EXPECT_FALSE(segment.highlightFrame());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(segment.segment(i)->isSelected());
        EXPECT_EQ(segment.segment(i)->foreground(), PlatformColors::secondaryLabel());
    }

    segment.setSelection(1);
    // An ASSERT, because the next line dereferences the frame.
    ASSERT_TRUE(segment.highlightFrame());
    EXPECT_EQ(*segment.highlightFrame(), QRectF(segment.segment(1)->geometry()));
    EXPECT_EQ(segment.segment(1)->foreground(), QColor(Qt::white));
    EXPECT_EQ(segment.segment(0)->foreground(), PlatformColors::secondaryLabel());
}

TEST(HRSegment, AClickReportsTheItemsValue) {
    HRSegment segment({{0, "Apps", "rectangle.stack.fill"}, {1, "Devices", "hifispeaker.2.fill"}});
    segment.setSelection(0);
    std::vector<int> chosen;
    // Connected after setSelection(0), so the list can hold only what the click reports: the value
    // 1, exactly once.
    QObject::connect(&segment, &HRSegment::selectionChanged, [&](int value) { chosen.push_back(value); });
    segment.segment(1)->click();
    EXPECT_EQ(chosen, std::vector<int>{1});
    EXPECT_EQ(segment.selection(), 1);
    EXPECT_TRUE(segment.segment(1)->isSelected());
    EXPECT_FALSE(segment.segment(0)->isSelected());
}

// A segment is a button marked selected, not a check box a screen-reader user could untick.
TEST(HRSegment, SegmentsReadAsButtonsAndOnlyTheSelectedOneIsMarkedSelected) {
    HRSegment segment({{0, "Apps", "rectangle.stack.fill"}, {1, "Devices", "hifispeaker.2.fill"}});
    segment.setSelection(0);
    segment.show();
    auto accessible = [&](std::size_t i) { return QAccessible::queryAccessibleInterface(segment.segment(i)); };
    auto selected = [&] {
        // The state flags are bit-fields of an integer type; the casts make a pair of bools that
        // can be compared with the expected pairs.
        return std::make_pair(bool(accessible(0)->state().selected), bool(accessible(1)->state().selected));
    };
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(accessible(i)->role(), QAccessible::Button) << i;
    EXPECT_EQ(accessible(1)->text(QAccessible::Name), "Devices");
    EXPECT_EQ(selected(), std::make_pair(true, false));

    // Presses the segment the way a screen reader does, without a mouse event, and has to change
    // the selection just as a click would.
    accessible(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(segment.selection(), 1);
    EXPECT_EQ(selected(), std::make_pair(false, true));

    segment.segment(1)->click();
    EXPECT_EQ(selected(), std::make_pair(false, true)) << "clicking the selected segment keeps it selected";
}

// The model's value reaches the slider without coming back; only the user's changes go out.
TEST(HRSlider, ModelUpdatesNeverFeedBackAndUserChangesDoInEveryTheme) {
    for (HRAppearance theme : allAppearances) {
        QWidget root;
        HRAppearanceKey::set(&root, theme);
        HRSlider slider("Volume", &root);
        slider.resize(200, HRSlider::height);
        std::vector<double> edits;
        QObject::connect(&slider, &HRSlider::valueChanged, [&](double value) { edits.push_back(value); });
        slider.setValue(0.3333);
        slider.setMuted(true);
        EXPECT_TRUE(edits.empty());
        // 0.3333 lies between two steps of a thousandth, so this also shows that the slider
        // returns the model's exact value and not the control's rounded one.
        EXPECT_DOUBLE_EQ(slider.value(), 0.3333) << "muted keeps the value";
        EXPECT_EQ(qobject_cast<HROriginalSlider*>(slider.control()) != nullptr, theme == HRAppearance::original);

        // Stands for a user's step and goes out as an edit although the slider is still muted.
        slider.control()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        ASSERT_EQ(edits.size(), 1u);
        // The control counts in thousandths: 0.3333 sits at 333, one step makes 334, and the edit
        // is 0.334 rather than 0.3343.
        EXPECT_NEAR(edits[0], 0.334, 1e-9);
    }
}

TEST(HRSlider, OriginalThemeCommitsPressReleaseAndKeysButNotTheDrag) {
    QWidget root;
    HRAppearanceKey::set(&root, HRAppearance::original);
    HRSlider slider("Volume", &root);
    slider.setGeometry(0, 0, 220, HRSlider::height);
    root.show();
    slider.setValue(0.5);
    int edits = 0;
    int commits = 0;
    QObject::connect(&slider, &HRSlider::valueChanged, [&] { ++edits; });
    QObject::connect(&slider, &HRSlider::committed, [&] { ++commits; });
    QWidget* control = slider.control();

    // Worked out for 0.5, the value just set, so the press lands on the knob itself and not on the
    // track, where a click would move it.
    const QRectF knob = HROriginalSliderCell::knobRect(control->rect(), 0.5);
    t::press(control, knob.center());
    EXPECT_EQ(edits, 0) << "grabbing the knob does not move it";
    EXPECT_EQ(commits, 1);
    t::drag(control, knob.center() + QPointF(20, 0));
    t::drag(control, knob.center() + QPointF(40, 0));
    // One edit for each of the two moves, since 20 pixels on a slider 220 wide is far more than a
    // thousandth.
    EXPECT_EQ(edits, 2);
    EXPECT_EQ(commits, 1) << "drag values are written, not committed";
    t::release(control, knob.center() + QPointF(40, 0));
    EXPECT_EQ(commits, 2);
    EXPECT_GT(slider.value(), 0.5);
    EXPECT_LT(slider.value(), 1.0);

    t::key(control, Qt::Key_Right);
    // The edits go from 2 to 3 with the key alone, so the release before it committed the value
    // without reporting another edit.
    EXPECT_EQ(edits, 3);
    EXPECT_EQ(commits, 3);
}

TEST(HRSlider, ThemeChangeSwapsTheVariantAndKeepsTheModelState) {
    QWidget root;
    HRSlider slider("Volume", &root);
    slider.setValue(0.25);
    slider.setMuted(true);
    EXPECT_FALSE(qobject_cast<HROriginalSlider*>(slider.control()));
    // The control is replaced during this call, with no event loop run in between. Ask control()
    // again after a theme change, since a pointer taken earlier would refer to the former variant.
    HRAppearanceKey::set(&root, HRAppearance::original);
    auto* original = qobject_cast<HROriginalSlider*>(slider.control());
    ASSERT_TRUE(original);
    // 0.25 on the control's scale of thousandths.
    EXPECT_EQ(original->value(), 250);
    EXPECT_TRUE(original->isMuted());
    EXPECT_EQ(original->accessibleName(), "Volume");
}
