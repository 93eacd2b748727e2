/*
 * Connects a millisecond slider to a model in both directions. Values from the model enter through
 * setMilliseconds() with the slider's signals blocked, while the user's changes arrive as
 * actionSent and leave as millisecondsChanged. Both paths end in describeValue(), which keeps the
 * spoken value in step with the slider.
 */
#include "ui/controls/SyncDelaySlider.h"

#include <QSignalBlocker>

#include "audio/SyncDelayMilliseconds.h"
#include "ui/controls/DelaySliderContainer.h"
#include "ui/controls/MillisecondDelaySlider.h"

namespace harlune::ui {

SyncDelaySlider::SyncDelaySlider(double milliseconds, QString label, QWidget* parent)
    : QWidget(parent), slider_(new MillisecondDelaySlider()), container_(new DelaySliderContainer(slider_, this)) {
    connect(slider_, &MillisecondDelaySlider::actionSent, this, &SyncDelaySlider::changed);
    setMilliseconds(milliseconds);
    setLabel(std::move(label));
}

QString SyncDelaySlider::valueDescription(double milliseconds) {
    // The cast drops any fraction: 120.7 reads "120 milliseconds".
    return QString::number(static_cast<long long>(milliseconds)) + QStringLiteral(" milliseconds");
}

void SyncDelaySlider::resizeEvent(QResizeEvent*) {
    container_->setGeometry(rect());
}

double SyncDelaySlider::milliseconds() const {
    return slider_->value();
}

void SyncDelaySlider::setMilliseconds(double milliseconds) {
    // During a drag the knob follows the pointer, not the model.
    if (!slider_->isTrackingPointer()) {
        // Without the blocker, a value from the model could come back to it as if the user had set
        // it.
        const QSignalBlocker blocker(slider_);
        slider_->setValue(static_cast<int>(wholeSyncDelayMilliseconds(milliseconds)));
    }
    // Runs during a drag too; it describes the slider's own value, not the one that was passed in
    // and ignored.
    describeValue();
}

void SyncDelaySlider::setLabel(QString label) {
    slider_->setAccessibleName(label);
    describeValue();
}

void SyncDelaySlider::describeValue() {
    slider_->setAccessibilityValueDescription(valueDescription(slider_->value()));
    slider_->update();
}

void SyncDelaySlider::changed() {
    // The slider only holds whole milliseconds within 0...500: its value is already normalised.
    describeValue();
    emit millisecondsChanged(slider_->value());
}

}  // namespace harlune::ui
