/*
 * Paints the brand tile: a rounded rectangle with a blue-to-teal gradient and a white waveform
 * symbol on top. The corner radius and the symbol's inset both follow the width, so the mark keeps
 * its proportions at different sizes.
 */
#include "ui/HRBrandMark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/SymbolImage.h"

namespace harlune::ui {

HRBrandMark::HRBrandMark(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

QRectF HRBrandMark::symbolRect(const QRectF& frame) {
    // A frame 40 wide gives an inset of 8 on each side, leaving 24 for the symbol.
    const double inset = 0.2 * frame.width();
    return frame.adjusted(inset, inset, -inset, -inset);
}

void HRBrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    QLinearGradient gradient(frame.left(), 0, frame.right(), 0);
    gradient.setColorAt(0, QColor::fromRgbF(0.20f, 0.60f, 0.95f));
    gradient.setColorAt(1, QColor::fromRgbF(0.12f, 0.79f, 0.76f));
    QPainterPath tile;
    tile.addRoundedRect(frame, cornerRadius(frame.width()), cornerRadius(frame.width()));
    painter.fillPath(tile, gradient);
    SymbolImage::paint(painter, QStringLiteral("waveform"), symbolRect(frame), Qt::white);
}

}  // namespace harlune::ui
