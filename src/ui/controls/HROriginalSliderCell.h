#pragma once

#include <QRectF>

class QBrush;
class QPainter;

namespace harlune::ui {

// Geometry and drawing of the original theme's volume slider: a 12-point rounded track, a
// blue-to-teal fill (red when muted) and a white knob. The other themes' sliders take the same
// shape with a fill of their own.
struct HROriginalSliderCell {
    static constexpr double knobDiameter = 20;
    static constexpr double trackHeight = 12;

    bool muted = false;

    // The bar the knob travels along, for a slider of `bounds`.
    static QRectF barRect(const QRectF& bounds);
    // The rounded track drawn over the bar.
    static QRectF trackRect(const QRectF& bounds);
    // The knob at `fraction` (0 to 1) of its travel.
    static QRectF knobRect(const QRectF& bounds, double fraction);

    // Blue to teal across the whole track, or red when muted.
    QBrush fill(const QRectF& bounds) const;

    void draw(QPainter& painter, const QRectF& bounds, double fraction, bool enabled) const;
    // The shape with `fill` over the leftmost `fraction` of the track.
    static void draw(QPainter& painter, const QRectF& bounds, double fraction, bool enabled, const QBrush& fill);
};

}  // namespace harlune::ui
