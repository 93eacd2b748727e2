/*
 * Derives the slider's rectangles from its bounds and paints track, fill and knob with them. The
 * track and the knob's travel both come from barRect(), so they share one horizontal extent. The
 * member draw() chooses the brush with fill() and passes it to the static draw(), which needs no
 * cell.
 */
#include "ui/controls/HROriginalSliderCell.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "ui/design/HRAppearance.h"
#include "ui/design/PlatformColors.h"

namespace harlune::ui {

QRectF HROriginalSliderCell::barRect(const QRectF& bounds) {
    return QRectF(bounds.left() + 2, bounds.center().y() - 2, std::max(bounds.width() - 4, 0.0), 4);
}

QRectF HROriginalSliderCell::trackRect(const QRectF& bounds) {
    const QRectF bar = barRect(bounds);
    return QRectF(bar.left(), bar.center().y() - trackHeight / 2, bar.width(), trackHeight);
}

QRectF HROriginalSliderCell::knobRect(const QRectF& bounds, double fraction) {
    const QRectF bar = barRect(bounds);
    // Bounds 200 wide from 0 give a bar from 2 with width 196 and a travel of 176, so fraction 0.5
    // puts the knob's left edge at 90. A bar narrower than the knob gives no travel, and the knob
    // stays at the left.
    const double travel = std::max(bar.width() - knobDiameter, 0.0);
    const double x = bar.left() + travel * std::clamp(fraction, 0.0, 1.0);
    return QRectF(x, bounds.center().y() - knobDiameter / 2, knobDiameter, knobDiameter);
}

QBrush HROriginalSliderCell::fill(const QRectF& bounds) const {
    // The gradient spans the whole track, so where the fill ends decides the colours it shows.
    return muted ? QBrush(PlatformColors::withOpacity(PlatformColors::systemRed(), 0.45))
                 : QBrush(accentGradient(HRAppearance::original, trackRect(bounds)));
}

void HROriginalSliderCell::draw(QPainter& painter, const QRectF& bounds, double fraction, bool enabled) const {
    draw(painter, bounds, fraction, enabled, fill(bounds));
}

void HROriginalSliderCell::draw(QPainter& painter, const QRectF& bounds, double fraction, bool enabled,
                                const QBrush& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double f = std::clamp(fraction, 0.0, 1.0);
    const QRectF knob = knobRect(bounds, f).adjusted(1, 1, -1, -1);
    const QRectF track = trackRect(bounds);
    QPainterPath trackShape;
    trackShape.addRoundedRect(track, trackHeight / 2, trackHeight / 2);
    if (!enabled) {
        // The dimmed knob lets through what lies under it: only the panel, not the end of the fill.
        QPainterPath knobShape;
        knobShape.addEllipse(knob);
        trackShape = trackShape.subtracted(knobShape);
    }
    painter.fillPath(trackShape, PlatformColors::withOpacity(Qt::white, 0.1));

    painter.save();
    painter.setClipPath(trackShape);
    // Intersecting keeps the track's rounded left end and cuts the fill straight at f. In the
    // 200-wide example that cut is at 100 for f = 0.5, under the knob's centre.
    painter.setClipRect(QRectF(track.left(), track.top(), track.width() * f, track.height()), Qt::IntersectClip);
    painter.fillRect(track, fill);
    // Drops the clip, which would otherwise cut the knob down to the track's height.
    painter.restore();

    painter.setPen(Qt::NoPen);
    painter.setBrush(PlatformColors::withOpacity(Qt::white, enabled ? 1.0 : 0.35));
    painter.drawEllipse(knob);
    painter.restore();
}

}  // namespace harlune::ui
