/*
 * Breaks and paints a label's text itself, so that a word too long for the line is split instead
 * of cut off. layOut() serves both heightForWidth() and paintEvent(), so the height a layout
 * reserves matches the height drawn at the same width.
 */
#include "ui/WrappingLabel.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace harlune::ui {

namespace {
constexpr int minimumLetters = 4;
}

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

double WrappingLabel::layOut(QTextLayout& layout, double width) const {
    QString shown = text();
    // QTextLayout starts a new line at a line separator, not at '\n'.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double lineHeight = QFontMetricsF(font()).height();
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1.0));
        line.setPosition(QPointF(0, height));
        // A line with glyphs from a taller fallback font gets its own height; the others get at
        // least that of the label's font.
        height += std::max(line.height(), lineHeight);
    }
    layout.endLayout();
    // Empty text still takes the height of one line.
    return std::max(height, lineHeight);
}

int WrappingLabel::heightForWidth(int width) const {
    QTextLayout layout;
    return static_cast<int>(std::ceil(layOut(layout, width)));
}

QSize WrappingLabel::sizeHint() const {
    // The extra pixel keeps text from wrapping at its own preferred width through rounding.
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const {
    // If "W" is 12.3 wide, the floor is 49.2, rounded up to 50, unless the whole text needs less.
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(QLatin1Char('W')) * minimumLetters));
    // The height of one line: layouts ask heightForWidth() for the real height at the real width.
    return {std::min(width, sizeHint().width()), static_cast<int>(std::ceil(QFontMetricsF(font()).height()))};
}

void WrappingLabel::paintEvent(QPaintEvent*) {
    QTextLayout layout;
    const double height = layOut(layout, width());
    // Without top or bottom alignment the text is centred: 30 of text in a height of 40 starts at
    // 5. Text taller than the label starts at 0, so its beginning stays visible.
    double top = 0;
    if (alignment() & Qt::AlignBottom) top = this->height() - height;
    else if (!(alignment() & Qt::AlignTop)) top = (this->height() - height) / 2;
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    layout.draw(&painter, QPointF(0, std::max(top, 0.0)));
}

}  // namespace harlune::ui
