#include "ui/FocusRing.h"

#include <QPainter>
#include <QWidget>

#include "ui/HRAppearanceKey.h"
#include "ui/PlatformColors.h"

namespace harlune::ui {

void paintFocusRing(QPainter& painter, const QWidget* control, const QRectF& shape, double radius) {
    if (!control->hasFocus()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(PlatformColors::faded(accent(HRAppearanceKey::of(control)), 0.8), 2));
    painter.drawRoundedRect(shape.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

}  // namespace harlune::ui
