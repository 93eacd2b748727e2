#include "ui/design/WrappingLabel.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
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
        height += std::max(line.height(), lineHeight);
    }
    layout.endLayout();
    return std::max(height, lineHeight);
}

int WrappingLabel::heightForWidth(int width) const {
    QTextLayout layout;
    return static_cast<int>(std::ceil(layOut(layout, width)));
}

QSize WrappingLabel::sizeHint() const {
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const {
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(QLatin1Char('W')) * minimumLetters));
    // The height of one line: layouts ask heightForWidth() for the real height at the real width.
    return {std::min(width, sizeHint().width()), static_cast<int>(std::ceil(QFontMetricsF(font()).height()))};
}

double WrappingLabel::balancedWidth(double width) const {
    const auto lineCount = [this](double at) {
        QTextLayout layout;
        layOut(layout, at);
        return layout.lineCount();
    };
    const int lines = lineCount(width);
    if (lines < 2) return width;
    // The narrowest whole width that still takes no more lines, and never splits a word that
    // fits a line of `width` on its own.
    const QFontMetricsF metrics(font());
    double widestWord = 0;
    for (const QString& word : text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
        widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
    }
    int fits = static_cast<int>(width);
    int tooNarrow = std::min(fits, static_cast<int>(std::ceil(widestWord))) - 1;
    while (fits - tooNarrow > 1) {
        const int middle = (fits + tooNarrow) / 2;
        (lineCount(middle) > lines ? tooNarrow : fits) = middle;
    }
    return fits;
}

void WrappingLabel::paintEvent(QPaintEvent*) {
    // Centred text is wrapped into lines of even length rather than full lines and a last word
    // alone: the same lines, so the same height, only narrower and centred.
    const bool centred = (alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignHCenter;
    if (centred && (balanced_.width != width() || balanced_.text != text() || balanced_.font != font())) {
        balanced_ = {width(), text(), font(), balancedWidth(width())};
    }
    const double lineWidth = centred ? balanced_.lineWidth : width();
    QTextLayout layout;
    const double height = layOut(layout, lineWidth);
    double top = 0;
    if (alignment() & Qt::AlignBottom) top = this->height() - height;
    else if (!(alignment() & Qt::AlignTop)) top = (this->height() - height) / 2;
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    layout.draw(&painter, QPointF((width() - lineWidth) / 2, std::max(top, 0.0)));
}

}  // namespace harlune::ui
