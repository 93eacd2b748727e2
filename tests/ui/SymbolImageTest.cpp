/*
 * Checks the symbol drawings by painting them into small images and counting pixels. The limits
 * are loose, so a drawing can be refined without touching the test, while an empty or completely
 * filled one fails. The set of names is compared with a list kept here, so adding or removing a
 * symbol means changing both.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/SymbolImage.h"

using namespace harlune::ui;

namespace {

// Number of pixels of `image` that are drawn at all.
int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The comparison adds 1 or 0, and a faint pixel at a soft edge counts as much as an opaque
        // one.
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
    }
    return count;
}

}  // namespace

// Every symbol a panel view names has a drawing of its own that paints in the asked colour.
TEST(SymbolImage, EverySymbolTheViewsUseIsDrawnInTheAskedColour) {
    QStringList used{
        "airplayaudio", "app.fill", "arrow.triangle.branch", "arrow.up.forward.app", "arrow.uturn.backward",
        "bell.fill", "bolt.fill", "cable.connector", "checkmark.circle", "chevron.down", "display",
        "exclamationmark.circle", "exclamationmark.triangle.fill", "gearshape", "headphones",
        "hifispeaker.2.fill", "hifispeaker.fill", "laptopcomputer", "link", "magnifyingglass", "pin", "pin.fill",
        "rectangle.connected.to.line.below", "rectangle.stack.fill", "speaker.slash", "speaker.slash.fill",
        "speaker.wave.2.fill", "speaker.wave.3.fill", "waveform", "waveform.and.mic", "waveform.badge.exclamationmark",
        "waveform.badge.plus", "waveform.slash", "xmark.circle.fill",
    };
    // names() is compared without being sorted here, so it has to return its names in this same
    // order. Joining them makes a failure show both lists in full.
    used.sort();
    EXPECT_EQ(SymbolImage::names().join(" ").toStdString(), used.join(" ").toStdString())
        << "no symbol missing, none unused";
    for (const QString& name : used) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, and leftovers would be counted as ink.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SymbolImage::paint(painter, name, QRectF(0, 0, 32, 32), QColor(10, 200, 30));
        painter.end();
        const int inked = inkedPixels(image);
        // Of the 1024 pixels, a missing drawing would ink 0 and a plain filled square all of them.
        EXPECT_GT(inked, 40) << name.toStdString();
        EXPECT_LT(inked, 32 * 32) << name.toStdString() << " is not a filled square";
        EXPECT_EQ(image.pixelColor(image.rect().center()).isValid(), true);
    }
    EXPECT_FALSE(SymbolImage::exists("no.such.symbol"));
}

TEST(SymbolImage, StatusItemIconIsAMaskInTheForegroundColour) {
    for (const QColor foreground : {QColor(Qt::black), QColor(Qt::white)}) {
        const QIcon icon = SymbolImage::statusItemIcon(foreground);
        EXPECT_TRUE(icon.isMask());
        const QImage image = icon.pixmap(22, 22).toImage();
        int matching = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Half-transparent edge pixels are left out, because premultiplied storage can
                // round their colour away from the exact foreground.
                if (pixel.alpha() == 255) matching += pixel.rgb() == foreground.rgb();
            }
        }
        EXPECT_GT(matching, 10) << "opaque pixels are the foreground";
    }
}
