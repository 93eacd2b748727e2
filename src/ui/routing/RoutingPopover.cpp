#include "ui/routing/RoutingPopover.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/design/OverflowScrollArea.h"
#include "ui/design/PlatformColors.h"
#include "ui/routing/PopoverPlacement.h"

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
    const PopoverPlacement::Result placed = PopoverPlacement::place(wanted_, anchor, room, gap, side_);
    side_ = placed.side;
    setFixedSize(placed.frame.size());
    setGeometry(placed.frame);
}

void RoutingPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), material);
    painter.setPen(QPen(PlatformColors::withOpacity(Qt::white, 0.16), border));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace harlune::ui
