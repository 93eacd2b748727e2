#include "ui/controls/HRTintedSlider.h"

#include <QBrush>

#include "ui/controls/HROriginalSliderCell.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/PlatformColors.h"

namespace harlune::ui {

HRTintedSlider::HRTintedSlider(QWidget* parent) : HRSliderControl(CommitRule::atRelease, parent) {}

void HRTintedSlider::setMuted(bool muted) {
    muted_ = muted;
    update();
}

QColor HRTintedSlider::fillColor(HRAppearance theme, bool muted, bool enabled) {
    const QColor fill = muted ? PlatformColors::secondaryLabel() : tint(theme);
    return enabled ? fill : PlatformColors::faded(fill, 0.4);
}

QBrush HRTintedSlider::fill() const {
    // The theme is read at every paint: the slider follows the tree it is in and the desktop's accent.
    return fillColor(HRAppearanceKey::of(this), muted_, isEnabled());
}

void HRTintedSlider::paintSlider(QPainter& painter, double fraction) {
    HROriginalSliderCell::draw(painter, rect(), fraction, isEnabled(), fill());
}

}  // namespace harlune::ui
