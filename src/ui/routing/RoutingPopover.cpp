#include "ui/routing/RoutingPopover.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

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
    layout->addWidget(content_);
    content_->installEventFilter(this);
}

void RoutingPopover::open() {
    fitToContent();
    show();
}

bool RoutingPopover::eventFilter(QObject* watched, QEvent* event) {
    // The editor asks for a new layout when what it shows changed.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) fitToContent();
    return QWidget::eventFilter(watched, event);
}

void RoutingPopover::fitToContent() {
    const int width = content_->sizeHint().expandedTo(content_->minimumSize()).boundedTo(content_->maximumSize()).width();
    const int height = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
    setFixedSize(width + 2 * border, height + 2 * border);
    if (isWindow()) place();
}

void RoutingPopover::place() {
    if (!anchor_) return;
    const QPoint anchorTop = anchor_->mapToGlobal(QPoint(0, 0));
    QRect frame(QPoint(anchorTop.x() + anchor_->width() / 2 - width() / 2, anchorTop.y() + anchor_->height() + gap), size());
    if (const QScreen* screen = anchor_->screen()) {
        const QRect available = screen->availableGeometry();
        // Above the anchor only when it does not fit below; never off the screen's sides.
        if (frame.bottom() > available.bottom() && anchorTop.y() - gap - frame.height() >= available.top()) {
            frame.moveBottom(anchorTop.y() - gap - 1);
        }
        frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() + 1 - frame.width())));
    }
    setGeometry(frame);
}

void RoutingPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), material);
    painter.setPen(QPen(PlatformColors::withOpacity(Qt::white, 0.16), border));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace harlune::ui
