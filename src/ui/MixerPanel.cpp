/*
 * A frameless, translucent tool window that stays on top, fills itself with one content widget and
 * handles its own moving and resizing. A left press that reaches the panel is sorted by
 * resizeEdges() into a resize or a move and offered to the window system first. Only when that is
 * refused does drag_ hold the press, and mouseMoveEvent() and mouseReleaseEvent() act on it alone.
 * Escape and closing go to the optional callbacks onCancel and onClose.
 */
#include "ui/MixerPanel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/PlatformColors.h"

namespace harlune::ui {

MixerPanel::MixerPanel(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle("Harlune");
    // The view draws its own rounded card; around it the desktop shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    setPalette(PlatformColors::darkPalette());
    setMinimumSize(minimumPanelSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the content to the layout makes it a child of the panel, which deletes it from then
    // on.
    layout->addWidget(content);
}

// Near a corner two tests hold, so the result joins both edges. No edge at all means the press is
// a move.
Qt::Edges MixerPanel::resizeEdges(QPoint local) const {
    Qt::Edges edges;
    if (local.x() < resizeBorder) edges |= Qt::LeftEdge;
    if (local.x() >= width() - resizeBorder) edges |= Qt::RightEdge;
    if (local.y() < resizeBorder) edges |= Qt::TopEdge;
    if (local.y() >= height() - resizeBorder) edges |= Qt::BottomEdge;
    return edges;
}

void MixerPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (onCancel) onCancel();
}

void MixerPanel::closeEvent(QCloseEvent* event) {
    event->accept();
    // Qt hides the window only after this handler returns, so onClose runs before that.
    if (onClose) onClose();
}

// Presses that no control took arrive here: the panel's background.
void MixerPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Qt::Edges edges = resizeEdges(event->position().toPoint());
    QWindow* window = windowHandle();
    // The window manager moves and resizes where it can, so the desktop's snapping and limits apply.
    const bool handedOver = window && (edges ? window->startSystemResize(edges) : window->startSystemMove());
    // The frame is kept as it was at the press. Each move applies the whole distance since then,
    // so a step cut short by the minimum size does not shift the later ones.
    if (!handedOver) drag_ = Drag{edges, event->globalPosition().toPoint(), geometry()};
    event->accept();
}

void MixerPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint moved = event->globalPosition().toPoint() - drag_->pressedAt;
    QRect frame = drag_->startFrame;
    if (!drag_->edges) {
        frame.moveTopLeft(frame.topLeft() + moved);
    } else {
        const QSize least = minimumSize();
        // QRect's right() is left + width - 1, hence the 1 in each limit. With right at 399 and a
        // minimum width of 200, the left edge stops at 399 + 1 - 200 = 200, and the opposite edge
        // stays put.
        if (drag_->edges & Qt::LeftEdge) frame.setLeft(std::min(frame.left() + moved.x(), frame.right() + 1 - least.width()));
        if (drag_->edges & Qt::RightEdge) frame.setRight(std::max(frame.right() + moved.x(), frame.left() - 1 + least.width()));
        if (drag_->edges & Qt::TopEdge) frame.setTop(std::min(frame.top() + moved.y(), frame.bottom() + 1 - least.height()));
        if (drag_->edges & Qt::BottomEdge) frame.setBottom(std::max(frame.bottom() + moved.y(), frame.top() - 1 + least.height()));
    }
    setGeometry(frame);
    event->accept();
}

void MixerPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    drag_.reset();
    event->accept();
}

}  // namespace harlune::ui
