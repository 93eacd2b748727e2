/*
 * Draws one line from three parts and shortens just the middle one to fit. setText() stores the
 * parts and asks for a new layout and a repaint, the size hints measure them in the widget's font,
 * and paintEvent() draws what shownText() cuts for the width at that moment. The cut text is never
 * stored, so a resize cannot leave it stale.
 */
#include "ui/design/MiddleElidedLabel.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

namespace harlune::ui {

namespace {

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    // The class has no meta-object of its own, hence dynamic_cast; a null result leaves other
    // objects to the other factories.
    if (auto* label = dynamic_cast<MiddleElidedLabel*>(object)) return new QAccessibleWidget(label, QAccessible::StaticText);
    return nullptr;
}

int ceiled(double length) {
    // Rounds up, so 80.2 becomes 81 and a label given its hinted width need not cut.
    return static_cast<int>(std::ceil(length));
}

}  // namespace

MiddleElidedLabel::MiddleElidedLabel(const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color) {
    // The static initialiser installs the factory once per process, however many labels are made.
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MiddleElidedLabel::setText(const QString& lead, const QString& middle, const QString& tail) {
    if (lead == lead_ && middle == middle_ && tail == tail_) return;
    lead_ = lead;
    middle_ = middle;
    tail_ = tail;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString MiddleElidedLabel::shownText() const {
    const QFontMetricsF metrics(font());
    const double room = width() - metrics.horizontalAdvance(lead_) - metrics.horizontalAdvance(tail_);
    return lead_ + metrics.elidedText(middle_, Qt::ElideMiddle, std::max(room, 0.0)) + tail_;
}

QSize MiddleElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {ceiled(metrics.horizontalAdvance(text())), ceiled(metrics.height())};
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    const QString least = middle_.isEmpty() ? lead_ + tail_ : lead_ + QStringLiteral("\u2026") + tail_;
    // A middle narrower than "…" makes the whole line the smaller of the two, so the minimum never
    // exceeds the hint.
    return {std::min(ceiled(metrics.horizontalAdvance(least)), sizeHint().width()), sizeHint().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter, shownText());
}

}  // namespace harlune::ui
