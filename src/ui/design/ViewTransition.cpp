#include "ui/design/ViewTransition.h"

#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include "ui/design/ReduceMotion.h"
#include "ui/design/ScaleFadeEffect.h"

namespace harlune::ui {

namespace {

// A still picture of a view that has left, drawn where the view stood.
class LeavingPicture : public QWidget {
public:
    LeavingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, picture_); }

private:
    QPixmap picture_;
};

// Runs `widget`'s progress from `from` to `to` through an effect owned by `widget`; `done` runs
// when the run ends, unless a later transition replaced the effect first. The animation belongs
// to the widget, not to the effect, since `done` may delete the effect while the animation ends.
template <class Done>
void run(QWidget* widget, const HRMotion& motion, double scale, double from, double to, Done done) {
    auto* effect = new ScaleFadeEffect(scale, widget);
    effect->setProgress(from);
    widget->setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(widget);
    animation->setDuration(static_cast<int>(motion.duration.count()));
    animation->setEasingCurve(motion.curve);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& value) { effect->setProgress(value.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, effect, done);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

void transitionIn(QWidget* widget, const HRMotion& motion, double scale) {
    if (ReduceMotion::isOn()) return;
    run(widget, motion, scale, 0, 1, [widget] { widget->setGraphicsEffect(nullptr); });
}

void transitionOut(QWidget* widget, const HRMotion& motion, double scale) {
    if (ReduceMotion::isOn() || !widget->isVisible() || !widget->parentWidget()) return;
    auto* picture = new LeavingPicture(widget->grab(), widget->parentWidget());
    picture->setGeometry(widget->geometry());
    picture->raise();
    picture->show();
    run(picture, motion, scale, 1, 0, [picture] { picture->deleteLater(); });
}

}  // namespace harlune::ui
