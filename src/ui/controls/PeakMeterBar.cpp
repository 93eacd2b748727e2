/*
 * Converts a level to a bar length in whole device pixels, then converts that count back to a
 * rectangle in the painter's units and fills it. The count from length() feeds rect() and draw(),
 * which need the same bounds and pixel ratio for the bar to match the level. No state is kept
 * between calls.
 */
#include "ui/controls/PeakMeterBar.h"

#include <algorithm>
#include <cmath>

#include <QBrush>
#include <QPainter>

#include "ui/controls/HROriginalSliderCell.h"

namespace harlune::ui {

namespace {

// Both slider variants lay their track out as the original's cell does.
QRectF track(const QRectF& bounds) {
    return HROriginalSliderCell::trackRect(bounds);
}

constexpr double gap = 2;  // between the track and the bar

}  // namespace

int PeakMeterBar::length(const QRectF& bounds, double level, double pixelRatio) {
    // NaN is caught first because clamp would let it through to lround, which has no defined
    // result for it.
    const double shown = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    // On a track 100 wide at ratio 1.5, level 0.5 gives 75 device pixels, which rect() divides
    // back to 50.
    return static_cast<int>(std::lround(shown * track(bounds).width() * pixelRatio));
}

QRectF PeakMeterBar::band(const QRectF& bounds) {
    const QRectF t = track(bounds);
    return QRectF(t.left(), t.bottom() + gap, t.width(), thickness);
}

QRectF PeakMeterBar::rect(const QRectF& bounds, int devicePixels, double pixelRatio) {
    if (devicePixels <= 0) return {};
    QRectF bar = band(bounds);
    bar.setWidth(devicePixels / pixelRatio);
    return bar;
}

void PeakMeterBar::draw(QPainter& painter, const QRectF& bounds, int devicePixels, double pixelRatio,
                        const QBrush& fill) {
    const QRectF bar = rect(bounds, devicePixels, pixelRatio);
    if (bar.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A bar narrower than its thickness gets half its width as radius, so the corners never
    // overlap.
    const double radius = std::min(thickness, bar.width()) / 2;
    painter.drawRoundedRect(bar, radius, radius);
    painter.restore();
}

}  // namespace harlune::ui
