/*
 * Draws a capsule holding an optional symbol and a text, all derived from one colour per style.
 * setContent() replaces the three parts together and refreshes the accessible name, the layout and
 * the picture. sizeHint() and paintEvent() add up the same padding, symbol width and spacing, so a
 * change to one needs the same change in the other, or the text no longer fits.
 */
#include "ui/controls/HRPill.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRFont.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/SymbolImage.h"

namespace harlune::ui {

namespace {
constexpr double symbolPointSize = 9;
constexpr double spacing = 3;
constexpr double paddingX = 6;
constexpr double paddingY = 2;

// A pill is a label: assistive technology reads its text, and the symbol is decoration.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    // HRPill has no Q_OBJECT, so the class name Qt passes can't identify it and the object's real
    // type is tested. Null leaves other objects to other factories.
    if (auto* pill = dynamic_cast<HRPill*>(object)) return new QAccessibleWidget(pill, QAccessible::StaticText);
    return nullptr;
}

}  // namespace

HRPill::HRPill(QString text, Style style, std::optional<QString> systemImage, QWidget* parent)
    : QWidget(parent) {
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContent(std::move(text), style, std::move(systemImage));
}

void HRPill::setContent(QString text, Style style, std::optional<QString> systemImage) {
    text_ = std::move(text);
    style_ = style;
    systemImage_ = std::move(systemImage);
    setAccessibleName(text_);
    // The size policy is Fixed, so the layout must read sizeHint() again when the text or symbol
    // changes.
    updateGeometry();
    update();
}

void HRPill::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

QColor HRPill::color(Style style, HRAppearance appearance) {
    switch (style) {
        case Style::live: return QColor::fromRgbF(0.30f, 0.86f, 0.45f);
        case Style::info: return tint(appearance);
        case Style::recent:
        case Style::idle:
        case Style::neutral:
        case Style::muted: return PlatformColors::secondaryLabel();
    }
    return PlatformColors::secondaryLabel();
}

QSize HRPill::sizeHint() const {
    const QFontMetricsF metrics(HRFont::micro());
    double width = metrics.horizontalAdvance(text_);
    if (systemImage_) width += SymbolImage::box(symbolPointSize, {}).width() + spacing;
    // toSize() rounds to the nearest integer and may lose up to half a point: 40.4 becomes 40. The
    // extra 1 makes it 41, so the text isn't clipped.
    return QSizeF(width + 2 * paddingX, metrics.height() + 2 * paddingY).toSize() + QSize(1, 0);
}

void HRPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter's opacity multiplies the alpha of what is drawn afterwards: at 0.5, a colour of
    // alpha 0.2 is painted at 0.1.
    painter.setOpacity(opacity_);
    const QColor c = color(style_, HRAppearanceKey::of(this));
    const QRectF bounds = rect();

    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, PlatformColors::faded(c, 0.16));
    const QRectF inner = bounds.adjusted(0.25, 0.25, -0.25, -0.25);  // stroked inside the edge
    painter.setPen(QPen(PlatformColors::faded(c, 0.25), 0.5));
    painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);

    double x = paddingX;
    if (systemImage_) {
        // Only the box's top and size are used; its horizontal position follows from the 0 passed
        // here, and `target` starts at x instead.
        const QRectF box = SymbolImage::box(symbolPointSize, {0, bounds.center().y()});
        const QRectF target(x, box.top(), box.width(), box.height());
        SymbolImage::paint(painter, *systemImage_, target, c);
        // The text follows the symbol: a box 9 wide would start it at 6 + 9 + 3 = 18, against 6
        // without a symbol.
        x += box.width() + spacing;
    }
    painter.setFont(HRFont::micro());
    painter.setPen(c);
    painter.drawText(QRectF(x, 0, bounds.width() - x, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

}  // namespace harlune::ui
