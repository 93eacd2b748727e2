/*
 * Drives the small design controls and reads back their text, colours, geometry, signals,
 * accessibility data or rendered pixels. Colour rules are checked on static functions that need no
 * widget, while behaviour is checked on live widgets that receive clicks, hover events, focus
 * changes or calls from code. Where a theme matters to a live widget, HRAppearanceKey sets it on
 * the root and the children find it through their parents. The application palette is shared by
 * the whole process, so the test that changes it puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <limits>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QPalette>
#include <QSlider>

#include "ui/UiTestSupport.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/HROriginalSlider.h"
#include "ui/controls/HRPercentLabel.h"
#include "ui/controls/HRPill.h"
#include "ui/controls/HRSegment.h"
#include "ui/controls/HRSegmentButton.h"
#include "ui/controls/HRSlider.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/PlatformColors.h"

using namespace harlune::ui;
namespace t = harlune::ui::testsupport;

TEST(HRPercentLabel, RoundsHalfAwayFromZeroAndShowsADashWithoutALevel) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 0.125 is 12.5 %, which tells rounding away from zero (13) from rounding to even (12). -0.004
    // gives -0.4 %, which must not show as "-0%". 1e17 becomes 1e19 %, beyond the 64-bit signed
    // maximum of about 9.2e18, so the text cannot come from a conversion to such an integer.
    const std::vector<std::tuple<double, bool, QString>> cases{
        {0.004, true, "0%"}, {0.005, true, "1%"},      {0.125, true, "13%"},     {0.5, true, "50%"},
        {1.0, true, "100%"}, {-0.004, true, "0%"},     {0.7, false, "\u2014"},   {nan, true, "\u2014"},
        {inf, true, "\u2014"}, {-inf, true, "\u2014"}, {1e17, true, "10000000000000000000%"},
    };
    // One label serves every row, so a row also checks that the one before leaves nothing behind:
    // after the unavailable 0.7, the NaN row expects the tooltip to be gone.
    HRPercentLabel label;
    for (const auto& [value, available, shown] : cases) {
        label.setLevel(value, available);
        EXPECT_EQ(label.text(), shown) << value;
        // The tooltip follows the availability flag alone. NaN and the infinities show the dash as
        // well, but with the flag set they get no tooltip.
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
    // A literal colour pins midnight's tint; the loop compares against tint() and would still pass
    // if that function returned another colour.
    EXPECT_EQ(HRPill::color(HRPill::Style::info, HRAppearance::midnight), QColor::fromRgbF(0.60f, 0.66f, 0.95f));

    // info in standard is the desktop's accent of the moment.
    const QPalette saved = QGuiApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Highlight, QColor(230, 90, 10));
    QGuiApplication::setPalette(palette);
    // EXPECT rather than ASSERT matters here: a failed ASSERT would return at once and leave the
    // orange palette to the tests that follow.
    EXPECT_EQ(HRPill::color(HRPill::Style::info, HRAppearance::standard), QColor(230, 90, 10));
    QGuiApplication::setPalette(saved);
}

TEST(HRPill, PaintsItsColourIntoTheCapsule) {
    QWidget root;
    HRAppearanceKey::set(&root, HRAppearance::classic);
    // Declared after root, the pill is destroyed first and leaves its parent's child list, so root
    // does not try to delete an object on the stack.
    HRPill pill("Shared", HRPill::Style::info, QString("link"), &root);
    pill.resize(pill.sizeHint());
    QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    pill.render(&image);
    // The fill is teal at 0.16 over black: green and blue well above red.
    const QColor inside = image.pixelColor(pill.width() - 3, pill.height() / 2);
    // A grey or missing fill has equal channels and fails the margin of 10, so passing needs a
    // real tint and not just any paint.
    EXPECT_GT(inside.green(), inside.red() + 10);
    EXPECT_GT(inside.blue(), inside.red() + 10);
}

TEST(HRPill, ReadsAsItsText) {
    HRPill pill("Playing", HRPill::Style::live, QString("waveform"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&pill);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Playing");
    EXPECT_EQ(accessible->childCount(), 0) << "the symbol is not an element of its own";
    // The interface fetched before the change is asked again, so the name has to be read from the
    // pill at each query and not stored when the interface is made.
    pill.setContent("Muted", HRPill::Style::muted, std::nullopt);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Muted");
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
        // The border depends on accent alone: a selected or hovered button without accent keeps
        // 0.06. The tolerance covers the rounding of alpha to the integer that QColor stores.
        EXPECT_NEAR(look.border.alphaF(), accent ? 0.18 : 0.06, 1e-3);
    }
}

TEST(HRIconButton, PointerEnteringAndLeavingSetsHovered) {
    HRIconButton button("gearshape", "Settings");
    EXPECT_EQ(button.size(), QSize(28, 28));
    EXPECT_EQ(button.toolTip(), "Settings");
    EXPECT_EQ(button.accessibleName(), "Settings");
    // No window is shown and no real pointer is involved. sendEvent delivers synchronously, so the
    // hovered state can be read on the next line.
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
    // The first field of an item is its value, here 0 or 1, so 7 matches neither.
    segment.setSelection(7);
    EXPECT_FALSE(segment.highlightFrame());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(segment.segment(i)->isSelected());
        EXPECT_EQ(segment.segment(i)->foreground(), PlatformColors::secondaryLabel());
    }

    segment.setSelection(1);
    ASSERT_TRUE(segment.highlightFrame());
    // With no highlight to start from, the new one appears at its place at once; no events are run
    // before this check. A move between two segments is animated instead, as the next test shows.
    EXPECT_EQ(*segment.highlightFrame(), QRectF(segment.segment(1)->geometry()));
    EXPECT_EQ(segment.segment(1)->foreground(), QColor(Qt::white));
    EXPECT_EQ(segment.segment(0)->foreground(), PlatformColors::secondaryLabel());
}

// The model echoes every click back; the highlight must keep moving instead of jumping to its end.
TEST(HRSegment, TheSelectionAlreadyShownChangesNothing) {
    HRSegment segment({{0, "Apps", "rectangle.stack.fill"}, {1, "Devices", "hifispeaker.2.fill"}});
    segment.resize(segment.sizeHint());
    segment.setSelection(0);
    const QRectF apps = segment.segment(0)->geometry();
    const QRectF devices = segment.segment(1)->geometry();

    // The click starts the move and setSelection(1) plays the model's echo. No events run in
    // between, so the highlight must still be at the first segment; an echo that restarted or
    // finished the move would put it elsewhere.
    segment.segment(1)->click();
    segment.setSelection(1);
    ASSERT_TRUE(segment.highlightFrame());
    EXPECT_EQ(*segment.highlightFrame(), apps) << "the move has only begun";
    // Running events lets the animation advance. An empty highlight compares unequal to a frame,
    // so losing it on the way cannot pass as arrival.
    EXPECT_TRUE(t::runEventsUntil([&] { return segment.highlightFrame() == devices; }));
}

TEST(HRSegment, AClickReportsTheItemsValue) {
    HRSegment segment({{0, "Apps", "rectangle.stack.fill"}, {1, "Devices", "hifispeaker.2.fill"}});
    segment.setSelection(0);
    std::vector<int> chosen;
    // Connected after the initial setSelection(0), so the list holds just what the click reports,
    // and a doubled signal would show as a second entry.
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
        // The state flag is a one-bit field of a wide integer; bool() gives the pair the same type
        // as the expected pairs of true and false.
        return std::make_pair(bool(accessible(0)->state().selected), bool(accessible(1)->state().selected));
    };
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(accessible(i)->role(), QAccessible::Button) << i;
    EXPECT_EQ(accessible(1)->text(QAccessible::Name), "Devices");
    EXPECT_EQ(selected(), std::make_pair(true, false));

    // The press action of assistive technology must change the selection just as a mouse click
    // does.
    accessible(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(segment.selection(), 1);
    EXPECT_EQ(selected(), std::make_pair(false, true));

    segment.segment(1)->click();
    EXPECT_EQ(selected(), std::make_pair(false, true)) << "clicking the selected segment keeps it selected";
}

// A ring shows where the keyboard is: Tab brings it; a click, or the focus a window gives its first
// control when it opens, does not.
TEST(KeyboardFocus, TabShowsARingOnIconButtonsSegmentsAndSliders) {
    QWidget root;
    HRAppearanceKey::set(&root, HRAppearance::classic);
    root.resize(400, 60);
    auto* button = new HRIconButton("gearshape", "Settings", &root);
    button->move(0, 0);
    auto* segment = new HRSegment({{0, "Apps", "rectangle.stack.fill"}, {1, "Devices", "hifispeaker.2.fill"}}, &root);
    segment->setGeometry(QRect(QPoint(40, 0), segment->sizeHint()));
    segment->setSelection(0);
    auto* slider = new HRSlider("Volume", &root);
    slider->setGeometry(220, 0, 160, HRSlider::height);
    // A widget has the focus only while its window is active, so the hasFocus checks below depend
    // on this.
    ASSERT_TRUE(t::showActive(root));
    root.setFocus(Qt::OtherFocusReason);

    // The slider's entry is its inner control, which is the widget that takes the focus, not the
    // HRSlider around it.
    const std::vector<std::pair<const char*, QWidget*>> controls{
        {"icon button", button}, {"selected segment", segment->segment(0)}, {"slider", slider->control()}};
    const std::vector<std::pair<Qt::FocusReason, bool>> reasons{
        {Qt::ActiveWindowFocusReason, false}, {Qt::TabFocusReason, true}, {Qt::BacktabFocusReason, true},
        {Qt::MouseFocusReason, false}, {Qt::OtherFocusReason, false}};
    for (const auto& [name, control] : controls) {
        // The reference picture is taken while the focus is elsewhere: on root for the first
        // control, on the previous control for the later ones.
        const QImage unfocused = control->grab().toImage();
        for (const auto& [reason, ring] : reasons) {
            // Focus goes back to root each round because setting it on a widget that already has
            // it sends no new focus event, and the new reason would not arrive. Mouse follows
            // Backtab in the list, so a ring left over from the keyboard would be caught.
            root.setFocus(Qt::OtherFocusReason);
            control->setFocus(reason);
            ASSERT_TRUE(control->hasFocus()) << name;
            EXPECT_EQ(control->grab().toImage() != unfocused, ring) << name << " focused for reason " << reason;
        }
    }

    // A click on a button leaves the focus where it was.
    root.setFocus(Qt::OtherFocusReason);
    t::press(button, {14, 14});
    t::release(button, {14, 14});
    t::press(segment->segment(1), {5, 5});
    t::release(segment->segment(1), {5, 5});
    EXPECT_TRUE(root.hasFocus());
    // The selection has moved from 0 to 1, which proves that the click arrived and that root did
    // not keep the focus merely because the press missed.
    EXPECT_EQ(segment->selection(), 1);
}
