/*
 * Binds HRSliderControl to the cell: cell_ holds the muted flag and draws the fraction that
 * paintSlider() is given.
 */
#include "ui/controls/HROriginalSlider.h"

namespace harlune::ui {

HROriginalSlider::HROriginalSlider(QWidget* parent) : HRSliderControl(CommitRule::allButDrags, parent) {}

void HROriginalSlider::setMuted(bool muted) {
    cell_.muted = muted;
    update();
}

void HROriginalSlider::paintSlider(QPainter& painter, double fraction) {
    cell_.draw(painter, rect(), fraction, isEnabled());
}

}  // namespace harlune::ui
