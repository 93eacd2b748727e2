/*
 * A slider for a delay in whole milliseconds that reports user input through actionSent. Pointer,
 * arrow keys, wheel and accessibility actions write the value with signals blocked and then emit
 * actionSent themselves, even if the value stayed the same. Changes QSlider makes on its own reach
 * actionSent through valueChanged instead. A drag lives in isTrackingPointer_ and grabOffset_, set
 * by beginTracking() and cleared by endTracking().
 */
#include "ui/controls/MillisecondDelaySlider.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QWheelEvent>

#include "audio/SyncDelayMilliseconds.h"
#include "ui/controls/DelaySliderCell.h"
#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {

// Exposes the value description and the 1 ms increment and decrement actions.
class AccessibleDelaySlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleDelaySlider(MillisecondDelaySlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return slider()->accessibilityValueDescription();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }

    void doAction(const QString& name) override {
        // The returned bool, false for a disabled slider, is not needed here: the action then
        // simply has no effect.
        if (name == increaseAction()) slider()->accessibilityIncrement();
        else if (name == decreaseAction()) slider()->accessibilityDecrement();
        else QAccessibleWidget::doAction(name);
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override {
        if (!slider()->isEnabled()) return;
        // The absolute target becomes a difference so that it takes the path of the other inputs:
        // from 120, a request for 150 is step(30). That sets the value quietly and sends one
        // actionSent.
        slider()->step(static_cast<int>(wholeSyncDelayMilliseconds(value.toDouble())) - slider()->value());
    }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    MillisecondDelaySlider* slider() const { return static_cast<MillisecondDelaySlider*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* slider = qobject_cast<MillisecondDelaySlider*>(object)) return new AccessibleDelaySlider(slider);
    return nullptr;
}

}  // namespace

MillisecondDelaySlider::MillisecondDelaySlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // Runs once per process, with the first slider made; later ones find the factory in place.
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    setRange(0, static_cast<int>(maximumSyncDelayMilliseconds));
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Changes the platform slider makes on its own (Page, Home and End keys) are the user's too.
    connect(this, &QSlider::valueChanged, this, &MillisecondDelaySlider::actionSent);
}

QRectF MillisecondDelaySlider::knobRect() const {
    return DelaySliderCell::knobRect(rect(), value(), minimum(), maximum());
}

// valueChanged is connected to actionSent, so without the blocker step() and updateValue(), which
// emit actionSent themselves, would report each change twice. The blocker ends on return, which is
// why they emit after this call and not during it.
void MillisecondDelaySlider::setValueQuietly(int milliseconds) {
    const QSignalBlocker blocker(this);
    setValue(milliseconds);
}

void MillisecondDelaySlider::setAccessibilityValueDescription(QString description) {
    // Only stores the text. It is not derived from the value, so it has to be set anew when the
    // value changes.
    valueDescription_ = std::move(description);
}

void MillisecondDelaySlider::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);  // from now on the arrow keys reach the slider
    focus_.pressed();                 // also when it held the focus already
    beginTracking(event->position());
}

void MillisecondDelaySlider::beginTracking(const QPointF& press) {
    // Must come before updateValue(), which returns at once while no drag is running.
    isTrackingPointer_ = true;
    setMouseTracking(true);  // so that a move without the button, after a lost release, arrives
    const QRectF knob = knobRect();
    // A press 4 pixels left of the knob's centre stores -4, and updateValue() subtracts it from
    // each pointer position of the drag. A press outside the knob stores 0.
    grabOffset_ = knob.contains(press) ? press.x() - knob.center().x() : 0;
    updateValue(press.x());
}

void MillisecondDelaySlider::mouseMoveEvent(QMouseEvent* event) {
    if (!isTrackingPointer_) return;
    if (!(event->buttons() & Qt::LeftButton)) {
        endTracking();  // the release went elsewhere: the grab was lost
        return;
    }
    updateValue(event->position().x());
}

void MillisecondDelaySlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!isTrackingPointer_ || event->button() != Qt::LeftButton) return;
    // The last position counts before the drag ends. A release on an enabled slider thus sends
    // actionSent twice: from updateValue() while tracking, then from endTracking() with tracking
    // off.
    updateValue(event->position().x());
    endTracking();
}

void MillisecondDelaySlider::endTracking() {
    // Release, focus loss, hiding and disabling all lead here, and one drag may meet several of
    // them; only the first sends the closing actionSent. The state is cleared before the signal,
    // so a slot that causes another of these events does not end the drag again.
    if (!isTrackingPointer_) return;
    isTrackingPointer_ = false;
    setMouseTracking(false);
    grabOffset_ = 0;
    emit actionSent();
}

void MillisecondDelaySlider::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QSlider::focusInEvent(event);
}

void MillisecondDelaySlider::focusOutEvent(QFocusEvent* event) {
    // A drag must not outlive the focus: without this, later moves with the button held would go
    // on changing the delay.
    endTracking();
    QSlider::focusOutEvent(event);
}

void MillisecondDelaySlider::hideEvent(QHideEvent* event) {
    endTracking();
    QSlider::hideEvent(event);
}

void MillisecondDelaySlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) endTracking();
    QSlider::changeEvent(event);
}

// Maps the pointer linearly over the full width of the bar. With a bar from 10 to 210 and a range
// of 0 to 500, for example, a pointer at 110 without offset gives 0.5 and so 250. Positions beyond
// the bar are held at its ends.
void MillisecondDelaySlider::updateValue(double pointerX) {
    if (!isTrackingPointer_ || !isEnabled()) return;
    const QRectF bar = DelaySliderCell::barRect(rect());
    // Without a width there is nothing to divide by; the value stays and nothing is sent.
    if (bar.width() <= 0) return;
    const double f = std::clamp((pointerX - grabOffset_ - bar.x()) / bar.width(), 0.0, 1.0);
    setValueQuietly(static_cast<int>(wholeSyncDelayMilliseconds(minimum() + (maximum() - minimum()) * f)));
    update();
    emit actionSent();  // also when the value did not change
}

void MillisecondDelaySlider::step(int delta) {
    // The sum is formed in double, so a large delta cannot overflow int. A step that leaves the
    // value where it was still sends actionSent.
    setValueQuietly(static_cast<int>(wholeSyncDelayMilliseconds(double(value()) + delta)));
    update();
    emit actionSent();
}

bool MillisecondDelaySlider::accessibilityIncrement() {
    if (!isEnabled()) return false;
    step(+1);
    return true;
}

bool MillisecondDelaySlider::accessibilityDecrement() {
    if (!isEnabled()) return false;
    step(-1);
    return true;
}

void MillisecondDelaySlider::keyPressEvent(QKeyEvent* event) {
    if (!isEnabled()) {
        event->accept();  // ignored, not passed on
        return;
    }
    switch (event->key()) {
        // Handled here so that one press is 1 ms and reports through step(); Left always lowers
        // the value, whatever the layout direction.
        case Qt::Key_Left:
        case Qt::Key_Down: step(-1); break;
        case Qt::Key_Right:
        case Qt::Key_Up: step(+1); break;
        // QSlider moves the value with signals on, so actionSent follows only if it changed.
        // Returning here leaves QSlider's own decision to accept or ignore the event in place.
        default: QSlider::keyPressEvent(event); return;
    }
    event->accept();
}

void MillisecondDelaySlider::wheelEvent(QWheelEvent* event) {
    // Without focus the user gave it, the wheel belongs to the list around the slider.
    if (!focus_.givenByUser(*this) || !isEnabled() || isTrackingPointer_) {
        event->ignore();
        return;
    }
    // Each notch is 1 ms, and several in one event make one step: three notches give step(3) and a
    // single actionSent. Zero sends nothing, yet the event is accepted so that the list stays
    // still.
    if (const int notches = wheel_.take(*event)) step(notches);
    event->accept();
}

void MillisecondDelaySlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DelaySliderCell::draw(painter, rect(), value(), minimum(), maximum(), tickMarks, isEnabled());
    if (hasFocus()) {
        // Keyboard focus shows as a ring on the knob's edge only: the circle inscribed in the knob.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(PlatformColors::withOpacity(PlatformColors::systemAccent(), 0.75), 2.5));
        painter.setBrush(Qt::NoBrush);
        // Half of the 2.5 pen width on each side keeps the stroke inside the knob's rectangle: a
        // knob 20 wide gets an ellipse of 17.5, whose outer edge is 20 again.
        painter.drawEllipse(knobRect().adjusted(1.25, 1.25, -1.25, -1.25));
    }
}

}  // namespace harlune::ui
