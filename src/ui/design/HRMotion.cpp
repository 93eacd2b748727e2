/*
 * Runs a number towards a target and repaints the owning widget at each step. The target is
 * remembered apart from the current value, which lets a paint event request the same target over
 * and over without restarting the motion.
 */
#include "ui/design/HRMotion.h"

#include <QVariantAnimation>
#include <QWidget>

namespace harlune::ui {

HRMotion HRMotion::easeOut(std::chrono::milliseconds duration) {
    // The platform's ease-out timing curve: a cubic Bézier through (0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return HRMotion{duration, curve};
}

const HRMotion& HRMotion::press() {
    static const HRMotion motion = easeOut(std::chrono::milliseconds(120));
    return motion;
}

HRAnimatedValue::HRAnimatedValue(QWidget* owner, double initial)
    : QObject(owner), owner_(owner), animation_(new QVariantAnimation(this)), value_(initial), target_(initial) {
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        value_ = value.toDouble();
        owner_->update();
    });
}

void HRAnimatedValue::animateTo(double target, const HRMotion& motion) {
    if (target == target_) return;
    target_ = target;
    animation_->stop();
    // Starting from the current value avoids a jump: a press released at 0.4 eases back from 0.4,
    // over the full duration.
    animation_->setStartValue(value_);
    animation_->setEndValue(target);
    animation_->setDuration(static_cast<int>(motion.duration.count()));
    animation_->setEasingCurve(motion.curve);
    animation_->start();
}

void HRAnimatedValue::jumpTo(double target) {
    // A running animation would otherwise overwrite the value at its next step.
    animation_->stop();
    target_ = target;
    value_ = target;
    owner_->update();
}

}  // namespace harlune::ui
