/*
 * Paints one symbol at a size fixed at construction; the setters only schedule a repaint, since
 * neither symbol nor colour affects the size hint.
 */
#include "ui/design/SymbolView.h"

#include <cmath>

#include <QPainter>

#include "ui/design/AccessibilityHidden.h"
#include "ui/design/SymbolImage.h"

namespace harlune::ui {

SymbolView::SymbolView(QString symbol, double pointSize, QColor color, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), pointSize_(pointSize), color_(std::move(color)) {
    // Fixed both ways, so layouts keep the view at its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hideFromAccessibility(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(QString symbol) {
    if (symbol == symbol_) return;
    symbol_ = std::move(symbol);
    update();
}

void SymbolView::setColor(QColor color) {
    if (color == color_) return;
    color_ = std::move(color);
    update();
}

QSize SymbolView::sizeHint() const {
    const QRectF box = SymbolImage::box(pointSize_, {});
    // Rounded up so the box is not clipped: size 13 gives 16.25, so 17.
    const int side = static_cast<int>(std::ceil(box.width()));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred at its own size, so a larger widget gains empty room around the symbol, not a larger
    // symbol.
    SymbolImage::paint(painter, symbol_, SymbolImage::box(pointSize_, QRectF(rect()).center()), color_);
}

}  // namespace harlune::ui
