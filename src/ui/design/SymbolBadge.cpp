/*
 * Paints a filled circle over a fixed square and a symbol around the same centre, both taken from
 * the Look stored at construction.
 */
#include "ui/design/SymbolBadge.h"

#include <QPainter>

#include "ui/design/AccessibilityHidden.h"
#include "ui/design/SymbolImage.h"

namespace harlune::ui {

SymbolBadge::SymbolBadge(Look look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {
    setFixedSize(look_.diameter, look_.diameter);
    // Mouse events pass to whatever lies beneath, so the badge never blocks a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hideFromAccessibility(this);
}

void SymbolBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look_.fill);
    painter.drawEllipse(QRectF(rect()));
    SymbolImage::paint(painter, look_.symbol, SymbolImage::box(look_.symbolPointSize, QRectF(rect()).center()),
                       look_.symbolColor);
}

}  // namespace harlune::ui
