#include <gtest/gtest.h>

#include <cmath>

#include "gallery/Gallery.h"
#include "ui/controls/HROriginalSliderCell.h"
#include "ui/controls/HRSlider.h"
#include "ui/controls/PeakMeterBar.h"
#include "ui/mixer/AppChannelView.h"

using namespace harlune::ui;
using harlune::gallery::Gallery;
using harlune::gallery::Sheet;

namespace {

// The application cards as the gallery draws them, in every theme at both pixel ratios: what is
// checked here is what a user sees.
class AppCardGalleryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gallery = new Gallery();
        harlune::gallery::addChannelSheets(*gallery);
    }
    static void TearDownTestSuite() {
        delete gallery;
        gallery = nullptr;
    }

    static const Sheet& cards(HRAppearance theme) {
        const Sheet* found = gallery->find(QString("%1-app-card").arg(toString(theme).data()));
        if (!found) throw std::runtime_error("no app-card sheet");
        return *found;
    }

    static inline Gallery* gallery = nullptr;
};

double luminance(const QColor& color) {
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// The level meter reads at a glance in every theme: at least 3:1 against the panel behind it and at
// least 3 pixels thick at ratio 1 (6 at ratio 2), and as long as the level the row sends, which
// after a gain of 50 % is a quarter of the track for a full-scale signal.
TEST_F(AppCardGalleryTest, TheLevelMeterStandsOutAndIsAsLongAsTheLevel) {
    const std::vector<std::pair<QString, double>> meters{{"meter 0", 0}, {"meter 0.4", 0.4}, {"meter 1", 1}, {"meter 0.25 at 50%", 0.25}};
    for (HRAppearance theme : allAppearances) {
        const Sheet& sheet = cards(theme);
        for (const auto& [state, level] : meters) {
            const auto* card = static_cast<AppChannelView*>(sheet.control(state));
            ASSERT_NE(card, nullptr) << state.toStdString();
            const HRSlider* slider = card->slider();
            const QRectF band = PeakMeterBar::band(QRectF(slider->rect()));
            const QRectF track = HROriginalSliderCell::trackRect(QRectF(slider->rect()));
            for (qreal ratio : Gallery::ratios) {
                SCOPED_TRACE(sheet.name.toStdString() + " " + state.toStdString() + " at " + std::to_string(ratio));
                const QImage& picture = sheet.pictures.at(ratio);
                const auto pixel = [&](QPointF local) {
                    return picture.pixelColor((slider->mapTo(sheet.root.get(), local) * ratio).toPoint());
                };
                // Halfway along what the level covers, well left of the knob.
                const double x = track.left() + std::max(level, 0.1) * track.width() / 2;
                // The panel just below the bar, where the slider draws nothing.
                const QColor behind = pixel({x, band.bottom() + 0.5});
                int thickness = 0;
                double strongest = 1;
                for (double y = band.top() - 2; y < band.bottom() + 1; y += 1 / ratio) {
                    const double c = contrast(pixel({x, y + 0.5 / ratio}), behind);
                    strongest = std::max(strongest, c);
                    if (c >= 3) ++thickness;
                }
                int length = 0;
                for (double along = track.left(); along < track.right(); along += 1 / ratio) {
                    if (contrast(pixel({along + 0.5 / ratio, band.center().y()}), behind) >= 3) ++length;
                }
                if (level == 0) {
                    EXPECT_LT(strongest, 1.2) << "no level, no bar";
                    continue;
                }
                EXPECT_GE(strongest, 3.0);
                EXPECT_GE(thickness, 3 * ratio) << "contrast " << strongest;
                if (level < 1) {  // a full bar ends under the knob
                    EXPECT_NEAR(length, level * track.width() * ratio, 2 * ratio);
                }
            }
        }
    }
}
