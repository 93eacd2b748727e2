/*
 * Draws one segment's symbol and title, and a focus ring when needed, over whatever the parent has
 * painted, since it fills no background itself. The selection is stored in the button's checked
 * flag: setSelected() changes it and tells assistive technology, and foreground() picks the colour
 * from it. sizeHint() and paintEvent() use the same paddings and spacing and must stay in step.
 */
#include "ui/controls/HRSegmentButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include "ui/design/HRFont.h"
#include "ui/design/HRPressStyle.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/SymbolImage.h"

namespace harlune::ui {

namespace {
constexpr double symbolPointSize = 10;
constexpr double spacing = 5;
constexpr double paddingX = 10;
constexpr double paddingY = 5;
constexpr double cornerRadius = 7;
constexpr double focusRingWidth = 1.5;

// A segment is a button that may be the selected one. Being checkable, it would otherwise read as
// a check box, which invites unchecking the tab that is showing.
class AccessibleSegmentButton : public QAccessibleWidget {
public:
    explicit AccessibleSegmentButton(HRSegmentButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        // Starts from Qt's state, so flags such as focused and disabled are kept and only
        // `selected` is replaced.
        QAccessible::State state = QAccessibleWidget::state();
        state.selected = button()->isSelected();
        return state;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} << QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override {
        // The press is handled here because actionNames() adds it; the other names come from the
        // base class and go back to it.
        if (name == pressAction()) button()->click();
        else QAccessibleWidget::doAction(name);
    }

private:
    HRSegmentButton* button() const { return static_cast<HRSegmentButton*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* button = dynamic_cast<HRSegmentButton*>(object)) return new AccessibleSegmentButton(button);
    return nullptr;
}

}  // namespace

HRSegmentButton::HRSegmentButton(QString title, QString symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), press_(new HRPressStyle(this)) {
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    setText(title);
    setAccessibleName(title);
    // Needed for setSelected(): Qt ignores setChecked() on a button that isn't checkable.
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);  // a click leaves the focus where it was; Tab shows a ring
}

void HRSegmentButton::setSelected(bool selected) {
    // Setting the same state again sends no event.
    if (selected == isChecked()) return;
    setChecked(selected);
    QAccessible::State changed;
    // The event's state marks which flags changed, not their new values, so this is true for
    // deselecting as well. Clients read the new value from state(), which is why setChecked()
    // comes first.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QColor HRSegmentButton::foreground() const {
    return isChecked() ? QColor(Qt::white) : PlatformColors::secondaryLabel();
}

QSize HRSegmentButton::sizeHint() const {
    const QFontMetricsF metrics(HRFont::caption());
    const double symbol = SymbolImage::box(symbolPointSize, {}).width();
    const double width = paddingX + symbol + spacing + metrics.horizontalAdvance(text()) + paddingX;
    const double height = paddingY + std::max(symbol, metrics.height()) + paddingY;
    // With a symbol 10 wide and a text of 40.4 the sum is 10 + 10 + 5 + 40.4 + 10 = 75.4. toSize()
    // rounds that to 75, and the extra 1 gives 76, enough for the whole text.
    return QSizeF(width, height).toSize() + QSize(1, 0);
}

void HRSegmentButton::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

void HRSegmentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    press_->apply(painter, rect());
    if (focus_.ringVisible(*this)) {
        // Insetting by half the pen's width, 0.75, keeps the ring inside the widget, where it
        // can't be clipped; the radius drops to 6.25 to match.
        const double ring = focusRingWidth / 2;
        painter.setPen(QPen(PlatformColors::focusRing(), focusRingWidth));
        painter.drawRoundedRect(QRectF(rect()).adjusted(ring, ring, -ring, -ring), cornerRadius - ring, cornerRadius - ring);
    }
    // rect() has integer coordinates, so its centre is rounded down: a height of 25 gives 12, and
    // the 0.5 restores 12.5. The 0 is a placeholder, as `target` sets the horizontal position.
    const QRectF symbol = SymbolImage::box(symbolPointSize, {0, rect().center().y() + 0.5});
    const QRectF target(paddingX, symbol.top(), symbol.width(), symbol.height());
    SymbolImage::paint(painter, symbol_, target, foreground());
    painter.setFont(HRFont::caption());
    painter.setPen(foreground());
    const double x = target.right() + spacing;
    // The rectangle runs to the widget's right edge, so the right padding also serves as room for
    // the text.
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace harlune::ui
