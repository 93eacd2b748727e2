/*
 * Wraps whichever slider variant suits the current theme and keeps the model's value, label and
 * mute state outside it, so that they survive a change of variant. build() picks the variant, and
 * showModel() copies the kept state into it without signalling. User changes travel the other way,
 * from the control into value_ and on to valueChanged(). The peak meter is painted by this widget
 * itself, beneath the control.
 */
#include "ui/HRSlider.h"

#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>

#include "ui/HRAppearanceKey.h"
#include "ui/HROriginalSlider.h"
#include "ui/PeakMeterBar.h"
#include "ui/PlatformColors.h"

namespace harlune::ui {

namespace {

constexpr int resolution = HROriginalSlider::resolution;

// The filled part of the platform slider of the standard, classic and midnight themes.
QColor tintedFill(HRAppearance theme, bool muted) {
    return muted ? PlatformColors::secondaryLabel() : tint(theme);
}

}  // namespace

HRSlider::HRSlider(QString label, QWidget* parent) : QWidget(parent), label_(std::move(label)) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    build();
}

bool HRSlider::event(QEvent* event) {
    // The theme decides the variant: rebuild when it changes or the slider moves into another tree.
    if (event->type() == HRAppearanceKey::changedEvent() || event->type() == QEvent::ParentChange) build();
    return QWidget::event(event);
}

void HRSlider::resizeEvent(QResizeEvent*) {
    if (control_) control_->setGeometry(rect());
}

void HRSlider::build() {
    const bool original = HRAppearanceKey::of(this) == HRAppearance::original;
    // The variant already fits, for example when classic changes to midnight, so the control is
    // kept and just recoloured.
    if (control_ && original == (qobject_cast<HROriginalSlider*>(control_) != nullptr)) {
        showModel();  // the tint may have changed with the theme
        return;
    }
    delete control_;
    if (original) {
        auto* slider = new HROriginalSlider(this);
        connect(slider, &HROriginalSlider::edited, this, [this](double value) {
            value_ = value;
            emit valueChanged(value);
        });
        connect(slider, &HROriginalSlider::committed, this, &HRSlider::committed);
        control_ = slider;
    } else {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(0, resolution);
        connect(slider, &QSlider::valueChanged, this, [this](int value) {
            // A user change replaces value_ with a multiple of 1/1000, the control's step.
            value_ = double(value) / resolution;
            emit valueChanged(value_);
        });
        connect(slider, &QSlider::sliderReleased, this, &HRSlider::committed);
        control_ = slider;
    }
    control_->setGeometry(rect());
    // A child made after its parent is already visible stays hidden until it is shown explicitly.
    control_->show();
    showModel();
}

void HRSlider::showModel() {
    // Without the blocker, setValue() would come back through valueChanged as if the user had
    // moved the slider, and value_ would be overwritten by its rounded form.
    const QSignalBlocker blocker(control_);
    // A value of 0.1234 puts the control at 123 while value_ stays 0.1234. Values outside 0 to 1
    // are clamped for display, but value_ keeps them.
    control_->setValue(static_cast<int>(std::lround(std::clamp(value_, 0.0, 1.0) * resolution)));
    control_->setAccessibleName(label_);
    if (auto* original = qobject_cast<HROriginalSlider*>(control_)) {
        original->setMuted(muted_);
    } else {
        QPalette colours = control_->palette();
        const QColor fill = tintedFill(HRAppearanceKey::of(this), muted_);
        colours.setColor(QPalette::Highlight, fill);
        // The disabled group needs its own colour, or a disabled slider would not show the faded
        // tint.
        colours.setColor(QPalette::Disabled, QPalette::Highlight, PlatformColors::faded(fill, 0.4));
        control_->setPalette(colours);
    }
    control_->update();
}

void HRSlider::setValue(double value) {
    value_ = value;
    showModel();
}

void HRSlider::setLabel(QString label) {
    label_ = std::move(label);
    showModel();
}

void HRSlider::setMuted(bool muted) {
    muted_ = muted;
    showModel();
    if (meterLength_ > 0) update(PeakMeterBar::band(rect()).toAlignedRect());  // the bar takes the fill's colour
}

void HRSlider::setMeter(float level) {
    meter_ = level;
    const int length = meterLength();
    // Levels that differ by less than the bar can show end here, so a frequently updated meter
    // costs few repaints.
    if (length == meterLength_) return;
    meterLength_ = length;
    update(PeakMeterBar::band(rect()).toAlignedRect());
}

int HRSlider::meterLength() const {
    return PeakMeterBar::length(rect(), meter_, devicePixelRatioF());
}

QBrush HRSlider::meterFill() const {
    const HRAppearance theme = HRAppearanceKey::of(this);
    if (theme != HRAppearance::original) return tintedFill(theme, muted_);
    if (muted_) return PlatformColors::withOpacity(PlatformColors::systemRed(), 0.45);
    // The gradient is given the whole band, not the bar's current length, so its extent does not
    // depend on the level.
    return accentGradient(theme, PeakMeterBar::band(rect()));
}

// The bar lies under the slider control, which paints the track and the knob over it.
void HRSlider::paintEvent(QPaintEvent*) {
    // Measured again because a resize or another pixel ratio can change the length without
    // setMeter(). Storing it keeps the comparison in setMeter() tied to what was last painted.
    meterLength_ = meterLength();
    if (meterLength_ == 0) return;
    QPainter painter(this);
    PeakMeterBar::draw(painter, rect(), meterLength_, devicePixelRatioF(), meterFill());
}

}  // namespace harlune::ui
