/*
 * Draws a check box into an image and measures how bright its texts come out, because a palette
 * can be right while the drawing uses another colour.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "ui/design/PlatformColors.h"
#include "ui/routing/DeviceCheckBox.h"
#include "ui/routing/DeviceLabel.h"
#include "ui/support/FakeMixerRoutingModel.h"

using namespace harlune;
using namespace harlune::ui;

namespace {

// The brightest grey `widget` draws, over black.
int brightest(QWidget& root, const QWidget* widget) {
    QImage image(root.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // Draws the children without the window's background, so the black fill stays behind the text.
    root.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRect area(widget->mapTo(&root, QPoint(0, 0)), widget->size());
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // The maximum finds the solid core of a stroke; the softened edges are darker.
        for (int x = area.left(); x <= area.right(); ++x) most = std::max(most, qGray(image.pixel(x, y)));
    }
    return most;
}

}  // namespace

TEST(DeviceCheckBox, ItsLabelDrawsInItsOwnColoursNotTheButtonsTextColour) {
    QWidget root;
    root.setPalette(PlatformColors::darkPalette());  // a button's text is primary there
    auto* box = new DeviceCheckBox(&root);
    box->setState(testsupport::outputDevice(1, "Studio Display", "display"), false, true, true);
    box->setGeometry(0, 0, 300, 26);
    root.resize(300, 26);
    root.show();

    // White text of opacity a over black gives the grey 255 * a: 0.5 would give 128. The checks
    // allow 8 either way.
    const int secondary = qRound(255 * PlatformColors::secondaryLabel().alphaF());
    const int primary = qRound(255 * PlatformColors::primaryLabel().alphaF());
    EXPECT_NEAR(brightest(root, box->label()->disabledNote()), secondary, 8);
    EXPECT_NEAR(brightest(root, box->label()->name()), primary, 8);
}
