/*
 * Holds a button down, lets the event loop run until the press feedback settles, and reads the
 * scale and opacity that HRPressStyle leaves on a painter. Doing so with and without ReduceMotion
 * shows that dimming stays while shrinking goes.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/UiTestSupport.h"
#include "ui/controls/HRIconButton.h"
#include "ui/design/HRPressStyle.h"
#include "ui/design/ReduceMotion.h"

using namespace harlune::ui;
namespace t = harlune::ui::testsupport;

namespace {

// The scale and opacity a held-down button paints with once the press feedback has settled.
std::pair<double, double> settledPress() {
    HRIconButton button("pin", "Pin");
    auto* style = new HRPressStyle(&button);
    QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
    button.setDown(true);
    auto paint = [&] {
        QPainter painter(&image);
        style->apply(painter, QRectF(0, 0, 28, 28));
        return std::make_pair(painter.transform().m11(), painter.opacity());
    };
    paint();  // starts the ease towards pressed
    // Waits for the opacity, which changes in both modes. With reduced motion the scale stays 1,
    // so waiting for it to shrink would never succeed.
    t::runEventsUntil([&] { return paint().second <= HRPressStyle::pressedOpacity + 1e-6; });
    return paint();
}

}  // namespace

TEST(HRPressStyle, APressedButtonShrinksAndDimsButWithReduceMotionOnlyDims) {
    const auto [scale, opacity] = settledPress();
    EXPECT_NEAR(scale, HRPressStyle::pressedScale, 1e-6);
    EXPECT_NEAR(opacity, 0.85, 1e-6);

    ReduceMotion::set(true);
    const auto [reducedScale, reducedOpacity] = settledPress();
    // The setting is shared, so it's restored before anything else runs.
    ReduceMotion::set(false);
    EXPECT_DOUBLE_EQ(reducedScale, 1.0);
    EXPECT_NEAR(reducedOpacity, 0.85, 1e-6);
}
