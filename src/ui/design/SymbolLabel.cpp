/*
 * Pairs a text label, the only widget in the layout, with a symbol painted by hand into the left
 * margin kept free for it. The font's size sets both the margin and the symbol's box, and setColor
 * changes both parts together.
 */
#include "ui/design/SymbolLabel.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/design/StyledLabel.h"
#include "ui/design/SymbolImage.h"

namespace harlune::ui {

namespace {
constexpr int spacing = 6;

// A font whose size was set in points reports a pixel size of -1, so the point size is used then.
double symbolPointSize(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
}
}  // namespace

SymbolLabel::SymbolLabel(QString symbol, const QString& text, const QFont& font, const QColor& color, bool wraps,
                         QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color), label_(styledLabel(text, font, color, wraps, this)) {
    auto* row = new QHBoxLayout(this);
    // Rounded up so the symbol's box fits whole: a 13 pixel font gives 16.25, so 17, and the text
    // starts at 17 + 6 = 23.
    const int side = static_cast<int>(std::ceil(SymbolImage::box(symbolPointSize(font), {}).width()));
    row->setContentsMargins(side + spacing, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(label_, 0, Qt::AlignTop);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolLabel::setSymbol(QString symbol) {
    symbol_ = std::move(symbol);
    update();
}

void SymbolLabel::setText(const QString& text) {
    label_->setText(text);
}

QString SymbolLabel::text() const {
    return label_->text();
}

void SymbolLabel::setColor(const QColor& color) {
    color_ = color;
    setLabelColor(label_, color);
    update();
}

QRectF SymbolLabel::symbolRect() const {
    // Beside the first line, however many lines the text wraps onto.
    const QFontMetricsF metrics(label_->font());
    // Only the top and size of this box are used; its left edge would be negative, as it is
    // centred on x 0.
    const QRectF box = SymbolImage::box(symbolPointSize(label_->font()), {0, label_->y() + metrics.height() / 2});
    return QRectF(0, box.top(), box.width(), box.height());
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Takes the faded colour that setLabelColor stored in the label's palette, so a disabled
    // symbol matches its text.
    const QColor color = isEnabled() ? color_ : label_->palette().color(QPalette::Disabled, QPalette::WindowText);
    SymbolImage::paint(painter, symbol_, symbolRect(), color);
}

}  // namespace harlune::ui
