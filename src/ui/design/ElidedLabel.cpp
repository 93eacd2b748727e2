/*
 * Measures and draws a single text that is shortened only at paint time. The full string stays
 * stored and serves as the accessible name, while the cut version is worked out afresh from the
 * current font and width, so a resize needs no bookkeeping.
 */
#include "ui/design/ElidedLabel.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

namespace harlune::ui {

namespace {

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* label = dynamic_cast<ElidedLabel*>(object)) return new QAccessibleWidget(label, QAccessible::StaticText);
    // Null lets Qt go on to its other factories for objects of other classes.
    return nullptr;
}

}  // namespace

ElidedLabel::ElidedLabel(const QFont& font, const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
    // The static initialiser registers the factory once, with the first label.
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

QString ElidedLabel::shownText() const {
    return QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up, since a width of 40.2 cut to 40 would elide text that should just fit.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), static_cast<int>(std::ceil(metrics.height()))};
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for the ellipsis alone: the row may give the name any width above that.
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("\u2026")))), sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

}  // namespace harlune::ui
