/*
 * Fills the widget with white at a tenth of the set opacity, so 1 paints white at 0.1 and 0.5
 * paints it at 0.05.
 */
#include "ui/design/Divider.h"

#include <QPainter>

#include "ui/design/PlatformColors.h"

namespace harlune::ui {

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), PlatformColors::withOpacity(Qt::white, 0.1 * opacity_));
}

}  // namespace harlune::ui
