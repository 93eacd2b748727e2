/*
 * Paints a check box into a rectangle the caller chooses and restores the painter's state
 * afterwards.
 */
#include "ui/design/CheckBoxIndicator.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {
constexpr double radius = 3.5;
constexpr double disabledOpacity = 0.45;
}  // namespace

void paintCheckBoxIndicator(QPainter& painter, const QRectF& box, bool ticked, bool enabled, HRAppearance theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplied, so it adds to a fade already set: 0.6 becomes 0.27.
    if (!enabled) painter.setOpacity(painter.opacity() * disabledOpacity);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    if (ticked) {
        painter.fillPath(shape, accent(theme));
        QPainterPath tick;
        // The tick's points are fractions of the box, so it scales with it. In a 14 × 14 box at
        // the origin they are (3.5, 7.28), (6.02, 9.8) and (10.64, 4.2).
        tick.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
        tick.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.30);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(tick);
    } else {
        painter.fillPath(shape, PlatformColors::withOpacity(Qt::white, 0.08));
        // The pen is centred on the edge, so the outline reaches half a unit outside the box.
        painter.setPen(QPen(PlatformColors::secondaryLabel(), 1));
        painter.drawPath(shape);
    }
    painter.restore();
}

}  // namespace harlune::ui
