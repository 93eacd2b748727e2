/*
 * Hosts one child control that draws the slider and takes its input, and swaps it for the other
 * variant when the tree's theme calls for it. Value, label and mute state live in the host, so
 * showModel() can fill a new control from them. User changes come up through the control's edited
 * signal; model changes go down with its signals blocked. The meter bar is painted by the host
 * itself, beneath the child.
 */
#include "ui/controls/HRSlider.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QSignalBlocker>

#include "ui/controls/HROriginalSlider.h"
#include "ui/controls/HRTintedSlider.h"
#include "ui/controls/PeakMeterBar.h"
#include "ui/design/HRAppearanceKey.h"

namespace harlune::ui {

HRSlider::HRSlider(QString label, QWidget* parent) : QWidget(parent), label_(std::move(label)) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    build();
}

bool HRSlider::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Show:  // also after an ancestor moved into another tree, which sends nothing here
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange: build(); break;
        default:
            if (event->type() == HRAppearanceKey::changedEvent()) build();
            break;
    }
    return QWidget::event(event);
}

void HRSlider::resizeEvent(QResizeEvent*) {
    if (control_) control_->setGeometry(rect());
}

void HRSlider::build() {
    const bool original = HRAppearanceKey::of(this) == HRAppearance::original;
    // The variant still fits: keep the control, since replacing it would drop its focus and a
    // running drag.
    if (control_ && original == (qobject_cast<HROriginalSlider*>(control_) != nullptr)) {
        control_->update();  // the tint may have changed with the theme
        return;
    }
    delete control_;
    if (original) control_ = new HROriginalSlider(this);
    else control_ = new HRTintedSlider(this);
    connect(control_, &HRSliderControl::edited, this, [this](double value) {
        value_ = value;
        emit valueChanged(value);
    });
    connect(control_, &HRSliderControl::committed, this, &HRSlider::committed);
    setFocusProxy(control_);
    control_->setGeometry(rect());
    // A child made after its parent became visible stays hidden until it is shown.
    control_->show();
    showModel();
}

void HRSlider::showModel() {
    // The value set here must not come back as edited, which would replace value_ by its rounded
    // step: 0.12345 shows as step 123 while value_ keeps 0.12345.
    const QSignalBlocker blocker(control_);
    // NaN would pass through clamp and has no defined rounding, so it shows as 0, as do the
    // infinities.
    const double shown = std::isfinite(value_) ? std::clamp(value_, 0.0, 1.0) : 0.0;
    control_->setValue(static_cast<int>(std::lround(shown * HRSliderControl::resolution)));
    control_->setAccessibleName(label_);
    control_->setMuted(muted_);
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
    if (length == meterLength_) return;
    meterLength_ = length;
    update(PeakMeterBar::band(rect()).toAlignedRect());
}

int HRSlider::meterLength() const {
    return PeakMeterBar::length(rect(), meter_, devicePixelRatioF());
}

// The bar lies under the slider control, which paints the track and the knob over it.
void HRSlider::paintEvent(QPaintEvent*) {
    // Size or pixel ratio may have changed since setMeter(), so measure again; setMeter() then
    // compares with the length really drawn.
    meterLength_ = meterLength();
    if (meterLength_ == 0) return;
    QPainter painter(this);
    PeakMeterBar::draw(painter, rect(), meterLength_, devicePixelRatioF(), control_->fill());
}

}  // namespace harlune::ui
