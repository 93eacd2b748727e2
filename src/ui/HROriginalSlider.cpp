#include "ui/HROriginalSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>

namespace harlune::ui {

namespace {

// Gives the platform slider the cell's geometry, so that its own pointer and key handling hit the
// knob that is drawn, and lets a click on the bar move the knob there.
class OriginalSliderStyle : public QProxyStyle {
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        if (control == CC_Slider) {
            const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
            const QRectF bounds = option->rect;
            if (sub == SC_SliderGroove) return HROriginalSliderCell::barRect(bounds).toAlignedRect();
            if (sub == SC_SliderHandle && slider) {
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

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

HROriginalSlider::HROriginalSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    auto* style = new OriginalSliderStyle();
    style->setParent(this);
    setStyle(style);
    setRange(0, resolution);
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this](int value) {
        emit edited(double(value) / resolution);
        if (pointer_ == Pointer::none) emit committed();  // keys, wheel, accessibility
    });
}

void HROriginalSlider::setMuted(bool muted) {
    cell_.muted = muted;
    update();
}

void HROriginalSlider::mousePressEvent(QMouseEvent* event) {
    pointer_ = Pointer::press;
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

void HROriginalSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int span = maximum() - minimum();
    const double fraction = span > 0 ? double(sliderPosition() - minimum()) / span : 0;
    cell_.draw(painter, rect(), fraction, isEnabled());
}

}  // namespace harlune::ui
