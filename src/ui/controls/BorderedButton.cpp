/*
 * Draws a push button as a rounded box with a centred title. paintEvent() asks fill() and
 * foreground() for the colours each time, so a change of state or theme needs no more than a
 * repaint. For the focus ring, focusInEvent() passes the event to focus_, which paintEvent() later
 * asks whether the ring shows.
 */
#include "ui/controls/BorderedButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/FocusRing.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/TextStyle.h"

namespace harlune::ui {

namespace {
constexpr double paddingX = 11;
constexpr double paddingY = 4;
constexpr double radius = 6;
constexpr double pressedOpacity = 0.8;
}  // namespace

BorderedButton::BorderedButton(const QString& title, Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
    setText(title);
    setFont(TextStyle::body());
    // Tab reaches the button, but a click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor BorderedButton::fill() const {
    using PlatformColors::withOpacity;
    // Tested before the kind, so a disabled prominent button loses its accent.
    if (!isEnabled()) return withOpacity(Qt::white, 0.06);
    if (kind_ == Kind::prominent) return accent(HRAppearanceKey::of(this));
    return withOpacity(Qt::white, 0.14);
}

QColor BorderedButton::foreground() const {
    if (!isEnabled()) return PlatformColors::tertiaryLabel();
    return kind_ == Kind::prominent ? QColor(Qt::white) : PlatformColors::primaryLabel();
}

QSize BorderedButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // toSize() rounds to the nearest pixel and may round down, so one is added to the width: a
    // title 40.3 wide needs 62.3, which becomes 62 + 1 = 63.
    return QSizeF(metrics.horizontalAdvance(text()) + 2 * paddingX, metrics.height() + 2 * paddingY).toSize() + QSize(1, 0);
}

void BorderedButton::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

void BorderedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.setOpacity(pressedOpacity);
    // Half a pixel in, so the outline, 1 wide, falls inside the widget and on whole pixels.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    painter.fillPath(shape, fill());
    painter.setPen(QPen(PlatformColors::withOpacity(Qt::white, 0.08), 1));
    painter.drawPath(shape);
    painter.setFont(font());
    painter.setPen(foreground());
    painter.drawText(rect(), Qt::AlignCenter, text());
    // The ring keeps its full strength while the button is pressed.
    painter.setOpacity(1);
    if (focus_.ringVisible(*this)) paintFocusRing(painter, rect(), radius);
}

}  // namespace harlune::ui
