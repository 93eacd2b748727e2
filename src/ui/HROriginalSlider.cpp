/*
 * Draws the slider through its cell while the platform slider keeps doing the pointer and key
 * handling. A proxy style reports the cell's geometry, so hit testing and drawing agree. Value
 * changes are emitted as `edited`, and pointer_ marks the mouse event in progress so that
 * `committed` is held back until a press or release has been handled.
 */
#include "ui/HROriginalSlider.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>

namespace harlune::ui {

namespace {

// Gives the platform slider the cell's geometry, so that its own pointer handling hits the knob
// that is drawn.
class OriginalSliderStyle : public QProxyStyle {
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        if (control == CC_Slider) {
            const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
            const QRectF bounds = option->rect;
            // The platform slider derives its drag range from the groove and handle rectangles, so
            // both must come from the cell.
            if (sub == SC_SliderGroove) return HROriginalSliderCell::barRect(bounds).toAlignedRect();
            if (sub == SC_SliderHandle && slider) {
                // An empty range would divide by zero, so the knob then stays at the start.
                const int span = slider->maximum - slider->minimum;
                const double fraction = span > 0 ? double(slider->sliderPosition - slider->minimum) / span : 0;
                return HROriginalSliderCell::knobRect(bounds, fraction).toRect();
            }
        }
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_SliderLength) return static_cast<int>(HROriginalSliderCell::knobDiameter);
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

HROriginalSlider::HROriginalSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    auto* style = new OriginalSliderStyle();
    // setStyle() does not take ownership, so the slider is made the parent and deletes the style.
    style->setParent(this);
    setStyle(style);
    setRange(0, resolution);
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this](int value) {
        emit edited(double(value) / resolution);
        // Inside a mouse handler pointer_ is not none, so a drag emits edits alone, while press
        // and release emit their own commit afterwards.
        if (pointer_ == Pointer::none) emit committed();  // keys, wheel, accessibility
    });
}

void HROriginalSlider::setMuted(bool muted) {
    cell_.muted = muted;
    update();
}

void HROriginalSlider::mousePressEvent(QMouseEvent* event) {
    pointer_ = Pointer::press;
    const QPointF at = event->position();
    // This must run before the base handler, which then finds the knob under the pointer and
    // starts a drag instead of a page step.
    if (event->button() == Qt::LeftButton && !HROriginalSliderCell::knobRect(rect(), fraction()).contains(at)) {
        // A press beside the knob brings the knob's centre to the pointer; the platform slider
        // then drags it from there. A press on the knob grabs it where it is.
        const QRectF bar = HROriginalSliderCell::barRect(rect());
        const double travel = bar.width() - HROriginalSliderCell::knobDiameter;
        const double f = travel > 0 ? (at.x() - bar.left() - HROriginalSliderCell::knobDiameter / 2) / travel : 0;
        // With a bar 120 wide starting at 0, the travel is 100; a press at x = 60 gives (60 - 10)
        // / 100 = 0.5, hence position 500. Clamping covers presses within half a knob of either
        // end.
        setSliderPosition(minimum() + static_cast<int>(std::lround(std::clamp(f, 0.0, 1.0) * (maximum() - minimum()))));
    }
    QSlider::mousePressEvent(event);
    pointer_ = Pointer::none;
    emit committed();
}

void HROriginalSlider::mouseMoveEvent(QMouseEvent* event) {
    pointer_ = Pointer::drag;
    QSlider::mouseMoveEvent(event);
    pointer_ = Pointer::none;
}

void HROriginalSlider::mouseReleaseEvent(QMouseEvent* event) {
    pointer_ = Pointer::release;
    QSlider::mouseReleaseEvent(event);
    pointer_ = Pointer::none;
    emit committed();
}

double HROriginalSlider::fraction() const {
    const int span = maximum() - minimum();
    return span > 0 ? double(sliderPosition() - minimum()) / span : 0;
}

void HROriginalSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    cell_.draw(painter, rect(), fraction(), isEnabled());
}

}  // namespace harlune::ui
