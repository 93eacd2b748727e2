/*
 * Draws a button from a list of texts and symbols and keeps its size, text and accessibility data
 * in line with that list. setParts() is the entry point: it stores the row, derives the button's
 * text from it and asks for a new layout and paint. sizeHint() and paintEvent() both measure
 * through partWidth(), so the space asked for matches the space used. The fill is looked up from
 * the theme at each paint, while the foreground is set by the owner.
 */
#include "ui/controls/LabelRowButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/FocusRing.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRPressStyle.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/SymbolImage.h"

namespace harlune::ui {

namespace {

class AccessibleLabelRowButton : public QAccessibleWidget {
public:
    explicit AccessibleLabelRowButton(LabelRowButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return button()->accessibleValue();
        // Without a name set by the owner, the visible texts serve as the name.
        if (kind == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->title();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return QStringList{pressAction()} << QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override {
        // click() emits the same signals as a user's click and does nothing while the button is
        // disabled.
        if (name == pressAction()) button()->click();
        else QAccessibleWidget::doAction(name);
    }

private:
    LabelRowButton* button() const { return static_cast<LabelRowButton*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    // The class has no Q_OBJECT, which qobject_cast needs, so this takes a dynamic_cast.
    if (auto* button = dynamic_cast<LabelRowButton*>(object)) return new AccessibleLabelRowButton(button);
    return nullptr;
}

}  // namespace

LabelRowButton::LabelRowButton(Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)), foreground_(PlatformColors::primaryLabel()),
      press_(new HRPressStyle(this)) {
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    setFont(look_.font);
    // Reached with the Tab key only; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LabelRowButton::setParts(std::vector<Part> parts) {
    if (parts == parts_) return;
    parts_ = std::move(parts);
    // title() reads parts_, so the new row must be stored first.
    setText(title());
    // The size policy is fixed to sizeHint(), so a layout must be told that the hint changed.
    updateGeometry();
    update();
}

void LabelRowButton::setForeground(const QColor& color) {
    foreground_ = color;
    update();
}

void LabelRowButton::setAccessibleValue(const QString& value) {
    if (value == accessibleValue_) return;
    // Store before announcing: a screen reader that answers the event by asking for the value must
    // get the new one.
    accessibleValue_ = value;
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
}

QString LabelRowButton::title() const {
    QStringList texts;
    for (const Part& part : parts_) {
        // Symbols and empty texts are left out, so they add no stray blanks: "A", a symbol and "B"
        // give "A B".
        if (!part.text.isEmpty()) texts << part.text;
    }
    return texts.join(QLatin1Char(' '));
}

QColor LabelRowButton::fillColor() const {
    const HRAppearance theme = HRAppearanceKey::of(this);
    switch (look_.fill) {
        case Fill::none: return Qt::transparent;
        case Fill::controlFill: return controlFill(theme);
        case Fill::selectedFill: return selectedFill(theme);
    }
    return Qt::transparent;
}

double LabelRowButton::partWidth(const Part& part) const {
    // A part with a symbol is measured as one even if it also has text; paintEvent() makes the
    // same choice.
    if (!part.symbol.isEmpty()) return SymbolImage::box(part.pointSize, {}).width();
    return QFontMetricsF(font()).horizontalAdvance(part.text);
}

// The row's width plus padding. Parts 50 and 10 wide with spacing 6 and 8 of padding on each side
// give 82, and the extra pixel makes 83; it covers a width such as 82.4 being rounded down. The
// height is at least one line of the font, even for an empty row.
QSize LabelRowButton::sizeHint() const {
    double width = 0;
    double height = QFontMetricsF(font()).height();
    for (const Part& part : parts_) {
        width += partWidth(part);
        if (!part.symbol.isEmpty()) height = std::max(height, SymbolImage::box(part.pointSize, {}).height());
    }
    // The guard matters: for an empty row the unsigned size() - 1 would wrap to a huge number.
    if (!parts_.empty()) width += look_.spacing * static_cast<double>(parts_.size() - 1);
    const QMarginsF& padding = look_.padding;
    return QSizeF(padding.left() + width + padding.right(), padding.top() + height + padding.bottom()).toSize() +
           QSize(1, 0);
}

void LabelRowButton::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

void LabelRowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    press_->apply(painter, bounds);
    if (look_.fill != Fill::none) {
        QPainterPath shape;
        shape.addRoundedRect(bounds, look_.radius, look_.radius);
        painter.fillPath(shape, fillColor());
    }
    const QColor color = isEnabled() ? foreground_ : PlatformColors::faded(foreground_, 0.5);
    painter.setFont(font());
    painter.setPen(color);
    const double middle = bounds.center().y();
    double x = look_.padding.left();
    for (const Part& part : parts_) {
        const double width = partWidth(part);
        if (!part.symbol.isEmpty()) {
            const QRectF box = SymbolImage::box(part.pointSize, {x + width / 2, middle});
            SymbolImage::paint(painter, part.symbol, box, color);
        } else {
            // One pixel more than measured, so that a fraction lost in rounding does not clip the
            // last glyph.
            painter.drawText(QRectF(x, 0, width + 1, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, part.text);
        }
        x += width + look_.spacing;
    }
    if (focus_.ringVisible(*this)) paintFocusRing(painter, bounds, look_.radius);
}

}  // namespace harlune::ui
