/*
 * Draws the source widget's picture faded and scaled by one progress value, asking for a repaint
 * when that value changes.
 */
#include "ui/design/ScaleFadeEffect.h"

#include <QPainter>

namespace harlune::ui {

ScaleFadeEffect::ScaleFadeEffect(double fromScale, QObject* parent) : QGraphicsEffect(parent), fromScale_(fromScale) {}

void ScaleFadeEffect::setProgress(double progress) {
    if (progress == progress_) return;
    progress_ = progress;
    update();
}

void ScaleFadeEffect::draw(QPainter* painter) {
    if (progress_ <= 0) return;
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * progress_);
    const double factor = scale();
    // Shifts the top centre to the origin for the scaling and back again, so that point stays put:
    // at factor 0.9 a widget 200 wide spans x 10 to 190.
    painter->translate(bounds.center().x(), bounds.top());
    painter->scale(factor, factor);
    painter->translate(-bounds.center().x(), -bounds.top());
    painter->drawPixmap(offset, picture);
    painter->restore();
}

}  // namespace harlune::ui
