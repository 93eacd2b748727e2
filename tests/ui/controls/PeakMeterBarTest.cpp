/*
 * Checks the level bar of a slider at three depths: the plain geometry of PeakMeterBar, the pixels
 * an HRSlider renders in three themes, and whether a change of level causes a repaint. The sliders
 * are 204 wide with a track of 200, so a level becomes level × 200 × ratio device pixels. The
 * repaint test rests on the same rounding as the geometry test: levels that land on one device
 * pixel look alike and must not cost a paint.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QApplication>
#include <QImage>

#include "ui/UiTestSupport.h"
#include "ui/controls/HRSlider.h"
#include "ui/controls/PeakMeterBar.h"
#include "ui/design/HRAppearanceKey.h"

using namespace harlune::ui;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // Returning false lets the event go on to the widget, so counting doesn't stop it from
        // painting.
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void flushPaints() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

TEST(PeakMeterBar, ItsLengthIsTheLevelOfTheTrackInWholeDevicePixels) {
    const QRectF slider(0, 0, 204, 24);  // a track 200 wide
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double level;
        double ratio;
        int length;
    };
    // The length is rounded to the nearest device pixel: 0.501 × 200 = 100.2 gives 100, and 0.503
    // × 200 = 100.6 gives 101. Levels beyond the ends are clamped, 1.7 to the full 200 and -0.2 to
    // 0, and NaN draws nothing.
    const std::vector<Case> cases{
        {0, 1, 0},   {0.5, 1, 100},  {0.5, 2, 200},   {0.501, 1, 100}, {0.503, 1, 101},
        {1, 2, 400}, {1.7, 1, 200},  {-0.2, 1, 0},    {nan, 1, 0},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(PeakMeterBar::length(slider, test.level, test.ratio), test.length) << test.level << " at " << test.ratio;
    }
    EXPECT_TRUE(PeakMeterBar::rect(slider, 0, 1).isEmpty());
    // The length goes in as device pixels and the rectangle comes out in points, so 200 at ratio 2
    // is 100 wide.
    const QRectF half = PeakMeterBar::rect(slider, 200, 2);
    EXPECT_DOUBLE_EQ(half.width(), 100);
    EXPECT_DOUBLE_EQ(half.height(), PeakMeterBar::thickness);
    EXPECT_GE(half.top(), 18) << "below the 12-point track centred in the slider";
    EXPECT_LE(half.bottom(), 24);
}

TEST(PeakMeterBar, BothSliderVariantsDrawItOpaqueInTheirFillsColour) {
    for (HRAppearance theme : {HRAppearance::standard, HRAppearance::midnight, HRAppearance::original}) {
        SCOPED_TRACE(toString(theme).data());
        QWidget root;
        HRAppearanceKey::set(&root, theme);
        HRSlider slider("Music volume", &root);
        slider.resize(204, HRSlider::height);
        slider.setValue(0);  // the knob out of the way, at the left
        const auto sample = [&](float level) {
            slider.setMeter(level);
            QImage image(slider.size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            // Without DrawWindowBackground the image stays transparent where the slider paints
            // nothing, so an alpha of 0 proves there is no bar.
            slider.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            const QRectF band = PeakMeterBar::band(QRectF(slider.rect()));
            return image.pixelColor(QPointF(band.center().x() * 2, band.center().y() * 2).toPoint());
        };
        EXPECT_EQ(sample(0).alpha(), 0) << "no level, no bar";
        const QColor bar = sample(1);
        EXPECT_EQ(bar.alpha(), 255);
        // The middle of the original's blue-to-teal gradient, or the theme's flat tint.
        const QColor fill = theme == HRAppearance::original ? QColor::fromRgbF(0.16f, 0.695f, 0.855f) : tint(theme);
        EXPECT_NEAR(bar.redF(), fill.redF(), 0.05);
        EXPECT_NEAR(bar.greenF(), fill.greenF(), 0.05);
        EXPECT_NEAR(bar.blueF(), fill.blueF(), 0.05);
    }
}

TEST(PeakMeterBar, TheSliderRepaintsOnlyWhenTheDrawnLengthChanges) {
    HRSlider slider("Music volume");
    slider.resize(204, HRSlider::height);
    slider.show();
    flushPaints();
    PaintCounter counter;
    slider.installEventFilter(&counter);
    // The change in level that moves the bar by one device pixel, 0.005 at ratio 1. A quarter of
    // it takes 100 to 100.25, which still rounds to 100.
    const double pixel = 1.0 / (200 * slider.devicePixelRatioF());

    const std::vector<std::pair<float, bool>> steps{
        {0.5f, true},                                // a new length
        {static_cast<float>(0.5 + pixel / 4), false},  // the same pixel
        {0.5f * 0.9999f, false},
        {static_cast<float>(0.5 + 2 * pixel), true},
        {0.0f, true},
        {0.0f, false},
    };
    for (const auto& [level, repaints] : steps) {
        counter.paints = 0;
        slider.setMeter(level);
        flushPaints();
        EXPECT_EQ(counter.paints > 0, repaints) << level;
        // The level is kept even when it's too small a change to draw.
        EXPECT_EQ(slider.meter(), level);
    }
}
