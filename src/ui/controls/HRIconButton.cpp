/*
 * Paints a rounded square symbol button and exposes it to assistive technology. The appearance
 * setters store state and ask for a repaint; paintEvent() then takes the resting and the hovered
 * look from look() and blends them by the progress of hover_, which the enter and leave events
 * start through setHovered(). The theme is looked up at each paint, so no theme colour is stored
 * in the button.
 */
#include "ui/controls/HRIconButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRMotion.h"
#include "ui/design/HRPressStyle.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/SymbolImage.h"

namespace harlune::ui {

namespace {

constexpr double cornerRadius = 7;
constexpr double borderWidth = 0.6;
constexpr double focusRingWidth = 1.5;

// A button whose value assistive technology reads as well as its label.
class AccessibleIconButton : public QAccessibleWidget {
public:
    explicit AccessibleIconButton(HRIconButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    // The cast holds because the constructor accepts nothing but an HRIconButton. Kinds other than
    // Value, the name among them, keep Qt's own handling.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return static_cast<HRIconButton*>(widget())->accessibleValue();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Going through click() makes this action emit the same clicked() signal as the mouse. A
        // disabled button or another action name does nothing.
        if (name == pressAction() && widget()->isEnabled()) static_cast<HRIconButton*>(widget())->click();
    }
};

// HRIconButton has no Q_OBJECT, so the class name Qt passes is that of a base class; the cast
// tests the real type instead. Null leaves other objects to the remaining factories.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* button = dynamic_cast<HRIconButton*>(object)) return new AccessibleIconButton(button);
    return nullptr;
}

// Linear blend of all four channels: t = 0 gives `from`, t = 1 gives `to`. Alpha is blended too,
// so going from alpha 0 to 0.08 stands at 0.04 halfway.
QColor mix(const QColor& from, const QColor& to, double t) {
    auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

QBrush fillBrush(HRIconButton::Look::Fill fill, HRAppearance theme, const QRectF& rect) {
    using Fill = HRIconButton::Look::Fill;
    switch (fill) {
        case Fill::accentGradient: return accentGradient(theme, rect);
        case Fill::selectedFill: return selectedFill(theme);
        case Fill::hoverFill: return PlatformColors::withOpacity(Qt::white, 0.08);
        case Fill::controlFill: return controlFill(theme);
    }
    return controlFill(theme);
}

}  // namespace

// `hovered` is tested last, so it changes the result only for a button that is neither accent nor
// selected. paintEvent() relies on this when it compares the two fills.
HRIconButton::Look HRIconButton::look(bool accent, bool selected, bool hovered) {
    using PlatformColors::withOpacity;
    if (accent) return {Look::Fill::accentGradient, Qt::white, withOpacity(Qt::white, 0.18)};
    const QColor border = withOpacity(Qt::white, 0.06);
    if (selected) return {Look::Fill::selectedFill, PlatformColors::primaryLabel(), border};
    if (hovered) return {Look::Fill::hoverFill, PlatformColors::primaryLabel(), border};
    return {Look::Fill::controlFill, PlatformColors::secondaryLabel(), border};
}

HRIconButton::HRIconButton(QString systemName, QString label, QWidget* parent)
    : QAbstractButton(parent), hover_(new HRAnimatedValue(this, 0)), press_(new HRPressStyle(this)) {
    // A function-local static is initialised once, so the factory is registered when the first
    // button is built. The comma expression turns the void call into a value for the flag.
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);  // a click leaves the focus where it was; Tab shows a ring
    setSystemName(std::move(systemName));
    setLabel(std::move(label));
    // Applies the default of 28 as the fixed size, so a caller that never sets a size still gets a
    // square.
    setSquareSize(size_);
}

void HRIconButton::setSystemName(QString systemName) {
    systemName_ = std::move(systemName);
    update();
}

void HRIconButton::setLabel(QString label) {
    setToolTip(label);
    setAccessibleName(label);
}

void HRIconButton::setAccessibleValue(QString value) {
    // Setting "Muted" twice announces it once.
    if (value == accessibleValue_) return;
    accessibleValue_ = std::move(value);
    // The new value is stored before the event goes out, so a client that reads the value in
    // response gets the new one.
    QAccessibleValueChangeEvent changed(this, accessibleValue_);
    QAccessible::updateAccessibility(&changed);
}

void HRIconButton::setAccent(bool accent) {
    accent_ = accent;
    update();
}

void HRIconButton::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void HRIconButton::setSquareSize(int size) {
    size_ = size;
    setFixedSize(size, size);
}

void HRIconButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void HRIconButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void HRIconButton::focusInEvent(QFocusEvent* event) {
    // The event goes to focus_ first; paintEvent() later asks focus_ whether the ring is to be
    // drawn.
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

void HRIconButton::setHovered(bool hovered) {
    // hovered_ switches at once, while the drawn colours follow hover_ over time, so isHovered()
    // can already be true when the button still looks at rest.
    hovered_ = hovered;
    hover_->animateTo(hovered ? 1 : 0, HRMotion::press());
}

void HRIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // This must come before the drawing: a change to the painter affects only what is painted
    // after it.
    press_->apply(painter, bounds);
    const HRAppearance theme = HRAppearanceKey::of(this);

    // The hover look eases in; accent and selected looks ignore hovering.
    const Look resting = look(accent_, selected_, false);
    const Look hovering = look(accent_, selected_, true);
    const double t = hover_->value();

    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    // Equal fills mean an accent or selected button. The accent fill is a gradient, which a single
    // QBrush::color() can't represent, so the brush is painted whole; only the plain control and
    // hover fills are blended as colours.
    if (resting.fill == hovering.fill) {
        painter.fillPath(shape, fillBrush(resting.fill, theme, bounds));
    } else {
        const QColor from = fillBrush(resting.fill, theme, bounds).color();
        const QColor to = fillBrush(hovering.fill, theme, bounds).color();
        painter.fillPath(shape, mix(from, to, t));
    }
    // A pen is centred on its path, so moving the path in by half the width, 0.3, keeps the 0.6
    // border inside the widget. The radius shrinks by the same amount, to 6.7, so that the corners
    // stay parallel to the fill's.
    const double inset = borderWidth / 2;
    painter.setPen(QPen(resting.border, borderWidth));
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
    // The ring is drawn over the border and inset in the same way: half of 1.5 is 0.75, which
    // leaves a radius of 6.25.
    if (focus_.ringVisible(*this)) {
        painter.setPen(QPen(PlatformColors::focusRing(), focusRingWidth));
        const double ring = focusRingWidth / 2;
        painter.drawRoundedRect(bounds.adjusted(ring, ring, -ring, -ring), cornerRadius - ring, cornerRadius - ring);
    }

    SymbolImage::paint(painter, systemName_, SymbolImage::box(11, bounds.center()), mix(resting.symbol, hovering.symbol, t));
}

}  // namespace harlune::ui
