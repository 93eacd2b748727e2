/*
 * Works out where the slider's bar, knob and tick marks lie and paints them, keeping no state
 * between calls. knobRect() and tickMarkRect() both start from barRect(), so the knob centres
 * exactly over a tick at the same fraction of the range. draw() paints the knob last, over the
 * bar, the filled part and the ticks.
 */
#include "ui/controls/DelaySliderCell.h"

#include <algorithm>

#include <QPainter>

#include "ui/design/PlatformColors.h"

namespace harlune::ui {

QRectF DelaySliderCell::barRect(const QRectF& bounds) {
    // Only the width of bounds counts; below 16 the bar is empty, not negative.
    return QRectF(8, 10, std::max(bounds.width() - 16, 0.0), 4);
}

QRectF DelaySliderCell::knobRect(const QRectF& bounds, double value, double minimum, double maximum) {
    const QRectF bar = barRect(bounds);
    // Not clamped: the value must lie in the range for the knob to stay on the bar. With bounds
    // 116 wide, the bar runs from 8 to 108, and 250 of 0 to 500 centres the knob at 58.
    const double f = maximum > minimum ? (value - minimum) / (maximum - minimum) : 0;
    return QRectF(bar.x() + bar.width() * f - knobThickness / 2, bar.center().y() - knobThickness / 2,
                  knobThickness, knobThickness);
}

QRectF DelaySliderCell::tickMarkRect(const QRectF& bounds, int index, int tickMarks) {
    const QRectF bar = barRect(bounds);
    // The first and last marks sit on the bar's ends. A single mark goes to the left end, which
    // avoids dividing by zero.
    const double step = tickMarks > 1 ? double(index) / (tickMarks - 1) : 0;
    return QRectF(bar.x() + bar.width() * step - 1, 22, 2, 2);
}

void DelaySliderCell::draw(QPainter& painter, const QRectF& bounds, double value, double minimum, double maximum,
                           int tickMarks, bool enabled) {
    using PlatformColors::withOpacity;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const QRectF bar = barRect(bounds);
    painter.setBrush(withOpacity(PlatformColors::tertiaryLabel(), enabled ? 0.35 : 0.18));
    painter.drawRoundedRect(bar, 2, 2);

    const QRectF knob = knobRect(bounds, value, minimum, maximum);
    const QRectF fill(bar.x(), bar.y(), std::max(knob.center().x() - bar.x(), 0.0), bar.height());
    painter.setBrush(withOpacity(PlatformColors::systemAccent(), enabled ? 1.0 : 0.3));
    painter.drawRoundedRect(fill, 2, 2);

    painter.setBrush(PlatformColors::tertiaryLabel());
    for (int i = 0; i < tickMarks; ++i) painter.drawEllipse(tickMarkRect(bounds, i, tickMarks));

    painter.setBrush(withOpacity(Qt::white, enabled ? 1.0 : 0.5));
    painter.drawEllipse(knob);
    painter.restore();
}

}  // namespace harlune::ui
