#include "ui/routing/RoutingPopover.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/design/OverflowScrollArea.h"
#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {
constexpr int border = 1;
// The desktop's popover material: opaque, since no compositor may blur what lies behind it.
const QColor material = QColor::fromRgbF(0.17f, 0.17f, 0.19f);
}  // namespace

RoutingPopover::RoutingPopover(QWidget* content, QWidget* anchor)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint), content_(content), anchor_(anchor) {
    setAttribute(Qt::WA_DeleteOnClose);
    // A click on the anchor while open only closes the popover, instead of opening it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setAttribute(Qt::WA_WindowPropagation);  // the anchor's palette and font reach the editor
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(border, border, border, border);
    // An editor taller than the room beside the button scrolls (by the wheel and as the keyboard
    // focus moves) rather than covering the button.
    layout->addWidget(new OverflowScrollArea(content_));
    content_->installEventFilter(this);
    // The anchor moves when the panel around it is laid out again, for instance when a route
    // switched in the editor changes a card above it; the popover follows.
    for (QWidget* widget = anchor; widget; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        if (widget->isWindow()) break;
    }
}

void RoutingPopover::open() {
    fitToContent();
    show();
}

bool RoutingPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_) {
        // The editor asks for a new layout when what it shows changed.
        if (event->type() == QEvent::LayoutRequest) fitToContent();
    } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible()) {
        place();  // the anchor or one of its ancestors moved
    }
    return QWidget::eventFilter(watched, event);
}

void RoutingPopover::fitToContent() {
    const int width = content_->sizeHint().expandedTo(content_->minimumSize()).boundedTo(content_->maximumSize()).width();
    const int height = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
    wanted_ = QSize(width + 2 * border, height + 2 * border);
    if (isWindow()) place();
    else setFixedSize(wanted_);
}

void RoutingPopover::place() {
    if (!anchor_) return;
    const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = anchor_->screen();
    if (!screen) return;  // nowhere to show it
    const QRect room = screen->availableGeometry().adjusted(screenMargin, screenMargin, -screenMargin, -screenMargin);
    const int spaceBelow = room.bottom() - (anchor.bottom() + gap);
    const int spaceAbove = (anchor.top() - gap) - room.top();
    const auto space = [&](Side side) { return side == Side::below ? spaceBelow : spaceAbove; };
    const auto fits = [&](Side side) { return wanted_.height() <= space(side); };
    // The side stays while the editor fits there: switching sides as it changes size would make the
    // popover jump. Below is first; above when it fits only there, or fits nowhere and there is
    // more room above.
    if (!side_ || !fits(*side_)) {
        if (fits(Side::below)) side_ = Side::below;
        else if (fits(Side::above)) side_ = Side::above;
        else side_ = spaceBelow >= spaceAbove ? Side::below : Side::above;
    }
    const QSize size(wanted_.width(), std::clamp(space(*side_), 2 * border + 1, wanted_.height()));
    setFixedSize(size);
    QRect frame(QPoint(anchor.left() + anchor.width() / 2 - size.width() / 2, 0), size);
    if (*side_ == Side::below) frame.moveTop(anchor.bottom() + 1 + gap);
    else frame.moveBottom(anchor.top() - 1 - gap);
    frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() + 1 - frame.width())));
    setGeometry(frame);
}

void RoutingPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), material);
    painter.setPen(QPen(PlatformColors::withOpacity(Qt::white, 0.16), border));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace harlune::ui
