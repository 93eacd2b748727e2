#include <gtest/gtest.h>

#include <cmath>

#include "gallery/Gallery.h"
#include "ui/controls/DelaySliderCell.h"
#include "ui/controls/HROriginalSliderCell.h"
#include "ui/controls/HRSegment.h"
#include "ui/controls/HRSegmentButton.h"
#include "ui/controls/HRSlider.h"
#include "ui/controls/MillisecondDelaySlider.h"
#include "ui/controls/SyncDelaySlider.h"

using namespace harlune::ui;
using harlune::gallery::Gallery;
using harlune::gallery::Sheet;

namespace {

// The gallery's pictures, made once for all the tests here: the samples below are taken from what
// the gallery writes, at both pixel ratios.
class GalleryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gallery = new Gallery();
        harlune::gallery::addControlSheets(*gallery);
    }
    static void TearDownTestSuite() {
        delete gallery;
        gallery = nullptr;
    }

    static const Sheet& sheet(const QString& name) {
        const Sheet* found = gallery->find(name);
        if (!found) throw std::runtime_error("no sheet " + name.toStdString());
        return *found;
    }

    // The colour the picture at `ratio` has at `local` in `control`'s coordinates.
    static QColor sample(const Sheet& sheet, qreal ratio, const QWidget* control, QPointF local) {
        const QPointF logical = control->mapTo(sheet.root.get(), local);
        return sheet.pictures.at(ratio).pixelColor((logical * ratio).toPoint());
    }

    static inline Gallery* gallery = nullptr;
};

bool closeTo(const QColor& a, const QColor& b, int tolerance = 4) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor& color) {
    return color.name().toStdString();
}

QColor mix(const QColor& from, const QColor& to, double t) {
    auto lerp = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(lerp(from.red(), to.red()), lerp(from.green(), to.green()), lerp(from.blue(), to.blue()));
}

const QColor white(255, 255, 255);
const QColor blue = QColor::fromRgbF(0.20f, 0.60f, 0.95f);
const QColor teal = QColor::fromRgbF(0.12f, 0.79f, 0.76f);

}  // namespace

// Every picture exists at both ratios at the right size, and its panel background near the
// bottom-trailing corner is the theme's: where the highlight has faded out, the theme layer alone.
TEST_F(GalleryTest, EveryPictureIsRenderedAtBothRatiosOnItsThemesBackground) {
    const std::map<HRAppearance, QColor> corners{
        {HRAppearance::standard, QColor(34, 34, 39)},  // the material's dark tint at 0.96 over black
        {HRAppearance::classic, QColor(8, 26, 26)},    // the gradient's end, sRGB (0.03, 0.10, 0.10)
        {HRAppearance::midnight, QColor(9, 10, 17)},   // sRGB (0.035, 0.04, 0.065)
        {HRAppearance::original, QColor(8, 26, 26)},
    };
    ASSERT_EQ(gallery->sheets().size(), 4u * 7 + 2);
    for (const auto& sheet : gallery->sheets()) {
        ASSERT_EQ(sheet->pictures.size(), 2u) << sheet->name.toStdString();
        for (const auto& [ratio, image] : sheet->pictures) {
            SCOPED_TRACE(sheet->name.toStdString() + " at ratio " + std::to_string(ratio));
            EXPECT_EQ(image.size(), sheet->root->size() * ratio);
            const QPointF corner(sheet->root->width() - 1.5, sheet->root->height() - 1.5);
            const QColor shown = image.pixelColor((corner * ratio).toPoint());
            const QColor expected = sheet->theme ? corners.at(*sheet->theme) : white;  // the status item's white tray
            EXPECT_TRUE(closeTo(shown, expected, 3)) << describe(shown);
        }
    }
}

// Each volume slider's knob is where its value puts it, its fill starts in the theme's colour, and
// the original's gradient runs from blue towards teal along the whole track.
TEST_F(GalleryTest, SlidersShowTheirKnobAndFillWhereTheirValuePutsThem) {
    for (HRAppearance theme : allAppearances) {
        const Sheet& sliders = sheet(QString("%1-slider").arg(toString(theme).data()));
        for (const auto& [state, widget] : sliders.rows) {
            const auto* control = static_cast<HRSlider*>(widget)->control();
            const QRectF knob = HROriginalSliderCell::knobRect(control->rect(), control->fraction());
            const QRectF track = HROriginalSliderCell::trackRect(control->rect());
            for (qreal ratio : Gallery::ratios) {
                SCOPED_TRACE(sliders.name.toStdString() + " " + state.toStdString() + " at " + std::to_string(ratio));
                const QColor centre = sample(sliders, ratio, control, knob.center());
                if (control->isEnabled()) {
                    EXPECT_EQ(centre, white);
                } else {
                    EXPECT_TRUE(centre.red() > 60 && centre.red() < 160) << "dimmed knob " << describe(centre);
                }
                // Just left of the knob lies the fill or the bare track, never the knob's white.
                EXPECT_NE(sample(sliders, ratio, control, knob.center() - QPointF(12, 0)), white);
                if (control->fraction() < 0.1 || control->isMuted() || !control->isEnabled()) continue;
                const QColor start = sample(sliders, ratio, control, track.topLeft() + QPointF(3, 6));
                const QColor expected = theme == HRAppearance::original ? blue : tint(theme);
                EXPECT_TRUE(closeTo(start, expected, 6)) << "fill " << describe(start);
                if (theme == HRAppearance::original) {
                    // The gradient spans the whole track: beside the knob it has nearly reached teal.
                    const QPointF beside(knob.left() - 3, track.center().y());  // clear of a focus ring
                    const double t = (beside.x() - track.left()) / track.width();
                    const QColor shown = sample(sliders, ratio, control, beside);
                    EXPECT_TRUE(closeTo(shown, mix(blue, teal, t), 8)) << "gradient at " << t << ": " << describe(shown);
                }
            }
        }
    }
}

TEST_F(GalleryTest, DelaySlidersShowTheirKnobAtTheirMilliseconds) {
    for (HRAppearance theme : allAppearances) {
        const Sheet& delays = sheet(QString("%1-sync-delay-slider").arg(toString(theme).data()));
        for (const auto& [state, widget] : delays.rows) {
            const auto* slider = static_cast<SyncDelaySlider*>(widget)->slider();
            const QRectF knob = slider->knobRect();
            for (qreal ratio : Gallery::ratios) {
                SCOPED_TRACE(delays.name.toStdString() + " " + state.toStdString() + " at " + std::to_string(ratio));
                const QColor centre = sample(delays, ratio, slider, knob.center());
                if (slider->isEnabled()) {
                    EXPECT_EQ(centre, white);
                } else {
                    EXPECT_TRUE(centre.red() > 100 && centre.red() < 200) << "dimmed knob " << describe(centre);
                }
                EXPECT_NE(sample(delays, ratio, slider, knob.center() + QPointF(12, 0)), white);
            }
        }
    }
}

// The accent gradient runs from the theme's accent at the leading edge to its tint at the trailing
// edge, on the selected segment and on the accent icon button alike.
TEST_F(GalleryTest, AccentFillsRunFromAccentToTint) {
    for (HRAppearance theme : allAppearances) {
        const Sheet& segments = sheet(QString("%1-segment").arg(toString(theme).data()));
        const Sheet& buttons = sheet(QString("%1-icon-button").arg(toString(theme).data()));
        const QWidget* highlighted = static_cast<HRSegment*>(segments.control("Apps selected"))->segment(0);
        const QWidget* button = buttons.control("accent");
        for (const QWidget* control : {highlighted, button}) {
            const Sheet& owner = control == button ? buttons : segments;
            const double middle = control->height() / 2.0;
            for (qreal ratio : Gallery::ratios) {
                SCOPED_TRACE(owner.name.toStdString() + " at " + std::to_string(ratio));
                const QColor leading = sample(owner, ratio, control, {2.5, middle});
                const QColor trailing = sample(owner, ratio, control, {control->width() - 2.5, middle});
                EXPECT_TRUE(closeTo(leading, accent(theme), 12)) << describe(leading);
                EXPECT_TRUE(closeTo(trailing, tint(theme), 12)) << describe(trailing);
            }
        }
    }
}
