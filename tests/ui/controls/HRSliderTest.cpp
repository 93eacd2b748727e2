#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>

#include "ui/UiTestSupport.h"
#include "ui/controls/HROriginalSlider.h"
#include "ui/controls/HRSlider.h"
#include "ui/controls/HRTintedSlider.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/PlatformColors.h"

using namespace harlune::ui;
namespace t = harlune::ui::testsupport;

namespace {

// A volume slider as a card holds it, 220 points wide in a panel of `theme`: its bar runs from
// x 2 to 218 and a 20-point knob travels 196 points, so the knob's centre for a value v sits at
// 12 + 196 × v.
class Panel {
public:
    explicit Panel(HRAppearance theme) {
        HRAppearanceKey::set(&root, theme);
        root.resize(240, 40);
        slider = new HRSlider("Volume", &root);
        slider->setGeometry(0, 0, 220, HRSlider::height);
        QObject::connect(slider, &HRSlider::valueChanged, [this](double value) { edits.push_back(value); });
        QObject::connect(slider, &HRSlider::committed, [this] { ++commits; });
        root.show();  // lays the slider out
    }

    QWidget* control() const { return slider->control(); }
    static double knobX(double value) { return 12 + 196 * value; }
    static QPointF at(double value) { return {knobX(value), 12}; }

    QWidget root;
    HRSlider* slider;
    std::vector<double> edits;  // every value the user set
    int commits = 0;
};

// The slider as drawn on black, at ratio 1.
QImage rendered(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget->render(&image, {}, {}, QWidget::DrawChildren);  // without the palette's window colour
    return image;
}

bool closeTo(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

// A press beside the knob brings the knob under the pointer; the original commits at the press and
// at the release, the other themes only once, at the release.
TEST(HRSlider, AClickOnTheTrackSetsTheValueUnderThePointerInEveryTheme) {
    for (HRAppearance theme : allAppearances) {
        const bool original = theme == HRAppearance::original;
        SCOPED_TRACE(toString(theme).data());
        Panel panel(theme);
        panel.slider->setValue(0.8);

        t::press(panel.control(), Panel::at(0.3));
        ASSERT_FALSE(panel.edits.empty());
        EXPECT_NEAR(panel.edits.back(), 0.3, 0.003);
        EXPECT_EQ(panel.commits, original ? 1 : 0);
        t::drag(panel.control(), Panel::at(0.4));
        EXPECT_EQ(panel.commits, original ? 1 : 0) << "a drag only edits";
        t::release(panel.control(), Panel::at(0.4));
        EXPECT_NEAR(panel.slider->value(), 0.4, 0.003);
        EXPECT_EQ(panel.commits, original ? 2 : 1);

        // Grabbing the knob off its centre leaves the value where it is.
        panel.edits.clear();
        t::press(panel.control(), Panel::at(0.4) + QPointF(6, 0));
        t::release(panel.control(), Panel::at(0.4) + QPointF(6, 0));
        EXPECT_TRUE(panel.edits.empty());
        EXPECT_NEAR(panel.slider->value(), 0.4, 0.003);
    }
}

TEST(HRSlider, ArrowKeysStepByOnePercentAndPageKeysByTen) {
    const std::vector<std::pair<int, double>> keys{
        {Qt::Key_Right, 0.51}, {Qt::Key_Up, 0.51},       {Qt::Key_Left, 0.49},
        {Qt::Key_Down, 0.49},  {Qt::Key_PageUp, 0.60}, {Qt::Key_PageDown, 0.40},
    };
    for (HRAppearance theme : allAppearances) {
        Panel panel(theme);
        for (const auto& [key, expected] : keys) {
            panel.slider->setValue(0.5);
            t::key(panel.control(), key);
            EXPECT_NEAR(panel.slider->value(), expected, 1e-9) << toString(theme) << " key " << key;
        }
        // In the original every key is an interaction of its own; elsewhere only releases commit.
        EXPECT_EQ(panel.commits, theme == HRAppearance::original ? int(keys.size()) : 0) << toString(theme);
    }
}

// Scrolling a list must not edit the sliders it passes: the wheel reaches only a slider the user
// gave the focus, and then one notch is 1 %.
TEST(HRSlider, TheWheelMovesOnlyAFocusedSliderByOnePercentANotch) {
    for (HRAppearance theme : allAppearances) {
        SCOPED_TRACE(toString(theme).data());
        Panel panel(theme);
        ASSERT_TRUE(t::showActive(panel.root));
        panel.slider->setValue(0.5);

        // Without focus, and with the focus a window hands out as it opens, the turn goes on.
        for (Qt::FocusReason reason : {Qt::NoFocusReason, Qt::ActiveWindowFocusReason}) {
            if (reason == Qt::NoFocusReason) panel.root.setFocus();
            else panel.slider->setFocus(reason);
            EXPECT_FALSE(t::wheel(panel.control(), 120)) << "focus reason " << reason;
        }
        EXPECT_TRUE(panel.edits.empty());
        EXPECT_DOUBLE_EQ(panel.slider->value(), 0.5);

        t::press(panel.control(), Panel::at(0.5));  // a click on the knob gives the focus
        t::release(panel.control(), Panel::at(0.5));
        ASSERT_TRUE(panel.control()->hasFocus());
        EXPECT_TRUE(t::wheel(panel.control(), 120));
        EXPECT_NEAR(panel.slider->value(), 0.51, 1e-9);
        t::wheel(panel.control(), -240);
        EXPECT_NEAR(panel.slider->value(), 0.49, 1e-9);
        // A fine wheel's half notches add up to one step.
        t::wheel(panel.control(), 60);
        EXPECT_NEAR(panel.slider->value(), 0.49, 1e-9);
        t::wheel(panel.control(), 60);
        EXPECT_NEAR(panel.slider->value(), 0.50, 1e-9);
        EXPECT_EQ(panel.edits.size(), 3u);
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

    const QRectF knob = HROriginalSliderCell::knobRect(control->rect(), 0.5);
    t::press(control, knob.center());
    EXPECT_EQ(edits, 0) << "grabbing the knob does not move it";
    EXPECT_EQ(commits, 1);
    t::drag(control, knob.center() + QPointF(20, 0));
    t::drag(control, knob.center() + QPointF(40, 0));
    EXPECT_EQ(edits, 2);
    EXPECT_EQ(commits, 1) << "drag values are written, not committed";
    t::release(control, knob.center() + QPointF(40, 0));
    EXPECT_EQ(commits, 2);
    EXPECT_GT(slider.value(), 0.5);
    EXPECT_LT(slider.value(), 1.0);

    t::key(control, Qt::Key_Right);
    EXPECT_EQ(edits, 3);
    EXPECT_EQ(commits, 3);
}

TEST(HRSlider, ThemeChangeSwapsTheVariantAndKeepsTheModelState) {
    QWidget root;
    HRSlider slider("Volume", &root);
    slider.setValue(0.25);
    slider.setMuted(true);
    EXPECT_FALSE(qobject_cast<HROriginalSlider*>(slider.control()));
    HRAppearanceKey::set(&root, HRAppearance::original);
    auto* original = qobject_cast<HROriginalSlider*>(slider.control());
    ASSERT_TRUE(original);
    EXPECT_EQ(original->value(), 250);
    EXPECT_TRUE(original->isMuted());
    EXPECT_EQ(original->accessibleName(), "Volume");
}

// The model's value reaches the slider without coming back; only the user's changes go out.
TEST(HRSlider, ModelUpdatesNeverFeedBackAndUserChangesDoInEveryTheme) {
    for (HRAppearance theme : allAppearances) {
        Panel panel(theme);
        panel.slider->setValue(0.3333);
        panel.slider->setMuted(true);
        EXPECT_TRUE(panel.edits.empty());
        EXPECT_DOUBLE_EQ(panel.slider->value(), 0.3333) << "muted keeps the value";
        EXPECT_EQ(panel.slider->control()->isMuted(), true);
        EXPECT_EQ(panel.slider->control()->value(), 333);
        panel.slider->setValue(std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(panel.slider->control()->value(), 0) << "a value that is not a number shows as 0";
        EXPECT_TRUE(panel.edits.empty());

        panel.slider->setValue(0.3333);
        panel.slider->control()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        ASSERT_EQ(panel.edits.size(), 1u);
        EXPECT_NEAR(panel.edits[0], 0.343, 1e-9);
    }
}

// The variant and its colours come from the tree the slider is in now, not the one it was made in.
TEST(HRSlider, ASliderBuiltOutsideThePanelTakesThePanelsThemeWhenItJoins) {
    QWidget original;
    QWidget midnight;
    QWidget card;  // destroyed first, so that neither panel deletes it
    auto* slider = new HRSlider("Volume", &card);
    slider->setGeometry(0, 0, 220, HRSlider::height);
    slider->setValue(0.5);
    slider->setMuted(true);
    EXPECT_TRUE(qobject_cast<HRTintedSlider*>(slider->control())) << "outside any panel: standard";

    HRAppearanceKey::set(&original, HRAppearance::original);
    original.resize(240, 40);
    original.show();
    card.setParent(&original);
    card.show();
    auto* variant = qobject_cast<HROriginalSlider*>(slider->control());
    ASSERT_TRUE(variant) << "joining an original panel gives the original variant";
    EXPECT_EQ(variant->value(), 500);
    EXPECT_TRUE(variant->isMuted());
    EXPECT_EQ(variant->accessibleName(), "Volume");

    HRAppearanceKey::set(&midnight, HRAppearance::midnight);
    midnight.resize(240, 40);
    midnight.show();
    card.setParent(&midnight);
    card.show();
    ASSERT_TRUE(qobject_cast<HRTintedSlider*>(slider->control()));
    slider->setMuted(false);
    const QColor fill = rendered(slider).pixelColor(int(Panel::knobX(0.25)), 12);
    EXPECT_TRUE(closeTo(fill, tint(HRAppearance::midnight))) << fill.name().toStdString();
}

// In standard the fill is the desktop's accent of the moment; muted takes the secondary colour.
TEST(HRSlider, FillsFollowTheThemeAndMutedTakesTheSecondaryColour) {
    const QPalette saved = QGuiApplication::palette();
    QPalette orange = saved;
    orange.setColor(QPalette::Highlight, QColor(230, 90, 10));
    const std::vector<std::tuple<HRAppearance, bool, QColor>> cases{
        {HRAppearance::standard, false, QColor(230, 90, 10)},
        {HRAppearance::classic, false, tint(HRAppearance::classic)},
        {HRAppearance::midnight, false, tint(HRAppearance::midnight)},
        // White at 0.55 over the track's white at 0.1, on black: grey 152.
        {HRAppearance::midnight, true, QColor(152, 152, 152)},
        {HRAppearance::original, false, QColor::fromRgbF(0.20f, 0.60f, 0.95f)},  // the gradient's start
    };
    for (const auto& [theme, muted, expected] : cases) {
        Panel panel(theme);
        panel.slider->setValue(0.6);
        panel.slider->setMuted(muted);
        QGuiApplication::setPalette(orange);  // the desktop's accent changes under a slider on screen
        const QImage image = rendered(panel.slider);
        QGuiApplication::setPalette(saved);
        const QColor fill = image.pixelColor(4, 12);
        EXPECT_TRUE(closeTo(fill, expected, 8)) << toString(theme) << " muted " << muted << ": " << fill.name().toStdString();
        EXPECT_EQ(image.pixelColor(int(Panel::knobX(0.6)), 12), QColor(Qt::white)) << "the knob sits at 60 %";
    }
}

// Assistive technology hears "42%", not the slider's raw steps, and can step by 1 %.
TEST(HRSlider, ReadsItsValueAsAPercentage) {
    for (HRAppearance theme : {HRAppearance::standard, HRAppearance::original}) {
        Panel panel(theme);
        panel.slider->setValue(0.42);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(panel.control());
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->role(), QAccessible::Slider);
        EXPECT_EQ(accessible->text(QAccessible::Name), "Volume");
        EXPECT_EQ(accessible->text(QAccessible::Value), "42%");
        ASSERT_TRUE(accessible->valueInterface());
        EXPECT_DOUBLE_EQ(accessible->valueInterface()->currentValue().toDouble(), 42);
        EXPECT_DOUBLE_EQ(accessible->valueInterface()->maximumValue().toDouble(), 100);

        accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
        EXPECT_EQ(accessible->text(QAccessible::Value), "43%");
        accessible->valueInterface()->setCurrentValue(75);
        EXPECT_DOUBLE_EQ(panel.slider->value(), 0.75);
        EXPECT_EQ(panel.edits.size(), 2u);
    }
}
