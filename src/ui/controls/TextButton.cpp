/*
 * Draws a title in a colour chosen from its tone and enabled state, with a focus ring around it
 * when focus_ calls for one. The colour is worked out at each paint, so a new tone needs only a
 * repaint.
 */
#include "ui/controls/TextButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/design/FocusRing.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {
constexpr double ringRadius = 4;
constexpr double pressedOpacity = 0.6;
}  // namespace

TextButton::TextButton(const QString& title, const QFont& font, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(font);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextButton::setTone(Tone tone) {
    tone_ = tone;
    update();
}

QColor TextButton::foreground() const {
    if (!isEnabled()) return PlatformColors::tertiaryLabel();
    switch (tone_) {
        case Tone::accent: return accent(HRAppearanceKey::of(this));
        case Tone::tint: return tint(HRAppearanceKey::of(this));
        case Tone::primary: return PlatformColors::primaryLabel();
    }
    // Reached only by a value outside the enumerators; the result is then an invalid colour.
    return {};
}

QSize TextButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // toSize() rounds to nearest, so the extra pixel makes up for a width rounded down: a 40.4
    // wide title gives 48.4, then 48, then 49.
    return QSizeF(metrics.horizontalAdvance(text()) + 2 * ringRoom, metrics.height() + 2 * ringRoom).toSize() + QSize(1, 0);
}

void TextButton::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (isDown()) painter.setOpacity(pressedOpacity);
    painter.setFont(font());
    painter.setPen(foreground());
    painter.drawText(rect(), Qt::AlignCenter, text());
    // Only the title fades while pressed; the ring is drawn at full opacity.
    painter.setOpacity(1);
    if (focus_.ringVisible(*this)) paintFocusRing(painter, rect(), ringRadius);
}

}  // namespace harlune::ui
