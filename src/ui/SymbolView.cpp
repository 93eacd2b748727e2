/*
 * A widget of fixed size that paints one symbol, centred, through SymbolImage.
 */
#include "ui/SymbolView.h"

#include <cmath>

#include <QPainter>

#include "ui/AccessibilityHidden.h"
#include "ui/SymbolImage.h"

namespace harlune::ui {

SymbolView::SymbolView(QString symbol, double pointSize, const QColor& color, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), pointSize_(pointSize), color_(color) {
    // Rounded up so that the box fits: 13 points need 16.25, so the widget is 17 wide.
    // paintEvent() derives the same box from pointSize_.
    const int side = static_cast<int>(std::ceil(SymbolImage::box(pointSize, {}).width()));
    setFixedSize(side, side);
    hideFromAccessibility(this);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolImage::paint(painter, symbol_, SymbolImage::box(pointSize_, QRectF(rect()).center()), color_);
}

}  // namespace harlune::ui
