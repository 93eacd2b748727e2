/*
 * Eases a button's pressed state and applies it to the painter, each step of the animation causing
 * the next paint.
 */
#include "ui/design/HRPressStyle.h"

#include <QAbstractButton>
#include <QPainter>

#include "ui/design/HRMotion.h"
#include "ui/design/ReduceMotion.h"

namespace harlune::ui {

HRPressStyle::HRPressStyle(QAbstractButton* button)
    : QObject(button), button_(button), pressed_(new HRAnimatedValue(button, 0)) {}

void HRPressStyle::apply(QPainter& painter, const QRectF& bounds) {
    // Reading the state while painting also catches setDown(), which emits no signal.
    pressed_->animateTo(button_->isDown() ? 1 : 0, HRMotion::press());
    const double progress = pressed_->value();
    // Multiplies any opacity already set; halfway through the press the factor is 0.925.
    painter.setOpacity(painter.opacity() * (1 + (pressedOpacity - 1) * progress));
    if (ReduceMotion::isOn()) return;
    const double scale = 1 + (pressedScale - 1) * progress;
    // Scaling works about the origin, so the centre is moved there and back.
    painter.translate(bounds.center());
    painter.scale(scale, scale);
    painter.translate(-bounds.center());
}

}  // namespace harlune::ui
