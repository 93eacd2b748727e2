/*
 * Turns pointer, key, wheel and accessibility input into slider steps and reports them. Each route
 * ends in a value change of QSlider, whose valueChanged handler emits edited and, outside the
 * pointer path, committed if the variant's rule says so. A drag runs from the press through
 * moveKnobTo() to endTracking(), which the release, a lost button, focus loss, hiding or disabling
 * can reach. Hit testing, dragging and the focus ring all take their geometry from
 * HROriginalSliderCell.
 */
#include "ui/controls/HRSliderControl.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include "ui/controls/HROriginalSliderCell.h"
#include "ui/controls/HRPercentLabel.h"
#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {

// A volume slider reads as a percentage, as the card's read-out shows it, not as its raw steps.
class AccessibleVolumeSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleVolumeSlider(HRSliderControl* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast must name the value interface: the class has two bases, and a bare this turned
        // into void* would point at the other one.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return slider()->valueText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }

    void doAction(const QString& name) override {
        if (!slider()->isEnabled()) return;
        // A single step is 10 of the 1000, so 1 %. It arrives in valueChanged like a key press,
        // and the commit rule applies to it.
        if (name == increaseAction()) slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else if (name == decreaseAction()) slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else QAccessibleWidget::doAction(name);
    }

    // Steps to percent, the inverse of setCurrentValue(): step 425 reads as 42.5, and setting 42.5
    // gives step 425 again.
    QVariant currentValue() const override { return double(slider()->value()) / HRSliderControl::percent; }
    void setCurrentValue(const QVariant& value) override {
        const double percent = value.toDouble();
        if (!slider()->isEnabled() || !std::isfinite(percent)) return;
        slider()->setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0) * HRSliderControl::percent)));
    }
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }

private:
    HRSliderControl* slider() const { return static_cast<HRSliderControl*>(widget()); }
};

// Null for other objects lets Qt go on to its remaining factories.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* slider = qobject_cast<HRSliderControl*>(object)) return new AccessibleVolumeSlider(slider);
    return nullptr;
}

}  // namespace

HRSliderControl::HRSliderControl(CommitRule rule, QWidget* parent) : QSlider(Qt::Horizontal, parent), rule_(rule) {
    // The factory serves the whole application, so the static installs it once, with the first
    // slider made.
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    setRange(0, resolution);
    setSingleStep(percent);
    setPageStep(10 * percent);
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QSlider::valueChanged, this, [this] {
        emit edited(fraction());
        // Keys, the wheel and accessibility actions: each change is an interaction of its own.
        if (!fromPointer_ && rule_ == CommitRule::allButDrags) emit committed();
    });
}

double HRSliderControl::fraction() const {
    const int span = maximum() - minimum();
    // An empty range has no span to divide by and counts as 0.
    return span > 0 ? double(sliderPosition() - minimum()) / span : 0;
}

QString HRSliderControl::valueText() const {
    return HRPercentLabel::format(fraction(), true);
}

void HRSliderControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSlider(painter, fraction());
    if (showsFocusRing()) {
        // A ring just outside the knob, clear of its edge.
        const QRectF knob = HROriginalSliderCell::knobRect(rect(), fraction());
        painter.setPen(QPen(PlatformColors::focusRing(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(knob.adjusted(-1, -1, 1, 1));
    }
}

void HRSliderControl::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);  // from now on the keys and the wheel reach the slider
    focus_.pressed();                 // also when it held the focus already
    tracking_ = true;
    setMouseTracking(true);  // so that a move without the button, after a lost release, arrives
    setSliderDown(true);
    const QPointF at = event->position();
    const QRectF knob = HROriginalSliderCell::knobRect(rect(), fraction());
    // A press 3 pixels right of the knob's centre stores 3; moveKnobTo() subtracts it, so the knob
    // stays where it is. Beside the knob the offset is 0 and the centre goes to the pointer.
    grabOffset_ = knob.contains(at) ? at.x() - knob.center().x() : 0;
    moveKnobTo(at.x());
    if (rule_ == CommitRule::allButDrags) emit committed();
}

void HRSliderControl::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) return;
    if (!(event->buttons() & Qt::LeftButton)) {
        endTracking();  // the release went elsewhere: the grab was lost
        return;
    }
    moveKnobTo(event->position().x());
}

void HRSliderControl::mouseReleaseEvent(QMouseEvent* event) {
    if (!tracking_ || event->button() != Qt::LeftButton) return;
    moveKnobTo(event->position().x());
    endTracking();
}

// The knob's centre cannot reach the bar's ends, so the travel is the bar less one knob. With a
// bar 120 wide starting at 0 and a knob 20 wide, x = 60 without offset gives 50 of 100, thus step
// 500.
void HRSliderControl::moveKnobTo(double pointerX) {
    const QRectF bar = HROriginalSliderCell::barRect(rect());
    const double travel = bar.width() - HROriginalSliderCell::knobDiameter;
    if (travel <= 0) return;
    const double centre = pointerX - grabOffset_ - bar.left() - HROriginalSliderCell::knobDiameter / 2;
    const double f = std::clamp(centre / travel, 0.0, 1.0);
    // The valueChanged handler runs inside setValue() and reads this flag; without it every move
    // of a drag would commit under allButDrags.
    fromPointer_ = true;
    setValue(minimum() + static_cast<int>(std::lround(f * (maximum() - minimum()))));
    fromPointer_ = false;
}

void HRSliderControl::endTracking() {
    // Several events can end the same drag, such as a release followed by hiding. Only the first
    // commits, and as tracking_ is cleared before any signal, a slot that hides or disables the
    // slider finds nothing left to end.
    if (!tracking_) return;
    tracking_ = false;
    setMouseTracking(false);
    grabOffset_ = 0;
    setSliderDown(false);
    emit committed();
}

void HRSliderControl::wheelEvent(QWheelEvent* event) {
    // Without focus the user gave it, the wheel belongs to the list around the slider.
    if (!focus_.givenByUser(*this) || !isEnabled() || tracking_) {
        event->ignore();
        return;
    }
    // Two notches add 20 steps, 2 %; setValue() stops at the range's ends. With no whole notch to
    // take, the event is still accepted, so the list does not scroll.
    if (const int notches = wheel_.take(*event)) setValue(value() + notches * singleStep());
    event->accept();
}

void HRSliderControl::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QSlider::focusInEvent(event);
}

void HRSliderControl::focusOutEvent(QFocusEvent* event) {
    endTracking();
    QSlider::focusOutEvent(event);
}

void HRSliderControl::hideEvent(QHideEvent* event) {
    endTracking();
    QSlider::hideEvent(event);
}

void HRSliderControl::changeEvent(QEvent* event) {
    // EnabledChange also arrives on enabling, hence the second test.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) endTracking();
    QSlider::changeEvent(event);
}

}  // namespace harlune::ui
