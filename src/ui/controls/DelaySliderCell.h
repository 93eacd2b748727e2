#pragma once

#include <QRectF>

class QPainter;

namespace harlune::ui {

// Geometry and drawing of the sync-delay slider, in the slider's coordinates (y grows downward):
// a 4-point bar inset 8 on both sides, a 16-point knob, and 2-point tick marks below the bar.
struct DelaySliderCell {
    static constexpr double knobThickness = 16;

    static QRectF barRect(const QRectF& bounds);
    // f = (value − minimum) ÷ (maximum − minimum), or 0 when the range is empty.
    static QRectF knobRect(const QRectF& bounds, double value, double minimum, double maximum);
    static QRectF tickMarkRect(const QRectF& bounds, int index, int tickMarks);

    static void draw(QPainter& painter, const QRectF& bounds, double value, double minimum, double maximum,
                     int tickMarks, bool enabled);
};

}  // namespace harlune::ui
