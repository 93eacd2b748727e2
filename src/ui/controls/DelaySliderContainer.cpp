/*
 * Holds a delay slider and draws the captions beneath it. resizeEvent() places the slider, and
 * captionRect() reads that geometry back together with the tick positions of DelaySliderCell, so
 * the captions follow their ticks at each width.
 */
#include "ui/controls/DelaySliderContainer.h"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/controls/DelaySliderCell.h"
#include "ui/controls/MillisecondDelaySlider.h"
#include "ui/design/HRFont.h"
#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {
constexpr int inset = 18;
constexpr int sliderHeight = 24;
constexpr double captionTop = 26;
// Pairs by index with captions_, so both must keep the same length and order.
constexpr std::array<int, 3> captionTicks{0, 5, 10};

const QFont& captionFont() {
    static const QFont font = HRFont::system(10);
    return font;
}
}  // namespace

DelaySliderContainer::DelaySliderContainer(MillisecondDelaySlider* slider, QWidget* parent)
    : QWidget(parent), slider_(slider) {
    // As a child, the slider is deleted along with the container.
    slider_->setParent(this);
}

void DelaySliderContainer::resizeEvent(QResizeEvent*) {
    slider_->setGeometry(inset, 0, std::max(width() - 2 * inset, 0), sliderHeight);
    slider_->update();  // the focus ring follows the knob
    update();
}

QRectF DelaySliderContainer::captionRect(std::size_t index) const {
    const QFontMetricsF metrics(captionFont());
    const QSizeF size(metrics.horizontalAdvance(captions_.at(index)), metrics.height());
    const QRectF tick = DelaySliderCell::tickMarkRect(QRectF(QPointF(0, 0), QSizeF(slider_->size())),
                                                      captionTicks.at(index), MillisecondDelaySlider::tickMarks);
    // The tick is in slider coordinates, so the slider's x is added. With 11 ticks in a container
    // 352 wide, the slider is 316 and its bar 300 wide; tick 5 lies at 8 + 150 = 158, plus 18 =
    // 176, the middle.
    return QRectF(slider_->x() + tick.center().x() - size.width() / 2, captionTop, size.width(), size.height());
}

void DelaySliderContainer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(captionFont());
    painter.setPen(PlatformColors::tertiaryLabel());
    for (std::size_t i = 0; i < captions_.size(); ++i) {
        painter.drawText(captionRect(i), Qt::AlignCenter, captions_[i]);
    }
}

}  // namespace harlune::ui
