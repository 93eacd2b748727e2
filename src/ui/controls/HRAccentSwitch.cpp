/*
 * A labelled on/off switch drawn as a capsule with a knob, plus the accessibility object that
 * presents it as a checkable button. setOn() stores the state, tells assistive technology and
 * repaints. capsuleRect() is the shared geometry: the knob, the painting and the click test derive
 * from it, so the area drawn and the area that takes a click agree. Accessibility actions end in
 * click(), like a press with the mouse.
 */
#include "ui/controls/HRAccentSwitch.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/FocusRing.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRFont.h"
#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {

constexpr double spacing = 8;
constexpr double knobInset = 2;
constexpr double ringRoom = 3;  // around the capsule, for the keyboard-focus ring

class AccessibleSwitch : public QAccessibleWidget {
public:
    explicit AccessibleSwitch(HRAccentSwitch* control) : QAccessibleWidget(control, QAccessible::Button) {}

    QAccessible::State state() const override {
        // The base class does not know the switch's own state, so both flags are filled in from
        // isOn().
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = control()->isOn();
        return state;
    }

    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }

    void doAction(const QString& name) override {
        // Toggle and press do the same, and a disabled switch ignores both.
        if ((name == toggleAction() || name == pressAction()) && control()->isEnabled()) control()->click();
    }

private:
    // The cast holds because the constructor accepts nothing but an HRAccentSwitch.
    HRAccentSwitch* control() const { return static_cast<HRAccentSwitch*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    // Null for other objects lets Qt go on to its other factories.
    if (auto* control = dynamic_cast<HRAccentSwitch*>(object)) return new AccessibleSwitch(control);
    return nullptr;
}

}  // namespace

HRAccentSwitch::HRAccentSwitch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    // The static makes the first switch install the factory, once for the whole process.
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    setText(label);
    setFont(HRFont::caption());
    setFocusPolicy(Qt::TabFocus);  // a click leaves the focus where it was; Tab shows a ring
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HRAccentSwitch::setOn(bool on) {
    // Setting the same value again causes no announcement and no repaint.
    if (on == on_) return;
    on_ = on;
    QAccessible::State changed;
    // The flags of this event name what changed, not the new value, so checked is true when
    // switching off as well. Listeners read the value through state(), which is why on_ is set
    // before the event is sent.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

QSize HRAccentSwitch::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Room for the ring is added on the right only; on the left it fits in the spacing of 8
    // between label and capsule.
    const double width = metrics.horizontalAdvance(text()) + spacing + capsuleWidth + ringRoom;
    const double height = std::max(capsuleHeight + 2 * ringRoom, metrics.height());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QRectF HRAccentSwitch::capsuleRect() const {
    return QRectF(width() - ringRoom - capsuleWidth, (height() - capsuleHeight) / 2, capsuleWidth, capsuleHeight);
}

QRectF HRAccentSwitch::knobRect() const {
    const QRectF capsule = capsuleRect();
    // The knob rests against the right end when on and the left end when off, knobInset away from
    // the edge.
    const double x = on_ ? capsule.right() - knobInset - knobDiameter : capsule.left() + knobInset;
    return QRectF(x, capsule.top() + knobInset, knobDiameter, knobDiameter);
}

void HRAccentSwitch::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

// Narrows the button's clickable area to the capsule, so a press on the label does not operate the
// switch.
bool HRAccentSwitch::hitButton(const QPoint& position) const {
    return capsuleRect().contains(position);
}

void HRAccentSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to all that follows, so label, capsule and knob dim together.
    if (!isEnabled()) painter.setOpacity(0.5);
    const QRectF capsule = capsuleRect();
    painter.setPen(PlatformColors::primaryLabel());
    painter.drawText(QRectF(0, 0, capsule.left() - spacing, height()), Qt::AlignLeft | Qt::AlignVCenter, text());

    painter.setPen(Qt::NoPen);
    painter.setBrush(on_ ? tint(HRAppearanceKey::of(this)) : PlatformColors::withOpacity(Qt::white, 0.18));
    painter.drawRoundedRect(capsule, capsuleHeight / 2, capsuleHeight / 2);
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect());

    if (focus_.ringVisible(*this)) {
        // Grows the capsule by the margin that sizeHint() reserves, so the ring is not clipped.
        // Half the height as radius keeps its ends round.
        const QRectF ring = capsule.adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom);
        paintFocusRing(painter, ring, ring.height() / 2);
    }
}

}  // namespace harlune::ui
