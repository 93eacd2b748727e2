/*
 * Strokes an antialiased rounded outline and restores the painter's state afterwards.
 */
#include "ui/design/FocusRing.h"

#include <QPainter>

#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {
constexpr double width = 1.5;
}

void paintFocusRing(QPainter& painter, const QRectF& bounds, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(PlatformColors::focusRing(), width));
    // A pen straddles its path: moving the path in by 0.75 keeps the 1.5 stroke within the bounds.
    const double inset = width / 2;
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    painter.restore();
}

}  // namespace harlune::ui
