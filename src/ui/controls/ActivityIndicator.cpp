/*
 * Paints a ring of spokes whose brightest one moves on with each timer tick. showEvent() and
 * hideEvent() start and stop the timer, so a hidden indicator asks for no repaints and later goes
 * on from the same step_.
 */
#include "ui/controls/ActivityIndicator.h"

#include <QPainter>
#include <QTimer>

#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {
constexpr int spokes = 12;
// One full turn takes 12 * 80 = 960 ms.
constexpr int stepMilliseconds = 80;
}  // namespace

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(side, side);
    setAccessibleName("Progress");
    timer_->setInterval(stepMilliseconds);
    QObject::connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % spokes;
        update();
    });
}

void ActivityIndicator::showEvent(QShowEvent*) { timer_->start(); }

void ActivityIndicator::hideEvent(QHideEvent*) { timer_->stop(); }

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(rect()).center());
    const QColor color = PlatformColors::secondaryLabel();
    for (int i = 0; i < spokes; ++i) {
        // Adding spokes keeps the remainder from going negative: step_ 2 and spoke 5 give (2 - 5 +
        // 12) % 12 = 9, drawn at 1 - 9 * 0.07 = 0.37 of the colour's alpha.
        const int age = (step_ - i + spokes) % spokes;  // 0: the brightest
        painter.setPen(QPen(PlatformColors::faded(color, 1.0 - age * 0.07), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
        painter.rotate(360.0 / spokes);
    }
}

}  // namespace harlune::ui
