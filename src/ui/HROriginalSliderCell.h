#pragma once

#include <QRectF>

class QPainter;

namespace harlune::ui {

// Geometry and drawing of the original theme's volume slider: a 12-point rounded track, a
// blue-to-teal fill (red when muted) and a white knob.
struct HROriginalSliderCell {
    static constexpr double knobDiameter = 20;
    static constexpr double trackHeight = 12;

    bool muted = false;

    // The bar the knob travels along, for a slider of `bounds`.
    static QRectF barRect(const QRectF& bounds);
    // The knob at `fraction` (0 to 1) of its travel.
    static QRectF knobRect(const QRectF& bounds, double fraction);

    void draw(QPainter& painter, const QRectF& bounds, double fraction, bool enabled) const;
};

}  // namespace harlune::ui
