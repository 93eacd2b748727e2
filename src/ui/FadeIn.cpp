#include "ui/FadeIn.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

#include "ui/ReduceMotion.h"

namespace harlune::ui {

void fadeIn(QWidget* widget, const HRMotion& motion) {
    if (ReduceMotion::isOn()) return;
    // An effect redraws its widget through an offscreen picture, so it is there only while fading.
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(static_cast<int>(motion.duration.count()));
    animation->setEasingCurve(motion.curve);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    animation->start();
}

}  // namespace harlune::ui
