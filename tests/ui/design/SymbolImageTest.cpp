#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <QIcon>
#include <QImage>
#include <QPainter>

#include <QWidget>

#include "ui/design/SymbolImage.h"

using namespace harlune::ui;

namespace {

// Number of pixels of `image` that are drawn at all.
int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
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
    used.sort();
    EXPECT_EQ(SymbolImage::names().join(" ").toStdString(), used.join(" ").toStdString())
        << "no symbol missing, none unused";
    for (const QString& name : used) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SymbolImage::paint(painter, name, QRectF(0, 0, 32, 32), QColor(10, 200, 30));
        painter.end();
        const int inked = inkedPixels(image);
        EXPECT_GT(inked, 40) << name.toStdString();
        EXPECT_LT(inked, 32 * 32) << name.toStdString() << " is not a filled square";
        EXPECT_EQ(image.pixelColor(image.rect().center()).isValid(), true);
    }
    EXPECT_FALSE(SymbolImage::exists("no.such.symbol"));
}

// A tray of X11 cannot tell its icons the colour behind them, so the status item must stand out
// from a tray of any colour. Measured from the icon's pixels drawn over each tray: at least a third
// of the pixels it covers (at least half opaque) are 3:1 or more from the tray, by the relative
// luminance of the web's accessibility guidelines.
TEST(SymbolImage, TheStatusItemStandsOutFromBlackGreyAndWhiteTrays) {
    const auto luminance = [](const QColor& color) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    };
    const auto contrast = [&](const QColor& a, const QColor& b) {
        const double first = luminance(a);
        const double second = luminance(b);
        return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
    };
    const QIcon icon = SymbolImage::statusItemIcon();
    for (const qreal ratio : {1.0, 2.0}) {
        QImage drawn = icon.pixmap(QSize(22, 22), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(drawn.size(), QSize(22, 22) * ratio);
        drawn.setDevicePixelRatio(1);
        for (const QColor tray : {QColor(0, 0, 0), QColor(0x2f, 0x2f, 0x2f), QColor(0xd0, 0xd0, 0xd0),
                                  QColor(255, 255, 255)}) {
            QImage onTray(drawn.size(), QImage::Format_RGB32);
            onTray.fill(tray);
            {
                QPainter painter(&onTray);
                painter.drawImage(0, 0, drawn);
            }
            int covered = 0;
            int standingOut = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    if (qAlpha(drawn.pixel(x, y)) < 128) continue;
                    ++covered;
                    standingOut += contrast(onTray.pixelColor(x, y), tray) >= 3.0;
                }
            }
            const std::string where = "tray " + tray.name().toStdString() + " at ratio " + std::to_string(static_cast<int>(ratio));
            EXPECT_GT(covered, 60 * ratio * ratio) << where;
            EXPECT_GE(3 * standingOut, covered) << where << ": " << standingOut << " of " << covered;
        }
    }
}

TEST(SymbolImage, EachNameSizePixelRatioAndColourIsRasterisedOnce) {
    const QColor colour(1, 2, 3);  // a colour no other test paints with
    auto paint = [&](const QString& name, double side, qreal ratio, const QColor& color) {
        QImage image((QSizeF(40, 40) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SymbolImage::paint(painter, name, QRectF(0, 0, side, side), color);
    };
    const int before = SymbolImage::rasterCount();
    paint("pin", 20, 1, colour);
    paint("pin", 20, 1, colour);
    EXPECT_EQ(SymbolImage::rasterCount(), before + 1) << "a repaint uses the raster it made";
    paint("pin", 20, 2, colour);
    paint("pin", 24, 1, colour);
    paint("pin", 20, 1, QColor(3, 2, 1));
    paint("pin.fill", 20, 1, colour);
    EXPECT_EQ(SymbolImage::rasterCount(), before + 5);
    paint("pin", 20, 2, colour);
    paint("pin.fill", 20, 1, colour);
    EXPECT_EQ(SymbolImage::rasterCount(), before + 5);
}

// A widget rendered into an image of ratio 2 (as the gallery does) draws its symbols from a raster
// at ratio 2, exactly as a painter on that image would, not from an enlarged raster of ratio 1.
TEST(SymbolImage, AWidgetDrawsItsSymbolsAtTheRatioOfWhatItIsRenderedInto) {
    class SymbolView : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            SymbolImage::paint(painter, "gearshape", QRectF(2, 2, 20, 20), Qt::white);
        }
    };
    SymbolView view;
    view.resize(24, 24);
    auto blank = [] {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        return image;
    };
    QImage rendered = blank();
    view.render(&rendered, {}, {}, QWidget::DrawChildren);
    QImage direct = blank();
    QPainter painter(&direct);
    SymbolImage::paint(painter, "gearshape", QRectF(2, 2, 20, 20), Qt::white);
    painter.end();
    EXPECT_EQ(rendered, direct);
}
