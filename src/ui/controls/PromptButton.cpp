/*
 * Sizes and paints a push button whose look depends on its kind, with an optional symbol before
 * the title. sizeHint() and paintEvent() measure the same font and use the same padding and
 * spacing constants, so a change to one must be matched in the other. Focus events go to focus_,
 * which paintEvent() then asks whether to draw the ring.
 */
#include "ui/controls/PromptButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/FocusRing.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRFont.h"
#include "ui/design/HRPressStyle.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/SymbolImage.h"

namespace harlune::ui {

namespace {
constexpr double radius = 8;
constexpr double paddingY = 7;
constexpr double symbolSpacing = 4;

double paddingX(PromptButton::Kind kind) { return kind == PromptButton::Kind::primary ? 14 : 12; }
}  // namespace

PromptButton::PromptButton(Kind kind, const QString& title, std::optional<QString> symbol, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), symbol_(std::move(symbol)), press_(new HRPressStyle(this)) {
    setText(title);
    setFont(HRFont::caption());
    // Tab reaches the button, but a click does not take the focus from the widget that has it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void PromptButton::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

QSize PromptButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    double width = metrics.horizontalAdvance(text()) + 2 * paddingX(kind_);
    // The symbol gets a square as high as the font. With a title 50 wide and a font 15 high, a
    // secondary button is 50 + 24 = 74 wide, or 93 with a symbol.
    if (symbol_) width += metrics.height() + symbolSpacing;
    // Rounded up before toSize(), which rounds to nearest and could otherwise cut off part of a
    // pixel the title needs.
    return QSizeF(std::ceil(width), std::ceil(metrics.height() + 2 * paddingY)).toSize();
}

void PromptButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // Applied before anything is drawn, so that what it sets on the painter covers background,
    // content and ring alike.
    press_->apply(painter, bounds);
    const HRAppearance theme = HRAppearanceKey::of(this);
    // The inset keeps the antialiased edge and the half-unit stroke, which reaches 0.25 beyond the
    // shape, within the widget.
    const QRectF shape = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    QColor foreground;
    if (kind_ == Kind::primary) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accentGradient(theme, shape));
        painter.drawRoundedRect(shape, radius, radius);
        foreground = Qt::white;
    } else {
        painter.setPen(QPen(tileStroke(theme), 0.5));
        painter.setBrush(tileFill(theme));
        painter.drawRoundedRect(shape, radius, radius);
        foreground = PlatformColors::secondaryLabel();
    }

    const QFontMetricsF metrics(font());
    const double symbolSide = symbol_ ? metrics.height() : 0;
    const double contentWidth = metrics.horizontalAdvance(text()) + (symbol_ ? symbolSide + symbolSpacing : 0);
    // Symbol and title are centred as one block. At the 93 wide hint above, the content is 69 wide
    // and starts at 46.5 - 34.5 = 12, exactly the secondary padding.
    double x = bounds.center().x() - contentWidth / 2;
    if (symbol_) {
        SymbolImage::paint(painter, *symbol_, QRectF(x, bounds.center().y() - symbolSide / 2, symbolSide, symbolSide).adjusted(1, 1, -1, -1),
                           foreground);
        x += symbolSide + symbolSpacing;
    }
    painter.setFont(font());
    painter.setPen(foreground);
    painter.drawText(QRectF(x, bounds.top(), bounds.right() - x, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (focus_.ringVisible(*this)) paintFocusRing(painter, shape, radius);
}

}  // namespace harlune::ui
