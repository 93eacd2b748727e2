/*
 * Draws one segment item as a symbol followed by its title, with the press effect applied to the
 * painter first. sizeHint() and paintEvent() share the spacing constants, so a change to the
 * layout must be made in both. Selection is the button's checked state, which also picks the
 * colour of symbol and title.
 */
#include "ui/HRSegmentButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/HRFont.h"
#include "ui/HRPressStyle.h"
#include "ui/PlatformColors.h"
#include "ui/SymbolImage.h"

namespace harlune::ui {

namespace {
constexpr double symbolPointSize = 10;
constexpr double spacing = 5;
constexpr double paddingX = 10;
constexpr double paddingY = 5;
}  // namespace

HRSegmentButton::HRSegmentButton(QString title, QString symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), press_(new HRPressStyle(this)) {
    setText(title);
    setAccessibleName(title);
    setCheckable(true);  // the segment decides, a click only reports
    // Fixed in both directions, so layouts give the button exactly its sizeHint().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HRSegmentButton::setSelected(bool selected) {
    setChecked(selected);
}

QColor HRSegmentButton::foreground() const {
    return isChecked() ? QColor(Qt::white) : PlatformColors::secondaryLabel();
}

QSize HRSegmentButton::sizeHint() const {
    const QFontMetricsF metrics(HRFont::caption());
    const double symbol = SymbolImage::box(symbolPointSize, {}).width();
    // The fixed parts add up to 25: 10 before the symbol, 5 between it and the title, and 10 after
    // the title.
    const double width = paddingX + symbol + spacing + metrics.horizontalAdvance(text()) + paddingX;
    const double height = paddingY + std::max(symbol, metrics.height()) + paddingY;
    // toSize() rounds to the nearest pixel and may lose a fraction of the width; the extra pixel
    // keeps the title from being cut.
    return QSizeF(width, height).toSize() + QSize(1, 0);
}

void HRSegmentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    press_->apply(painter, rect());
    // QRect::center() is in whole pixels: at height 25 it gives 12, and the added 0.5 makes the
    // true middle, 12.5.
    const QRectF symbol = SymbolImage::box(symbolPointSize, {0, rect().center().y() + 0.5});
    const QRectF target(paddingX, symbol.top(), symbol.width(), symbol.height());
    SymbolImage::paint(painter, symbol_, target, foreground());
    painter.setFont(HRFont::caption());
    painter.setPen(foreground());
    const double x = target.right() + spacing;
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace harlune::ui
